// CDigitizeContoursDlg: the modeless contour dialog of the pencil and digitizer tools: the next
// contour's elevation and type, and the interval the elevation steps by.
#pragma once

#include "platform/mfc/String.h"
#include "platform/win/Controls.h"
#include "platform/win/Dialog.h"

class CMapDisplay;
class CMVPencilTool;

/// What an elevation text holds.
enum class ElevationText
{
    Empty,   // no text: a contour without elevation
    Number,  // the whole text is one number
    Invalid, // anything else ("12a", "1-2.3", "-")
};

/// Reads an elevation text: Number only when the whole text is one decimal number (digits,
/// at most one '.', an optional leading '-'); elevation gets it, else the value meaning none
/// (the largest single-precision value).
ElevationText ParseElevationText(const CString& text, double& elevation);

/// The next elevation text: elevation + interval (up) or elevation - interval, written with
/// as many decimals as the longer decimal part of the two texts (none when neither has one).
/// Empty when either text is empty.
CString StepElevationText(const CString& elevation, const CString& interval, bool up);

/// The contour dialog. The tool creates it on demand, shows and hides it; Close only hides it.
class CDigitizeContoursDlg : public CDialog
{
public:
    static constexpr UINT IDD = 10036;
    static constexpr UINT IDC_ELEVATION = 38722;
    static constexpr UINT IDC_CONTOUR_TYPE = 38723;
    static constexpr UINT IDC_SAVE = 38725;
    static constexpr UINT IDC_INTERVAL = 38726;

    /// The largest single-precision value: a contour without elevation.
    static constexpr double kNoElevation = 3.4028234663852886e38;

    /// parent may be null.
    explicit CDigitizeContoursDlg(CWnd* parent = nullptr);

    /// Records the tool's draw-tool mode, the tool and the display (neither owned).
    void SetTool(CMVPencilTool* tool, CMapDisplay* display);
    /// The contour values: false with an empty elevation (elevation none) or an invalid one
    /// (elevation none, reported to the user, the type left unread); closed is the selected
    /// type's item data (0 open, 1 closed; 0 when none is selected).
    bool GetContourValues(double* elevation, int* closed);
    /// As GetContourValues, telling the three cases apart.
    ElevationText ReadContourValues(double* elevation, int* closed);
    /// Steps the elevation text by the interval text (up adds), when both have text.
    void StepElevation(bool up);

    BOOL OnInitDialog() override;
    /// Close (and Escape) hides the dialog through the OK handling; window and object remain.
    void OnCancel() override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void DoDataExchange(CDataExchange* pDX) override;

private:
    void OnSave();
    int ReadContourType();

    int m_nDrawToolMode = 20;
    CMVPencilTool* m_pTool = nullptr;
    CMapDisplay* m_pDisplay = nullptr;
    CComboBox m_ContourType;
};
