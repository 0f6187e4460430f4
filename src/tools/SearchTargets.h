// The layers and entity types a snap may look at (kept by the host in its own archives), and
// the list type of search results.
#pragma once

#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"
#include "siblings/entivel/Entity.h"

#include <memory>
#include <vector>

class CArchive;
class CLyrDoc;
class CMapDisplay;
class CXYZPt;

/// One layer's entry: its name, its document (not owned, not stored) and the entity type
/// keys a search may look at, each once, in the order added.
///
/// Record (schema 1): DWORD version 1 (read and ignored), the layer name as an archive
/// string, the count of type keys (WORD below 0xFFFF, else 0xFFFF and a DWORD), one DWORD
/// per type key.
class CSearchTargetLayer : public CObject
{
    DECLARE_SERIAL(CSearchTargetLayer)

public:
    CSearchTargetLayer() = default;
    /// document is not owned and may be null.
    CSearchTargetLayer(const CString& layerName, CLyrDoc* document);
    CSearchTargetLayer(const CSearchTargetLayer& other);
    CSearchTargetLayer& operator=(const CSearchTargetLayer& other);

    void SetLayer(const CString& layerName, CLyrDoc* document);
    CString GetLayerName() const { return m_strLayerName; }
    CLyrDoc* GetLyrDoc() const { return m_pLyrDoc; }
    int GetNumTargets() const { return static_cast<int>(m_Targets.size()); }
    /// Starts an iteration: the first type key, 0 when there is none.
    DWORD GetFirstTarget();
    /// The next type key, 0 past the end (and from then on). A key of 0 therefore ends an
    /// iteration, which is why AddTarget refuses it.
    DWORD GetNextTarget();
    bool IsTarget(DWORD type) const;
    /// Appends type unless it is listed already or is 0.
    void AddTarget(DWORD type);
    const std::vector<DWORD>& GetTargets() const { return m_Targets; }

    /// Throws CArchiveException* when a stored count is larger than the record can hold.
    void Serialize(CArchive& ar) override;

private:
    CString m_strLayerName;
    CLyrDoc* m_pLyrDoc = nullptr;
    std::vector<DWORD> m_Targets;
    int m_nCursor = -1;
};

/// The whole set: entries owned by the set (null entries are allowed and skipped).
///
/// Record (schema 1): the count of entries (as above), then each entry as a persistent object
/// (class "CSearchTargetLayer", schema 1).
class CSearchTargetLayers : public CObject
{
    DECLARE_SERIAL(CSearchTargetLayers)

public:
    CSearchTargetLayers() = default;
    CSearchTargetLayers(const CSearchTargetLayers& other);
    CSearchTargetLayers& operator=(const CSearchTargetLayers& other);
    ~CSearchTargetLayers() override;

    int GetSize() const { return static_cast<int>(m_Layers.size()); }
    /// The entry at index (owned by the set), maybe null.
    CSearchTargetLayer* GetAt(int index) const { return m_Layers.at(static_cast<size_t>(index)).get(); }
    /// Takes entry (may be null); returns its index.
    int Add(std::unique_ptr<CSearchTargetLayer> entry);
    /// Deletes the entry at index and closes the gap.
    void RemoveAt(int index);
    /// Deletes every entry.
    void RemoveAll();
    /// The first entry of that name (case-sensitive), null when none.
    CSearchTargetLayer* FindLayer(const CString& layerName) const;
    /// True when some entry lists a type.
    bool HasTargetEntities() const;

    void Serialize(CArchive& ar) override;

private:
    std::vector<std::unique_ptr<CSearchTargetLayer>> m_Layers;
};

/// Search results: an entity list that owns its entities.
class CSearchEntities : public CEntities
{
public:
    CSearchEntities() : CEntities(TRUE) {}

    /// Brings the entity nearest to point (map units) to the head: it and the head entity
    /// trade places. Only entities with a node or segment within the squared distance
    /// squaredTolerance count; nothing happens without a display or without such an entity.
    void MoveNearestToHead(const CXYZPt& point, double squaredTolerance, CMapDisplay* display);
};
