// CPlenairFrame: the application's main window with the drawing-attributes bar.
#pragma once

#include "platform/win/Window.h"
#include "siblings/trelloc/SDO.h"

#include <memory>

/// The main window of the frame. Its drawing-attributes bar shows the line and fill of one
/// shape; when several shapes of different attributes are shown it is indeterminate.
class CPlenairFrame : public CWnd
{
public:
    CPlenairFrame();
    ~CPlenairFrame() override;

    void SetIndeterminate(bool indeterminate) { m_bIndeterminate = indeterminate; }
    bool IsIndeterminate() const { return m_bIndeterminate; }
    /// Shows a copy of shape's attributes (null clears the bar) as a shape of kind type (-1:
    /// none of the selection has a shape). enable switches the bar's controls on; apply asks
    /// the bar to apply them to the selection at once.
    void SetDrawAttr(const CSDO* shape, int type, bool enable, bool apply);
    /// The shape last shown (owned by the bar), null when none.
    const CSDO* GetDrawAttrShape() const { return m_pShape.get(); }
    int GetDrawAttrType() const { return m_nType; }
    bool IsDrawAttrEnabled() const { return m_bEnabled; }
    /// How many times SetDrawAttr was called (the bar refreshes once per call).
    int GetDrawAttrCount() const { return m_nShown; }

private:
    std::unique_ptr<CSDO> m_pShape;
    int m_nType = -1;
    bool m_bIndeterminate = false;
    bool m_bEnabled = false;
    int m_nShown = 0;
};
