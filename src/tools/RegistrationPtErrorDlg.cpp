/*
 * Builds a dialog template in memory, turns one map point into display texts in the map's and the
 * database's coordinate systems, and handles a snapping hint that a registry value can switch off.
 * The constructor registers the template, SetPoint computes the strings, and DoDataExchange copies
 * them into the controls when the dialog opens, so SetPoint has to run before the dialog is shown.
 * The two hint functions share nothing with the dialog; they meet in one registry value, which
 * ShowRegistrationPointHint writes and IsRegistrationPointHintWanted reads.
 */
#include "tools/RegistrationPtErrorDlg.h"

#include "frame/Lithoscape.h"
#include "frame/LithoscapeDLLState.h"
#include "platform/win/Registry.h"
#include "platform/win/UIService.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TErrorMsg.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/farlith/KivMsgBox.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <cstring>

namespace {

// Shared by the labels and group boxes whose text is fixed here. A control that DoDataExchange
// fills needs an id of its own.
constexpr UINT kPtErrorStaticId = 0xFFFF;
// ES_READONLY: the coordinates can be copied, not changed.
constexpr DWORD kReadOnlyEdit = 0x0800;

void RegisterPtErrorTemplate()
{
    // The static initialiser runs on the first call only, so later dialogs reuse the template
    // already registered under IDD.
    static const bool registered = [] {
        using dlgtemplate::At;
        using dlgtemplate::Control;
        using R = CRegistrationPtErrorDlg;
        DialogTemplate dialog = dlgtemplate::Dialog("Error Sending Coordinate to Registration Wizard!", 300, 226);
        dialog.controls = {
            Control(R::IDC_ICON, "STATIC", "", 0, At(7, 7, 21, 20)),
            Control(kPtErrorStaticId, "STATIC",
                    "An error occurred sending the selected point to the digitizer registration wizard.", 0,
                    At(35, 7, 258, 16)),
            Control(kPtErrorStaticId, "STATIC",
                    "You can view the coordinates in this message box and then manually enter them in the "
                    "registration wizard.",
                    0, At(35, 25, 258, 16)),
            Control(kPtErrorStaticId, "STATIC",
                    "If the registration coordinate system is different than either of the displayed systems, use "
                    "Datumwright's Transform Points option to convert the coordinates to the proper coordinate "
                    "system.",
                    0, At(35, 43, 258, 24)),
            Control(kPtErrorStaticId, "BUTTON", "Selected point using database coordinate system", BS_GROUPBOX,
                    At(7, 72, 286, 62)),
            Control(R::IDC_DB_X_NAME, "STATIC", "", 0, At(14, 86, 60, 8)),
            Control(R::IDC_DB_X, "EDIT", "", WS_BORDER | kReadOnlyEdit, At(78, 84, 100, 12)),
            Control(R::IDC_DB_Y_NAME, "STATIC", "", 0, At(14, 102, 60, 8)),
            Control(R::IDC_DB_Y, "EDIT", "", WS_BORDER | kReadOnlyEdit, At(78, 100, 100, 12)),
            Control(R::IDC_DB_SYSTEM, "STATIC", "", 0, At(14, 118, 272, 12)),
            Control(kPtErrorStaticId, "BUTTON", "Selected point using map coordinate system", BS_GROUPBOX,
                    At(7, 138, 286, 62)),
            Control(R::IDC_MAP_X_NAME, "STATIC", "", 0, At(14, 152, 60, 8)),
            Control(R::IDC_MAP_X, "EDIT", "", WS_BORDER | kReadOnlyEdit, At(78, 150, 100, 12)),
            Control(R::IDC_MAP_Y_NAME, "STATIC", "", 0, At(14, 168, 60, 8)),
            Control(R::IDC_MAP_Y, "EDIT", "", WS_BORDER | kReadOnlyEdit, At(78, 166, 100, 12)),
            Control(R::IDC_MAP_SYSTEM, "STATIC", "", 0, At(14, 184, 272, 12)),
            Control(IDOK, "BUTTON", "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, At(125, 205, 50, 14)),
        };
        AfxRegisterDialogTemplate(GetLithoscapeModuleHandle(), CRegistrationPtErrorDlg::IDD, std::move(dialog));
        return true;
    }();
    (void)registered;
}

// The two rows of one side, in the order the system enters its coordinates.
void FillRows(const CTCoordSys& system, double x, double y, CString& firstName, CString& first,
              CString& secondName, CString& second)
{
    int format = 0;
    int precision = 0;
    system.getOutputFormat(format, precision);
    CString xText, yText;
    // The third argument tells the axes apart: 1 for the x value, 0 for the y value. Both use the
    // system's own format and precision.
    CTCoordSys::coordinateToString(x, format, 1, xText, precision);
    CTCoordSys::coordinateToString(y, format, 0, yText, precision);
    const CString xName = system.getNameX() + ":";
    const CString yName = system.getNameY() + ":";
    if (system.enterAsXY()) {
        firstName = xName, first = xText, secondName = yName, second = yText;
    } else {
        // In a y-first system the caller's first row gets the y name and value, so the dialog's
        // members with X in their name mean the upper row, not the x axis.
        firstName = yName, first = yText, secondName = xName, second = xText;
    }
}

} // namespace

CRegistrationPtErrorDlg::CRegistrationPtErrorDlg(CWnd* parent) : CDialog(IDD, parent)
{
    RegisterPtErrorTemplate();
}

void CRegistrationPtErrorDlg::SetPoint(const CTCoordSys* mapSystem, double x, double y)
{
    // A default-constructed system stands in for a null pointer, so the steps below need no null
    // checks.
    const CTCoordSys map = mapSystem ? *mapSystem : CTCoordSys();
    const CTCoordSys database = COVProjectInfo::DatabaseCoordinateSystem();

    CTTransform toDatabase;
    toDatabase.setSourceSystem(map);
    toDatabase.setTargetSystem(database);
    int result = toDatabase.getInitError();
    double dbX = 0.0, dbY = 0.0, dbZ = 0.0;
    if (result != 0) {
        CString text;
        // This box appears during SetPoint, ahead of the dialog itself. With a null caption
        // Windows uses its default title, "Error".
        text.Format("Error setting up coordinate tranformation for map to project:\n%s",
                    CTErrorMsg::GetMessageText(result).GetString());
        ::MessageBox(nullptr, text.GetString(), nullptr, MB_OK);
    } else {
        // Reusing result sends a failed set-up and a failed conversion into the same branch below;
        // dbX and dbY are shown only when it is 0.
        result = toDatabase.forward(x, y, 0.0, dbX, dbY, dbZ);
    }

    // The map side needs no conversion, so it is filled even when the database side fails.
    m_strMapSystem = map.getDescriptiveName();
    FillRows(map, x, y, m_strMapXName, m_strMapX, m_strMapYName, m_strMapY);

    if (result != 0) {
        m_strDbSystem = "Error converting point to database coordinate system!";
        // Clears what an earlier SetPoint call may have left, so an old point cannot stand under
        // the failure text.
        m_strDbX.Empty(), m_strDbXName.Empty(), m_strDbY.Empty(), m_strDbYName.Empty();
        return;
    }
    m_strDbSystem = database.getDescriptiveName();
    FillRows(database, dbX, dbY, m_strDbXName, m_strDbX, m_strDbYName, m_strDbY);
}

void CRegistrationPtErrorDlg::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    // The same calls run both ways: into the controls when the dialog opens, and back into the
    // strings on OK. The edits are read-only, so the strings come back as they were.
    DDX_Text(pDX, IDC_DB_X, m_strDbX);
    DDX_Text(pDX, IDC_DB_X_NAME, m_strDbXName);
    DDX_Text(pDX, IDC_DB_Y, m_strDbY);
    DDX_Text(pDX, IDC_DB_Y_NAME, m_strDbYName);
    DDX_Text(pDX, IDC_DB_SYSTEM, m_strDbSystem);
    DDX_Text(pDX, IDC_MAP_X, m_strMapX);
    DDX_Text(pDX, IDC_MAP_X_NAME, m_strMapXName);
    DDX_Text(pDX, IDC_MAP_Y, m_strMapY);
    DDX_Text(pDX, IDC_MAP_Y_NAME, m_strMapYName);
    DDX_Text(pDX, IDC_MAP_SYSTEM, m_strMapSystem);
}

