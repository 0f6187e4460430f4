// Entity corrections: what users changed on single entities of a type that the library
// writes again (posted texts, posted images), kept so that the changes survive rewriting.
#pragma once

#include "platform/mfc/String.h"
#include "siblings/trelloc/DRectType.h"

#include <cmath>
#include <map>
#include <memory>
#include <vector>

class CArchive;
class CEntity;
class CPostedImage;
class CTTransform;

/// The key definition of a type's corrections: the ordered attribute (long) names whose
/// values, joined by "~", name one entity across rewrites.
class CEntityCorrectionKey
{
public:
    CEntityCorrectionKey() = default;
    explicit CEntityCorrectionKey(std::vector<CString> attributes) : m_Attributes(std::move(attributes)) {}
    virtual ~CEntityCorrectionKey() = default;

    const std::vector<CString>& GetAttributes() const { return m_Attributes; }
    void SetAttributes(std::vector<CString> attributes) { m_Attributes = std::move(attributes); }
    bool IsEmpty() const { return m_Attributes.empty(); }

    /// The key text of an entity: its values of the key attributes as text, in order, joined
    /// by "~". False with an empty text when there are no attributes, or the entity lacks one
    /// of them or has no value for it.
    bool GetKeyString(const CEntity& entity, CString& text) const;

    void Serialize(CArchive& ar);
    bool operator==(const CEntityCorrectionKey& other) const { return m_Attributes == other.m_Attributes; }

protected:
    std::vector<CString> m_Attributes;
};

/// A move: the displacement the user gave an entity.
class CInfoMove
{
public:
    CInfoMove() = default;
    CInfoMove(double dx, double dy) : m_dX(dx), m_dY(dy) {}
    double GetDX() const { return m_dX; }
    double GetDY() const { return m_dY; }
    void Serialize(CArchive& ar);
    bool operator==(const CInfoMove&) const = default;

private:
    double m_dX = 0.0;
    double m_dY = 0.0;
};

/// A resize: the width and height the user gave the entity's bounding box.
class CInfoResize
{
public:
    CInfoResize() = default;
    CInfoResize(double width, double height) : m_dWidth(width), m_dHeight(height) {}
    /// A resize dragged by a handle (0 top, clockwise to 7 top left) to rect (map units).
    CInfoResize(const tagDRECT& rect, int handle)
        : m_dWidth(std::fabs(rect.right - rect.left)), m_dHeight(std::fabs(rect.top - rect.bottom)), m_Rect(rect),
          m_nHandle(handle)
    {
    }
    double GetWidth() const { return m_dWidth; }
    double GetHeight() const { return m_dHeight; }
    /// The outline and handle of a handle resize (not stored: only the size is).
    const tagDRECT& GetRect() const { return m_Rect; }
    int GetHandle() const { return m_nHandle; }
    void Serialize(CArchive& ar);
    /// Resizes compare by what is stored: the size.
    bool operator==(const CInfoResize& other) const
    {
        return m_dWidth == other.m_dWidth && m_dHeight == other.m_dHeight;
    }

private:
    double m_dWidth = 0.0;
    double m_dHeight = 0.0;
    tagDRECT m_Rect{};
    int m_nHandle = -1;
};

/// The correction of one entity: its key, the geometry the library last wrote for it (the
/// base), and what the user changed: a move, a resize, a deletion, additional information.
class CEntityCorrection
{
public:
    /// Bits of GetCorrectionValue.
    enum : int
    {
        corrMoved = 0x1,
        corrResized = 0x2,
        corrDeleted = 0x4,
        corrAddInfo = 0x8,
    };

    CEntityCorrection() = default;
    explicit CEntityCorrection(const char* key) : m_strKey(key) {}
    CEntityCorrection(const CEntityCorrection& other);
    CEntityCorrection& operator=(const CEntityCorrection& other);
    virtual ~CEntityCorrection() = default;

    CString GetKey() const { return m_strKey; }
    DWORD GetUniqueId() const { return m_dwUniqueId; }
    void SetUniqueId(DWORD id) { m_dwUniqueId = id; }

    /// Non-zero when the correction changes anything (bits above).
    int GetCorrectionValue() const;
    const CInfoMove* GetMove() const { return m_pMove.get(); }
    const CInfoResize* GetResize() const { return m_pResize.get(); }
    void SetMove(const CInfoMove* move) { m_pMove = move ? std::make_unique<CInfoMove>(*move) : nullptr; }
    void SetResize(const CInfoResize* resize) { m_pResize = resize ? std::make_unique<CInfoResize>(*resize) : nullptr; }
    bool IsDeleted() const { return m_bDeleted; }
    void SetDeleted(bool deleted) { m_bDeleted = deleted; }
    bool HasAddInfo() const { return m_bAddInfo; }
    CString GetAddInfo() const { return m_strAddInfo; }
    void SetAddInfo(const char* info) { m_strAddInfo = info; m_bAddInfo = info && *info; }
    /// Keeps the posted image's current placement as the additional information: the text
    /// "PostLoc=<n>;Offset=<d>;Rect=<left>,<bottom>,<right>,<top>" (numbers in full precision,
    /// C locale), read back with GetAddInfoPlacement. The flag is set.
    void UpdateAddInfo(const CPostedImage& image);
    /// The placement UpdateAddInfo kept; false when the additional information holds none.
    bool GetAddInfoPlacement(int& postLoc, double& offset, double rect[4]) const;

