// CArbitraryLineOfSection: the map trace of a cross section of the cross-section product, with
// the wells projected onto it; CArbitraryLineOfSectionList: the sections shown on a map, one of
// them active and one under edit in one display.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/mfc/String.h"
#include "platform/win/WinTypes.h"

#include <memory>
#include <vector>

class CDC;
class CEntities;
class CEntity;
class CEntityMgr;
class CMapDisplay;

/// One section: its line entity (type 2400-200) and its projected wells (2400-202), both
/// owned. Sections are told apart by their three names ("Cross Section Name", "Project Name",
/// "Machine Name", without regard to case), not by object identity.
class CArbitraryLineOfSection
{
public:
    CArbitraryLineOfSection();
    virtual ~CArbitraryLineOfSection();
    CArbitraryLineOfSection(const CArbitraryLineOfSection&) = delete;
    CArbitraryLineOfSection& operator=(const CArbitraryLineOfSection&) = delete;

    /// Reads the section from its collection of items (not owned; the caller keeps its
    /// reference), converting coordinates into display's system when display (not owned) is
    /// given. True when a usable line item was found; the entities made stay in the section
    /// either way (an empty collection makes none).
    bool Init(IDispatch* sections, bool keepEmptyLine, const CMapDisplay* display);
    /// The conversion behind Init. line and wells are replaced by new objects that the caller
    /// owns, except for an empty (or unreadable) collection, which leaves both untouched.
    /// Only the first line item is used (one without points only with keepEmptyLine); well
    /// items without points are skipped; items of other types are ignored.
    static bool InitEntities(IDispatch* sections, CEntityMgr& manager, CEntity*& line, CEntities*& wells,
                             bool keepEmptyLine, const CMapDisplay* display);
    /// Moves (x, y) from the project's display system into the display's; false, leaving
    /// them unchanged, without a display system or when the transform fails.
    static bool ConvertDisplayCoordinatesToMapDisplay(const CMapDisplay* display, double& x, double& y);

    /// The same section: the three names agree without regard to case. A section without a
    /// line entity has three empty names; a null other is never equal.
    bool IsEqualTo(const CArbitraryLineOfSection* other) const;
    /// "cross-section name; project name; machine name".
    CString ToString() const;

    /// Draws the section with square markers in the display's section colour (the active one
    /// when active), black without a display.
    void Draw(CDC* dc, CMapDisplay* display, bool active);
    /// Draws a section's line and wells with the look of the sections on the map.
    static void Draw(CDC* dc, CMapDisplay* display, CEntity* line, CEntities* wells, bool roundMarkers,
                     DWORD colour);
    /// The line: a filled marker on each node (round 5 x 5 or square 7 x 7) and a 2-pixel
    /// line through the nodes, each segment drawn over the marker it ends at. Nothing for a
    /// line without nodes. Without a display the map coordinates are taken as pixels.
    static void DrawLineOfSection(CDC* dc, CMapDisplay* display, CEntity* line, bool roundMarkers, DWORD colour);
    /// A projected well of exactly two nodes: the line between them, a dot of 7 pixels on the
    /// first and of 9 on the second. Nothing for any other node count.
    static void DrawProjectionLine(CDC* dc, CMapDisplay* display, CEntity* well, DWORD colour);

    /// The line entity and the wells (owned by the section), null before Init.
    CEntity* GetLineEntity() const { return m_pLineEntity.get(); }
    CEntities* GetWellEntities() const { return m_pWellEntities.get(); }

private:
    std::unique_ptr<CEntity> m_pLineEntity;
    std::unique_ptr<CEntities> m_pWellEntities;
};

/// The sections of a map, in insertion order, owned by the list; at most one per section. The
/// active and the edited section are members or null. The display holds the list without
/// owning it.
class CArbitraryLineOfSectionList
{
public:
    CArbitraryLineOfSectionList();
    virtual ~CArbitraryLineOfSectionList();
    CArbitraryLineOfSectionList(const CArbitraryLineOfSectionList&) = delete;
    CArbitraryLineOfSectionList& operator=(const CArbitraryLineOfSectionList&) = delete;

    /// The first member of the same section as line (owned by the list), null when none.
    CArbitraryLineOfSection* FindMember(const CArbitraryLineOfSection* line) const;
    bool HasMember(const CArbitraryLineOfSection* line) const { return FindMember(line) != nullptr; }
    int GetCount() const { return static_cast<int>(m_pLines->size()); }
    /// The member at index in list order (owned by the list), null outside the list.
    CArbitraryLineOfSection* GetAt(int index) const;

    /// Whether the active section is line's section.
    bool GetActive(const CArbitraryLineOfSection* line) const;
    /// Makes line's section active; false, changing nothing, when it is not in the list.
    bool SetActive(const CArbitraryLineOfSection* line);
    /// Whether line's section is under edit; with a display (not null), only in that display.
    bool GetEdited(const CArbitraryLineOfSection* line, const CMapDisplay* display) const;
    /// Puts line's section under edit in display (not owned); null line clears the edited
    /// section and its display. False, changing nothing, when line is not in the list.
    bool SetEdited(const CArbitraryLineOfSection* line, const CMapDisplay* display);
    const CMapDisplay* GetEditedDisplay() const { return m_pEditedDisplay; }

    /// Takes line (the caller gives up ownership) into the list, at the end. A member of the
    /// same section is deleted and replaced, its active and edited state passing to line; true
    /// then, false when line was added as a new section. A line that is a member already
    /// changes nothing (true); null changes nothing (false).
    bool Set(CArbitraryLineOfSection* line);
    /// Deletes the member of line's section (line itself is deleted only when it is that
    /// member), clearing the active or edited section when it was that one. False when none.
    bool Remove(const CArbitraryLineOfSection* line);
    /// Deletes every member.
    void RemoveAll();

    /// Draws every member in list order, the active one in the active colour; the section
    /// under edit in this display is left to its editor.
    void Draw(CDC* dc, CMapDisplay* display);

private:
    using CLineList = std::vector<std::unique_ptr<CArbitraryLineOfSection>>;

    CArbitraryLineOfSection* m_pActive = nullptr;
    CArbitraryLineOfSection* m_pEdited = nullptr;
    const CMapDisplay* m_pEditedDisplay = nullptr;
    std::unique_ptr<CLineList> m_pLines;
};
