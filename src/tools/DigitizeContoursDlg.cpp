/*
 * Runs the dialog in which the user gives a contour its elevation and its open or closed type, and
 * writes those values into the selected contour. The constructor registers the dialog template,
 * which has to exist before the window is created; SetTool records the tool, display and mode, and
 * OnInitDialog then fills the type list and picks the title from that mode. A click on Save
 * travels through OnCommand to OnSave, which either ends a drawing in progress or edits the one
 * selected entity and reports it to the display. Save takes its values through ReadContourValues,
 * which itself tells the user about invalid text.
 */
#include "tools/DigitizeContoursDlg.h"

#include "display/MapDisplay.h"
#include "frame/Lithoscape.h"
#include "platform/win/UIService.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntivelTypes.h"
#include "siblings/entivel/Node.h"
#include "siblings/entivel/TableXchg.h"
#include "tools/MVPencilTool.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// Shared by the group box and the labels, which no code here looks up by id.
constexpr UINT kContoursStaticId = 0xFFFF;
// The framework's help command, answered by the host.
constexpr UINT kHelpId = 57670;
constexpr const char* kElevationField = "Elevation";

void RegisterDigitizeContoursTemplate()
{
    // A static initialiser runs once, so the first dialog constructed registers the template and
    // later ones find it in place.
    static const bool registered = [] {
        using dlgtemplate::At;
        using dlgtemplate::Control;
        DialogTemplate dialog = dlgtemplate::Dialog("Digitize Contours", 186, 104);
        dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT; // modeless, shown by the tool
        dialog.controls = {
            Control(kContoursStaticId, "BUTTON", "This contour", BS_GROUPBOX, At(7, 7, 118, 52)),
            Control(kContoursStaticId, "STATIC", "Elevation:", 0, At(13, 21, 40, 8)),
            Control(CDigitizeContoursDlg::IDC_ELEVATION, "EDIT", "", WS_BORDER | WS_TABSTOP, At(57, 19, 62, 12)),
            Control(kContoursStaticId, "STATIC", "Type:", 0, At(13, 39, 40, 8)),
            Control(CDigitizeContoursDlg::IDC_CONTOUR_TYPE, "COMBOBOX", "",
                    CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, At(57, 37, 62, 40)),
            Control(CDigitizeContoursDlg::IDC_SAVE, "BUTTON", "Save", BS_DEFPUSHBUTTON | WS_TABSTOP,
                    At(131, 7, 48, 14)),
            Control(kContoursStaticId, "STATIC", "Contour interval:", 0, At(13, 69, 60, 8)),
            Control(CDigitizeContoursDlg::IDC_INTERVAL, "EDIT", "", WS_BORDER | WS_TABSTOP, At(77, 67, 42, 12)),
            Control(IDCANCEL, "BUTTON", "Close", BS_PUSHBUTTON | WS_TABSTOP, At(131, 25, 48, 14)),
            Control(kHelpId, "BUTTON", "&Help", BS_PUSHBUTTON | WS_TABSTOP, At(131, 43, 48, 14)),
        };
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), CDigitizeContoursDlg::IDD, std::move(dialog));
        return true;
    }();
    (void)registered;
}

// Characters after the first '.', -1 without one.
int DecimalsOf(const CString& text)
{
    // "12.50" has its '.' at index 2 and length 5, giving 5 - 2 - 1 = 2. "12." gives 0, which
    // stays distinct from the -1 of "12".
    const int dot = text.Find('.');
    return dot < 0 ? -1 : text.GetLength() - dot - 1;
}

bool IsContour(const CEntity& entity)
{
    return entity.GetTypeKey() == MakeEntityTypeKey(20, 200);
}

} // namespace

ElevationText ParseElevationText(const CString& text, double& elevation)
{
    elevation = CDigitizeContoursDlg::kNoElevation;
    if (text.IsEmpty())
        return ElevationText::Empty;
    // Only digits, '.' and '-', and all of it one number: "1-2.3" is no elevation of 1.
    const char* begin = text.GetString();
    // This filter also refuses forms that strtod would accept, such as "1e3", "+5", "inf" or
    // leading blanks. The cast is needed because isdigit is undefined for negative char values.
    for (const char* c = begin; *c; ++c)
        if (!std::isdigit(static_cast<unsigned char>(*c)) && *c != '.' && *c != '-')
            return ElevationText::Invalid;
    char* end = nullptr;
    const double value = std::strtod(begin, &end);
    // strtod stops at the first character it cannot use: "1-2.3" leaves "-2.3" over, and "-"
    // converts nothing, so end stays at begin.
    if (end == begin || *end != '\0')
        return ElevationText::Invalid;
    elevation = value;
    return ElevationText::Number;
}

CString StepElevationText(const CString& elevation, const CString& interval, bool up)
{
    if (elevation.IsEmpty() || interval.IsEmpty())
        return CString();
    const double e = std::strtod(elevation.GetString(), nullptr);
    const double i = std::strtod(interval.GetString(), nullptr);
    // "10" and "2.5" give max(-1, 1) = 1, so stepping up writes "12.5". "100" and "20" both give
    // -1, which prints as 0 decimals, so stepping down writes "80".
    const int decimals = std::max(DecimalsOf(elevation), DecimalsOf(interval));
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", decimals <= 0 ? 0 : decimals, up ? e + i : e - i);
    return CString(buffer);
}

