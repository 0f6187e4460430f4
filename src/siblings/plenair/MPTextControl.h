// CMPTextControl: the in-place text editor that a display opens over its map window.
#pragma once

#include "platform/gdi/GdiTypes.h"
#include "platform/mfc/String.h"
#include "siblings/dorvane/FontAttributes.h"

#include <memory>
#include <vector>

class CWnd;

/// An edit window over the map with the font of the text being typed. In a box (word-wrapping)
/// the text is broken into lines that fit the box's width; at a point it grows with the text.
/// Text is measured with the platform's fonts, so wrapping matches what the map draws. The
/// control logs the calls that change it (GetCallLog), so that callers can be checked.
class CMPTextControl
{
public:
    CMPTextControl();
    virtual ~CMPTextControl();
    CMPTextControl(const CMPTextControl&) = delete;
    CMPTextControl& operator=(const CMPTextControl&) = delete;

    /// Opens a word-wrapping box over rect (pixels of parent, not owned). scale multiplies
    /// the font height. FALSE when the edit window cannot be made.
    BOOL ShowControl(const RECT& rect, CWnd* parent, double scale, const CFontAttributes& attributes);
    /// Opens a growing control with its top-left corner at point, holding text.
    BOOL ShowControl(const POINT& point, CWnd* parent, double scale, const CFontAttributes& attributes,
                     const CString& text);
    /// Closes the edit window; the text and attributes stay readable.
    void HideControl();
    bool IsVisible() const { return m_bVisible; }

    void SetText(const CString& text);
    CString GetText() const;
    void SetFontAttributes(const CFontAttributes& attributes);
    const CFontAttributes& GetFontAttributes() const { return m_Attributes; }
    /// The edit window (owned by the control), null while hidden.
    CWnd* GetControlWnd() const { return m_pEdit.get(); }
    /// Whether the control wraps its text in a box.
    bool IsWordWrap() const { return m_bWordWrap; }

    /// The text with a line break ("\r\n") at every wrap.
    CString GetWordWrappedText() const;
    /// The lines as shown (after wrapping), in order.
    std::vector<CString> GetStringArray() const;
    /// The font the text is shown with.
    void GetTextFont(LOGFONT& font) const;
    /// The rectangle the text takes, in screen coordinates: the box, or for a point control
    /// the extent of its lines from the point.
    CRect GetTextRect() const;

    /// The calls that changed the control, in order: "ShowControl rect (l, t, r, b)",
    /// "ShowControl point (x, y) text", "HideControl", "SetText text", "SetFontAttributes".
    const std::vector<CString>& GetCallLog() const { return m_CallLog; }
    void ClearCallLog() { m_CallLog.clear(); }

private:
    BOOL Open(const RECT& rect, CWnd* parent);
    void Close();
    void Log(const char* call);
    /// The box or point rectangle in pixels of the parent.
    CRect ClientTextRect() const;
    /// The font height in pixels: the attributes' logical height times the scale, at least 1.
    int FontHeight() const;
    std::vector<CString> Lines() const;

    std::unique_ptr<CWnd> m_pEdit;
    CWnd* m_pParent = nullptr; // not owned
    std::vector<CString> m_CallLog;
    CFontAttributes m_Attributes;
    CString m_strText;
    CRect m_Rect;
    double m_dScale = 1.0;
    bool m_bWordWrap = false;
    bool m_bVisible = false;
};