BOOL CRegistrationPtErrorDlg::OnInitDialog()
{
    // Lives until the function returns, so the base call, which fills the controls through
    // DoDataExchange, runs inside its scope.
    CLithoscapeDLLState resources;
    CDialog::OnInitDialog();
    return TRUE;
}

bool IsRegistrationPointHintWanted()
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    // A buffer of five bytes: longer values fail to read and leave the hint on.
    BYTE buffer[5] = {};
    DWORD size = sizeof buffer;
    DWORD type = 0;
    const LONG read = RegQueryValueEx(key, kRegistrationPointHintValue, nullptr, &type, buffer, &size);
    RegCloseKey(key);
    // The type is checked as well because a REG_DWORD, at four bytes, would fit the buffer and
    // read without error.
    if (read != ERROR_SUCCESS || type != REG_SZ)
        return true;
    // A registry string may be stored without its terminator. Five such bytes, "Nope!", would fill
    // the buffer; cutting the last gives strcmp a terminated "Nope", which still differs from
    // "No".
    buffer[sizeof buffer - 1] = 0;
    return std::strcmp(reinterpret_cast<const char*>(buffer), "No") != 0;
}

void ShowRegistrationPointHint()
{
    CKivMsgBox box(nullptr);
    box.SetTitle("Hint");
    box.SetMessage("To snap to an existing point, right click after closing this\n"
                   "message box and use the Snap Targets option to set the appropriate\n"
                   "snap target and snap mode.");
    box.SetIcon(MB_ICONINFORMATION);
    box.AddButton(IDOK, "&OK");
    box.SetCheckBox("Don't show this again.");
    box.DoModal();
    // Unticked, the registry is left untouched and the hint stays as it was.
    if (!box.GetCheckBoxState())
        return;
    HKEY key = nullptr;
    // Creation is tried only after opening fails; either call leaves the handle in key, which is
    // closed once below.
    if (RegOpenKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, KEY_WRITE, &key) != ERROR_SUCCESS &&
        RegCreateKeyEx(HKEY_CURRENT_USER, kRegistrationPointHintKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                       nullptr) != ERROR_SUCCESS)
        return;
    static const char kNo[] = "No";
    // The size counts the terminator, as REG_SZ expects: three bytes, which fit the five-byte
    // buffer of IsRegistrationPointHintWanted.
    RegSetValueEx(key, kRegistrationPointHintValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNo), sizeof kNo);
    RegCloseKey(key);
}
