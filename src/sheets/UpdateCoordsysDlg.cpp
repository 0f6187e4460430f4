/*
 * Shows the progress of a coordinate update, layer by layer and entity by entity, while the caller
 * does the work in its own loop. Constructing the dialog registers its in-memory template, which
 * creation then looks up by IDD. The loop names the layer and entity, then calls SetProgress
 * repeatedly, which also pumps messages. Cancelling closes nothing: it clears m_bContinue, and the
 * loop learns of it from SetProgress's return value.
 */
#include "sheets/UpdateCoordsysDlg.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Messages.h"
#include "platform/win/UIService.h"
#include "siblings/kestrane/LayerNameHelper.h"

namespace {

void RegisterTemplate()
{
    // The static initializer runs on the first call only, so later dialogs reuse the one
    // registration.
    static const bool registered = [] {
        using dlgtemplate::At;
        using dlgtemplate::Control;
        DialogTemplate dialog = dlgtemplate::Dialog("Updating Coordinates", 240, 81);
        dialog.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT; // not visible at creation
        dialog.controls = {
            Control(38704, "STATIC", "Layer:", 0, At(7, 7, 20, 10)),
            Control(CUpdateCoordsysDlg::IDC_LAYER_NAME, "STATIC", "layer name goes here...", 0, At(33, 7, 200, 10)),
            Control(38706, "STATIC", "Entity:", 0, At(7, 22, 20, 10)),
            Control(CUpdateCoordsysDlg::IDC_ENTITY_NAME, "STATIC", "entity name goes here...", 0,
                    At(33, 22, 200, 10)),
            Control(CUpdateCoordsysDlg::IDC_PROGRESS, "msctls_progress32", "", 0, At(33, 38, 200, 14)),
            Control(IDCANCEL, "BUTTON", "Cancel", BS_DEFPUSHBUTTON | WS_TABSTOP, At(95, 60, 50, 14)),
        };
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), CUpdateCoordsysDlg::IDD, std::move(dialog));
        return true;
    }();
    (void)registered;
}

} // namespace

CUpdateCoordsysDlg::CUpdateCoordsysDlg(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterTemplate();
}

BOOL CUpdateCoordsysDlg::Create(UINT templateId, CWnd* parent)
{
    CLithoscapeDLLState resources;
    return CDialog::Create(templateId, parent);
}

void CUpdateCoordsysDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // The first exchange attaches m_Progress to its control; until then its handle is null and
    // SetProgress only stores the value.
    DDX_Control(pDX, IDC_PROGRESS, m_Progress);
    DDX_Text(pDX, IDC_LAYER_NAME, m_strLayer);
    DDX_Text(pDX, IDC_ENTITY_NAME, m_strEntity);
}

BOOL CUpdateCoordsysDlg::OnInitDialog()
{
    CLithoscapeDLLState resources;
    CDialog::OnInitDialog();
    // Clears a cancellation left from an earlier run if the same object is created again.
    m_bContinue = true;
    if (CWnd* cancel = GetDlgItem(IDCANCEL))
        cancel->ShowWindow(SW_HIDE);
    return TRUE;
}

CUpdateCoordsysDlg::~CUpdateCoordsysDlg() = default;

void CUpdateCoordsysDlg::SetLayer(const CString& layer)
{
    CLithoscapeDLLState resources;
    m_strLayer = CLayerNameHelper::GetDisplayName(layer);
    // Without a window the text just waits in the member; the exchange during OnInitDialog
    // displays it.
    if (GetSafeHwnd())
        UpdateData(FALSE);
}

void CUpdateCoordsysDlg::SetEntityName(const CString& name)
{
    CLithoscapeDLLState resources;
    m_strEntity = name;
    // Each entity restarts at zero, so name it before reporting its progress.
    m_nProgress = 0;
    if (GetSafeHwnd()) {
        UpdateData(FALSE);
        m_Progress.SetRange(0, 100);
        m_Progress.SetPos(0);
    }
}

bool CUpdateCoordsysDlg::SetProgress(int percentage)
{
    CLithoscapeDLLState resources;
    // Clamps to the bar's range: -5 becomes 0 and 130 becomes 100.
    m_nProgress = percentage < 0 ? 0 : (percentage > 100 ? 100 : percentage);
    if (m_Progress.GetSafeHwnd())
        m_Progress.SetPos(m_nProgress);
    // One message per step keeps the window painted and its Cancel answering.
    MSG msg;
    // A null window handle accepts messages for any window of this thread, so other handlers may
    // run inside this call. A Cancel click dispatched here can already make the return value
    // false.
    if (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
    return m_bContinue;
}

void CUpdateCoordsysDlg::EnableCancel(bool enable, const CString& confirmation)
{
    CLithoscapeDLLState resources;
    m_bCancelEnabled = enable;
    m_strConfirmation = confirmation;
    if (CWnd* cancel = GetSafeHwnd() ? GetDlgItem(IDCANCEL) : nullptr)
        cancel->ShowWindow(enable ? SW_SHOW : SW_HIDE);
    // An empty prompt gets a default, but only when cancelling is being enabled.
    if (enable && m_strConfirmation.IsEmpty())
        m_strConfirmation = "Terminate process before completion?";
}

void CUpdateCoordsysDlg::OnCancel()
{
    // Hiding the button does not block every IDCANCEL command, so the flag is checked too.
    if (!m_bCancelEnabled)
        return;
    CLithoscapeDLLState resources;
    if (::MessageBox(GetSafeHwnd(), m_strConfirmation, "Warning!", MB_YESNO | MB_ICONEXCLAMATION) == IDYES)
        m_bContinue = false;
}