CDigitizeContoursDlg::CDigitizeContoursDlg(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterDigitizeContoursTemplate();
}

// A null tool leaves the last recorded mode in place. The title is chosen only in OnInitDialog, so
// the mode must be set before the window is created to show in it.
void CDigitizeContoursDlg::SetTool(CMVPencilTool* tool, CMapDisplay* display)
{
    m_nDrawToolMode = tool ? tool->GetDrawToolMode() : m_nDrawToolMode;
    m_pTool = tool;
    m_pDisplay = display;
}

void CDigitizeContoursDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CONTOUR_TYPE, m_ContourType);
}

BOOL CDigitizeContoursDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    // ReadContourType returns this item data and not the list position, so the numbers must stay 0
    // for open and 1 for closed.
    m_ContourType.SetItemData(m_ContourType.AddString("Open"), 0);
    m_ContourType.SetCurSel(0);
    m_ContourType.SetItemData(m_ContourType.AddString("Closed"), 1);
    if (m_nDrawToolMode == MVToolMode::Pencil)
        SetWindowText("Draw Contours");
    else if (m_nDrawToolMode == MVToolMode::Digitizer)
        SetWindowText("Digitize Contours");
    return TRUE;
}

int CDigitizeContoursDlg::ReadContourType()
{
    // -1 stands both for a combo box without a window and for one without a selection; either way
    // the contour reads as open.
    const int line = m_ContourType.m_hWnd ? m_ContourType.GetCurSel() : -1;
    return line < 0 ? 0 : static_cast<int>(m_ContourType.GetItemData(line));
}

ElevationText CDigitizeContoursDlg::ReadContourValues(double* elevation, int* closed)
{
    CString text;
    // Without a window the text stays empty, so the result is Empty and no message appears.
    if (m_hWnd)
        GetDlgItemText(IDC_ELEVATION, text);
    double value = kNoElevation;
    const ElevationText kind = ParseElevationText(text, value);
    if (elevation)
        *elevation = value;
    if (kind == ElevationText::Invalid) {
        MessageBox("Please enter a valid elevation value!", "Error!", MB_ICONEXCLAMATION);
        if (CWnd* edit = GetDlgItem(IDC_ELEVATION))
            edit->SetFocus();
        return kind;
    }
    if (closed)
        *closed = ReadContourType();
    return kind;
}

bool CDigitizeContoursDlg::GetContourValues(double* elevation, int* closed)
{
    return ReadContourValues(elevation, closed) == ElevationText::Number;
}

void CDigitizeContoursDlg::StepElevation(bool up)
{
    if (!m_hWnd)
        return;
    CString elevation, interval;
    GetDlgItemText(IDC_ELEVATION, elevation);
    GetDlgItemText(IDC_INTERVAL, interval);
    if (elevation.IsEmpty() || interval.IsEmpty())
        return;
    SetDlgItemText(IDC_ELEVATION, StepElevationText(elevation, interval, up).GetString());
}

void CDigitizeContoursDlg::OnCancel()
{
    CDialog::OnOK();
}

BOOL CDigitizeContoursDlg::OnCommand(WPARAM wParam, LPARAM lParam)
{
    // Only a click on Save is handled here; Close, Help and other commands go on to the base
    // class.
    if (HIWORD(wParam) == BN_CLICKED && LOWORD(wParam) == IDC_SAVE) {
        OnSave();
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

void CDigitizeContoursDlg::OnSave()
{
    // While a drawing is running, Save only ends it and returns before the selection is looked at.
    if (m_pTool && m_pTool->DrawInProgress()) {
        m_pTool->EndDrawing(CPoint(0, 0), 0);
        return;
    }
    if (!m_pDisplay)
        return;
    CEntities* selected = m_pDisplay->GetSelectedEntities();
    // Saving needs exactly one selected entity; with none or several, nothing is changed or sent.
    if (!selected || selected->GetCount() != 1)
        return;
    CEntity* entity = selected->GetAt(0);
    if (!entity)
        return;
    if (IsContour(*entity)) {
        double elevation = kNoElevation;
        int closed = 0;
        // The values are read before the entity is touched, so an empty or invalid elevation
        // leaves nodes, row and selection as they were.
        if (!GetContourValues(&elevation, &closed))
            return;
        const int count = entity->NodeCount();
        // Closing appends a copy of the first node: A B C D becomes A B C D A. A contour whose
        // ends already coincide gets no second closing node, and choosing the open type removes
        // none.
        if (closed && count > 0 && !entity->GetNode(0)->IsCoincident(*entity->GetNode(count - 1))) {
            const CNode first = *entity->GetNode(0);
            entity->GetNodes().AddNode(first);
        }
        if (elevation != kNoElevation)
            if (CTableXchg* row = entity->GetTableXchg())
                row->SetFieldData(kElevationField, elevation);
    }
    // Reached for a selected entity of any type; for one that is not a contour, no value has been
    // read or written before this.
    m_pDisplay->SendContourEdited(*entity);
    m_pDisplay->DeselectAll(false);
}
