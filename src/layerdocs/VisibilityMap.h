// CVisibilityMap: per layer name, whether the layer is shown.
#pragma once

#include "platform/mfc/MapStringToString.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

/// Remembers, per layer name (letter case counts), whether the layer is shown. A layer the
/// map does not name counts as visible. The map display keeps one as its layer visibility map;
/// hosts store it with their own documents.
class CVisibilityMap : public CObject
{
    DECLARE_SERIAL(CVisibilityMap)
public:
    CVisibilityMap() = default;
    CVisibilityMap(const CVisibilityMap& other);
    /// Empties this map, then copies other's entries; nothing for self-assignment.
    CVisibilityMap& operator=(const CVisibilityMap& other);
    ~CVisibilityMap() override = default;

    /// True when every entry of other has an entry of the same name here whose value equals it
    /// ignoring case: other is contained in this map (entries only this map holds do not count).
    bool operator==(const CVisibilityMap& other) const;

    /// Whether the name has an entry.
    bool IsInMap(const char* layerName) const;
    /// The entry's visibility; true when the name has no entry.
    bool GetVisible(const char* layerName) const;
    /// Sets the entry, adding it when missing.
    virtual void SetVisible(const char* layerName, bool visible);
    /// Calls SetVisible for every entry of other (adds and overwrites, never removes); nothing
    /// for null or this map itself.
    virtual void SetVisibility(const CVisibilityMap* other);
    /// Non-zero when an entry was removed.
    int RemoveLayer(const char* layerName);

    /// The record: version (u16, 1), count (u32), then name and value strings per entry.
    /// Loading adds the pairs to what the map holds and keeps each value's text as stored.
    void Serialize(CArchive& ar) override;

protected:
    static CString BoolToString(bool value) { return value ? "TRUE" : "FALSE"; }
    /// True exactly for "TRUE" (letter case counts).
    static bool StringToBool(const CString& text) { return text == "TRUE"; }

private:
    CMapStringToString m_map{10};
};