    /// The base bounding box; false when none was recorded.
    bool GetBase(double& minX, double& minY, double& maxX, double& maxY) const;
    void SetBase(double minX, double minY, double maxX, double maxY);
    void ClearBase() { m_bHasBase = false; }

    /// Applies the move and/or resize (as allowed) to the entity's nodes. Resizing scales about
    /// the lower-left corner of the entity's bounding box, then the move shifts the entity.
    void Apply(CEntity& entity, bool applyMove, bool applyResize) const;
    /// Reprojects the base and the user's box (so the move and resize follow). 0 on success,
    /// else the transform's code and nothing changes.
    int Transform(const CTTransform& transform);

    void Serialize(CArchive& ar);
    bool operator==(const CEntityCorrection& other) const;

private:
    CString m_strKey;
    DWORD m_dwUniqueId = 0;
    bool m_bHasBase = false;
    double m_Base[4] = {0.0, 0.0, 0.0, 0.0};
    std::unique_ptr<CInfoMove> m_pMove;
    std::unique_ptr<CInfoResize> m_pResize;
    bool m_bDeleted = false;
    bool m_bAddInfo = false;
    CString m_strAddInfo;
};

/// The corrections of one entity type, by key text.
///
/// The sheets report every entity they write (EntityAdded: the written geometry becomes the
/// entity's base), every user update (EntityUpdated: a change of position against the base
/// becomes a move, a change of size a resize) and every user deletion (EntityDeleted: an
/// entity the library wrote, unique id up to the mark, is remembered as deleted; one the user
/// added is simply forgotten). When the library writes the type again, ShouldEntityBeRemoved
/// leaves out what the user deleted and CorrectEntity repeats the user's moves and resizes.
class CEntityCorrections
{
public:
    explicit CEntityCorrections(DWORD typeKey = 0);
    CEntityCorrections(const CEntityCorrections& other);
    CEntityCorrections& operator=(const CEntityCorrections& other);
    virtual ~CEntityCorrections() = default;

    DWORD GetEntityTypeID() const { return m_TypeKey; }
    /// The key definition; empty for a type the catalogue gives no key.
    const CEntityCorrectionKey& GetKeyDefinition() const { return m_Key; }
    bool HasKeyDefinition() const { return !m_Key.IsEmpty(); }
    void SetKeyDefinition(const CEntityCorrectionKey& key) { m_Key = key; }

    /// Retain flags: non-zero keeps (and applies) the users' moves and resizes.
    int m_nRetainMoved = 1;
    int m_nRetainResized = 1;
    bool ApplyMoves() const { return m_nRetainMoved != 0; }
    bool ApplyResizes() const { return m_nRetainResized != 0; }

    /// Last unique id the library issued when it last wrote the type: entities up to it are
    /// the library's, later ones the user's.
    DWORD GetUniqueIdMark() const { return m_dwUniqueIdMark; }
    void SetUniqueIdMark(DWORD mark) { m_dwUniqueIdMark = mark; }

    void EntityAdded(const CEntity* entity);
    void EntityUpdated(const CEntity* entity);
    void EntityDeleted(const CEntity* entity);
    /// True when the user deleted the entity (by key).
    bool ShouldEntityBeRemoved(const CEntity* entity) const;
    /// Applies the entity's correction (as the retain flags allow); true when one was applied.
    bool CorrectEntity(CEntity* entity) const;
    /// The correction under the key text or of the entity; null when none. Owned by this object.
    CEntityCorrection* LookupCorrection(const char* key) const;
    CEntityCorrection* LookupCorrection(const CEntity& entity) const;
    /// The object group of the type was deleted: its entities are gone, so the base records go;
    /// the users' moves, resizes and deletions stay for when the type is written again.
    void ObjectGroupDeleted();
    /// Drops what is not wanted: moves and resizes the retain flags do not keep, and entries
    /// left with neither a change nor a base.
    void ClearUnwanted();

    int GetCount() const { return static_cast<int>(m_Corrections.size()); }
    bool IsEmpty() const { return m_Corrections.empty(); }
    void RemoveAll() { m_Corrections.clear(); }

    /// Reprojects every correction; the code of the last one that failed, 0 when none did.
    int Transform(const CTTransform& transform);

    /// Writes or reads the corrections' own record.
    void Serialize(CArchive& ar);

    bool operator==(const CEntityCorrections& other) const;

private:
    CEntityCorrection* Find(const CEntity* entity, CString* keyOut = nullptr) const;

    DWORD m_TypeKey = 0;
    CEntityCorrectionKey m_Key;
    DWORD m_dwUniqueIdMark = 0;
    std::map<CString, std::unique_ptr<CEntityCorrection>> m_Corrections;
};
