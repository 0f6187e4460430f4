// CMapTipLayerStatus: the host's map-tip settings: whether tips are shown, whether only the
// active layer gives them, and which layers may.
#pragma once

#include "platform/mfc/String.h"

#include <set>
#include <string>

/// Map-tip settings of a map view. A layer is allowed unless it was switched off by name.
class CMapTipLayerStatus
{
public:
    bool IsTipsOn() const { return m_bTipsOn; }
    void SetTipsOn(bool on) { m_bTipsOn = on; }
    bool IsCurrentOnly() const { return m_bCurrentOnly; }
    void SetCurrentOnly(bool only) { m_bCurrentOnly = only; }
    /// Whether the named layer may give tips (null: no).
    bool IsLayerOk(const char* layerName) const { return layerName && !m_Off.count(layerName); }
    void SetLayerOk(const char* layerName, bool ok)
    {
        if (!layerName)
            return;
        if (ok)
            m_Off.erase(layerName);
        else
            m_Off.insert(layerName);
    }

private:
    bool m_bTipsOn = false;
    bool m_bCurrentOnly = false;
    std::set<std::string> m_Off;
};
