/*
 * Reads a cross section from an automation collection into map entities, draws it, and manages the
 * set of sections on a map. InitEntities walks the collection through dispatch calls and builds
 * one line entity and a list of wells; Init puts them into the section object. The names stored on
 * the line entity then serve as the section's identity, which the list uses for its lookups,
 * replacement and removal. The list's active and edited pointers refer to objects it owns, so they
 * have to be cleared before such an object is deleted.
 */
#include "tools/ArbitraryLineOfSection.h"

#include "display/MapDisplay.h"
#include "platform/com/DispatchDriver.h"
#include "platform/gdi/Gdi.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/cobrant/TTransform.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/kestrane/OVProjectInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// The members of the cross-section product's section objects, by dispatch id.
constexpr DISPID kSectionsCount = 1;  // collection: property get, long
constexpr DISPID kSectionsItem = 0;   // collection: method (long index), item
constexpr DISPID kItemType = 1;       // item: property get, long entity type key
constexpr DISPID kItemShape = 5;      // item: method, shape
constexpr DISPID kItemAttribute = 8;  // item: method (VARIANT name, VARIANT* value), bool
constexpr DISPID kShapePointCount = 6; // shape: property get (short part), long
constexpr DISPID kShapePoint = 0;     // shape: method (long index, short part), point
constexpr DISPID kPointX = 1;
constexpr DISPID kPointY = 2;

constexpr DWORD kLineType = MakeEntityTypeKey(2400, 200);
constexpr DWORD kWellType = MakeEntityTypeKey(2400, 202);

constexpr const char* kSectionName = "Cross Section Name";
constexpr const char* kProjectName = "Project Name";
constexpr const char* kMachineName = "Machine Name";
constexpr const char* kWellId = "Well ID";
constexpr const char* kOrthogonal = "Orthogonal";

// An object a call handed out, released when it goes.
COleDispatchDriver Fetched(IDispatch* dispatch)
{
    return COleDispatchDriver(dispatch, TRUE);
}

// The item's attribute of that name as the item gives it (empty when it gives none).
COleVariant Attribute(COleDispatchDriver& item, const char* name)
{
    COleVariant key(name);
    COleVariant value;
    BOOL given = FALSE;
    // The returned flag is not consulted; callers judge by the type of value, which stays VT_EMPTY
    // when nothing was filled in.
    item.InvokeHelper(kItemAttribute, DISPATCH_METHOD, VT_BOOL, &given, VTS_VARIANT VTS_PVARIANT, key, &value);
    return value;
}

CString AttributeText(COleDispatchDriver& item, const char* name)
{
    // Values of other types are converted, so a numeric attribute such as 42 comes back as the
    // text "42". A missing value, or one that cannot be converted, gives empty text.
    COleVariant value = Attribute(item, name);
    if (value.vt == VT_EMPTY || value.vt == VT_NULL)
        return CString();
    COleVariant text;
    if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)))
        return CString();
    return BSTRToText(text.bstrVal);
}

bool AttributeFlag(COleDispatchDriver& item, const char* name)
{
    COleVariant value = Attribute(item, name);
    COleVariant flag;
    // A VARIANT true is -1 rather than 1, hence the test against 0. A value that cannot be
    // converted counts as false.
    return SUCCEEDED(VariantChangeType(&flag, &value, 0, VT_BOOL)) && flag.boolVal != 0;
}

// The three names of a section's line; empty for a section without one.
struct Names
{
    CString section, project, machine;
};

Names NamesOf(const CEntity* line)
{
    Names names;
    if (line) {
        line->GetAttrValue(kSectionName, names.section);
        line->GetAttrValue(kProjectName, names.project);
        line->GetAttrValue(kMachineName, names.machine);
    }
    return names;
}

long RoundToLong(double value)
{
    // The cast cuts toward zero, so half is added away from zero first: 2.5 gives 3, -2.5 gives -3
    // and 2.4 gives 2.
    return static_cast<long>(value < 0.0 ? value - 0.5 : value + 0.5);
}

// A node's pixel on the display; without a display its coordinates are taken as pixels.
CPoint Pixel(const CMapDisplay* display, const CNode& node)
{
    if (!display)
        return CPoint(RoundToLong(node.GetX()), RoundToLong(node.GetY()));
    long x = 0, y = 0;
    display->MapToPixel(node.GetX(), node.GetY(), x, y);
    return CPoint(x, y);
}

} // namespace

// ---------------------------------------------------------------------------
// CArbitraryLineOfSection
// ---------------------------------------------------------------------------
CArbitraryLineOfSection::CArbitraryLineOfSection() = default;
// The destructor is defined here because the header only declares CEntity and CEntities, and
// unique_ptr needs the complete types to delete them.
CArbitraryLineOfSection::~CArbitraryLineOfSection() = default;

bool CArbitraryLineOfSection::Init(IDispatch* sections, bool keepEmptyLine, const CMapDisplay* display)
{
    CEntityMgr manager(TRUE);
    // The pointers start out as the current objects, so a changed pointer after the call means a
    // new object. Resetting a unique_ptr to the pointer it already holds would delete the object
    // and leave it dangling.
    CEntity* line = m_pLineEntity.get();
    CEntities* wells = m_pWellEntities.get();
    const bool found = InitEntities(sections, manager, line, wells, keepEmptyLine, display);
    // A second Init replaces what the first made; an empty collection leaves it.
    if (line != m_pLineEntity.get())
        m_pLineEntity.reset(line);
    if (wells != m_pWellEntities.get())
        m_pWellEntities.reset(wells);
    return found;
}

bool CArbitraryLineOfSection::InitEntities(IDispatch* sections, CEntityMgr& manager, CEntity*& line,
                                           CEntities*& wells, bool keepEmptyLine, const CMapDisplay* display)
{
    if (!sections)
        return false;
    // The caller keeps its reference to the collection; items, shapes and points fetched
    // below are released after use.
    COleDispatchDriver collection(sections, FALSE);
    long count = 0;
    // The count is read in a try block of its own, before anything is created, so a failure here
    // returns with line and wells as they were.
    try {
        collection.GetProperty(kSectionsCount, VT_I4, &count);
    } catch (CException* e) {
        e->Delete();
        return false;
    }
    if (count <= 0)
        return false;

    std::unique_ptr<CEntityDesc> lineDesc(manager.CopyEntityDesc(kLineType));
    std::unique_ptr<CEntityDesc> wellDesc(manager.CopyEntityDesc(kWellType));
    // The results are built in local owners and reach the caller only at the end. The line may be
    // null, which the loop checks before using it.
    auto madeLine = std::unique_ptr<CEntity>(manager.NewEntity(lineDesc.get()));
    auto madeWells = std::make_unique<CEntities>(TRUE);

    bool found = false;
    try {
        for (long i = 0; i < count; ++i) {
            IDispatch* fetched = nullptr;
            collection.InvokeHelper(kSectionsItem, DISPATCH_METHOD, VT_DISPATCH, &fetched, VTS_I4, i);
            COleDispatchDriver item = Fetched(fetched);
            // Fetched has taken over the item's reference. Clearing the variable keeps a call that
            // hands out nothing from leaving the old pointer to be released a second time.
            fetched = nullptr;
            item.InvokeHelper(kItemShape, DISPATCH_METHOD, VT_DISPATCH, &fetched, VTS_NONE);
            COleDispatchDriver shape = Fetched(fetched);
            long points = 0;
            // The count and the points below are both asked for part 0, so further parts of a
            // shape are not read.
            shape.InvokeHelper(kShapePointCount, DISPATCH_PROPERTYGET, VT_I4, &points, VTS_I2, short{0});
            long type = 0;
            item.GetProperty(kItemType, VT_I4, &type);

            CEntity* target = nullptr;
            std::unique_ptr<CEntity> well;
            if (static_cast<DWORD>(type) == kLineType) {
                // The first accepted line ends the search for lines. Given one line item without
                // points followed by one with 4, keepEmptyLine picks the empty one; otherwise that
                // is passed over and the second is used.
                if (found || (points == 0 && !keepEmptyLine) || !madeLine)
                    continue;
                target = madeLine.get();
                found = true;
            } else if (static_cast<DWORD>(type) == kWellType) {
                if (points == 0)
                    continue;
                well.reset(manager.NewEntity(wellDesc.get()));
                if (!well)
                    continue;
                well->SetAttrValue(kWellId, AttributeText(item, kWellId));
                // The flag is stored as text, "1" or "0", and an item without the attribute gets
                // "0".
                well->SetAttrValue(kOrthogonal, AttributeFlag(item, kOrthogonal) ? "1" : "0");
                target = well.get();
            } else {
                continue;
            }

            // The line and the wells both carry the three names of their own item.
            target->SetAttrValue(kSectionName, AttributeText(item, kSectionName));
            target->SetAttrValue(kProjectName, AttributeText(item, kProjectName));
            target->SetAttrValue(kMachineName, AttributeText(item, kMachineName));
            for (long j = 0; j < points; ++j) {
                fetched = nullptr;
                shape.InvokeHelper(kShapePoint, DISPATCH_METHOD, VT_DISPATCH, &fetched, VTS_I4 VTS_I2, j, short{0});
                COleDispatchDriver point = Fetched(fetched);
                double x = 0.0, y = 0.0;
                point.GetProperty(kPointX, VT_R8, &x);
                point.GetProperty(kPointY, VT_R8, &y);
                // A failed conversion leaves x and y as they were read, and the node is added all
                // the same.
                if (display)
                    ConvertDisplayCoordinatesToMapDisplay(display, x, y);
                if (CNode* node = target->AddNode()) {
                    node->SetX(x);
                    node->SetY(y);
                }
            }
            // A well joins the list only after all its points are read. If a call throws halfway,
            // that well is dropped with its unique_ptr, whereas the line keeps the nodes it has so
            // far.
            if (well)
                madeWells->AddTail(well.release());
        }
    } catch (CException* e) {
        // A section object that fails a call ends the reading; what was read stays.
        e->Delete();
    }
    // This is reached after a caught exception too. The old values of line and wells are
    // overwritten without being deleted, so the caller must still hold those objects elsewhere, as
    // Init does in its members.
    line = madeLine.release();
    wells = madeWells.release();
    return found;
}

bool CArbitraryLineOfSection::ConvertDisplayCoordinatesToMapDisplay(const CMapDisplay* display, double& x, double& y)
{
    const CTCoordSys* target = display ? display->GetDisplaySystem() : nullptr;
    if (!target)
        return false;
    CTTransform transform;
    // These calls return 0 for success; any other result ends the conversion before x and y are
    // touched.
    if (transform.setSourceSystem(COVProjectInfo::DisplayCoordinateSystem()) != 0 ||
        transform.setTargetSystem(*target) != 0)
        return false;
    // The results go into separate variables so that a failing transform cannot leave the caller
    // with a half-changed point.
    double outX = 0.0, outY = 0.0, outZ = 0.0;
    if (transform.forward(x, y, 0.0, outX, outY, outZ) != 0)
        return false;
    x = outX;
    y = outY;
    return true;
}

bool CArbitraryLineOfSection::IsEqualTo(const CArbitraryLineOfSection* other) const
{
    if (!other)
        return false;
    // Two sections without line entities compare equal, since all their names are empty, and the
    // list therefore treats them as one section.
    const Names mine = NamesOf(m_pLineEntity.get());
    const Names theirs = NamesOf(other->m_pLineEntity.get());
    return mine.section.CompareNoCase(theirs.section) == 0 && mine.project.CompareNoCase(theirs.project) == 0 &&
           mine.machine.CompareNoCase(theirs.machine) == 0;
}

CString CArbitraryLineOfSection::ToString() const
{
    const Names names = NamesOf(m_pLineEntity.get());
    CString text;
    text.Format("%s; %s; %s", names.section.GetString(), names.project.GetString(), names.machine.GetString());
    return text;
}

void CArbitraryLineOfSection::Draw(CDC* dc, CMapDisplay* display, bool active)
{
    // 0 is black, the colour that remains when there is no display to ask.
    DWORD colour = 0;
    if (display)
        colour = active ? CMapDisplay::GetActivePersistentSectrixColor() : CMapDisplay::GetPersistentSectrixColor();
    Draw(dc, display, m_pLineEntity.get(), m_pWellEntities.get(), false, colour);
}

void CArbitraryLineOfSection::Draw(CDC* dc, CMapDisplay* display, CEntity* line, CEntities* wells, bool roundMarkers,
                                   DWORD colour)
{
    // The line comes first, so the wells are painted over it. A null line draws nothing, but its
    // wells still appear.
    DrawLineOfSection(dc, display, line, roundMarkers, colour);
    if (!wells || wells->IsEmpty())
        return;
    for (CEntity* well : *wells)
        DrawProjectionLine(dc, display, well, colour);
}

void CArbitraryLineOfSection::DrawLineOfSection(CDC* dc, CMapDisplay* display, CEntity* line, bool roundMarkers,
                                                DWORD colour)
{
    if (!dc || !line || line->GetNodes().Count() == 0)
        return;
    CPen thin(PS_SOLID, 1, colour);
    CPen thick(PS_SOLID, 2, colour);
    CBrush brush(colour);
    CPen* oldPen = dc->SelectObject(&thin);
    CBrush* oldBrush = dc->SelectObject(&brush);
    for (int part = 0; part < line->PartCount(); ++part) {
        for (int i = 0; i < line->NodeCount(part); ++i) {
            const CPoint p = Pixel(display, *line->GetNode(i, part));
            // The previous node left the thick pen selected, and the marker's outline needs the
            // thin one.
            dc->SelectObject(&thin);
            // GDI leaves out the right and bottom edges, so the far side gets one more: for a
            // square at x = 10, the bounds 7 and 14 cover pixels 7 to 13, centred on 10.
            if (roundMarkers)
                dc->Ellipse(p.x - 2, p.y - 2, p.x + 3, p.y + 3);
            else
                dc->Rectangle(p.x - 3, p.y - 3, p.x + 4, p.y + 4);
            // The segment that ends at a node is drawn over its marker.
            dc->SelectObject(&thick);
            // Each part starts with a MoveTo, so separate parts are not joined. Ellipse and
            // Rectangle leave the current position alone, so LineTo still starts from the previous
            // node.
            if (i == 0)
                dc->MoveTo(p);
            else
                dc->LineTo(p);
        }
    }
    // The old objects go back into the device context before the local pens and brush are
    // destroyed, because GDI objects must not be deleted while selected.
    dc->SelectObject(oldBrush);
    dc->SelectObject(oldPen);
}

void CArbitraryLineOfSection::DrawProjectionLine(CDC* dc, CMapDisplay* display, CEntity* well, DWORD colour)
{
    // The exact count also guarantees that both entries of ends are filled below, so they can be
    // dereferenced without a check.
    if (!dc || !well || well->GetNodes().Count() != 2)
        return;
    const CNodes& nodes = well->GetNodes();
    // The two nodes in order, whatever parts hold them.
    const CNode* ends[2] = {};
    int found = 0;
    // The nodes may sit together in one part or singly in two; the walk goes through the parts in
    // order and stops storing after the second.
    for (int part = 0; part < nodes.PartCount(); ++part)
        for (int i = 0; i < nodes.NodeCount(part) && found < 2; ++i)
            ends[found++] = nodes.Item(i, part);
    CPen pen(PS_SOLID, 1, colour);
    CBrush brush(colour);
    CPen* oldPen = dc->SelectObject(&pen);
    CBrush* oldBrush = dc->SelectObject(&brush);
    const CPoint p0 = Pixel(display, *ends[0]);
    const CPoint p1 = Pixel(display, *ends[1]);
    // The line is drawn before the dots so that they cover its ends.
    dc->MoveTo(p0);
    dc->LineTo(p1);
    dc->Ellipse(p0.x - 3, p0.y - 3, p0.x + 4, p0.y + 4);
    dc->Ellipse(p1.x - 4, p1.y - 4, p1.x + 5, p1.y + 5);
    dc->SelectObject(oldPen);
    dc->SelectObject(oldBrush);
}

// ---------------------------------------------------------------------------
// CArbitraryLineOfSectionList
// ---------------------------------------------------------------------------
CArbitraryLineOfSectionList::CArbitraryLineOfSectionList() : m_pLines(std::make_unique<CLineList>()) {}

CArbitraryLineOfSectionList::~CArbitraryLineOfSectionList()
{
    // Every line first, then the list.
    m_pActive = m_pEdited = nullptr;
    m_pLines->clear();
}

CArbitraryLineOfSection* CArbitraryLineOfSectionList::FindMember(const CArbitraryLineOfSection* line) const
{
    // A null line matches no member, because IsEqualTo rejects null, so callers may pass null
    // through to here.
    for (const auto& member : *m_pLines)
        if (member->IsEqualTo(line))
            return member.get();
    return nullptr;
}

CArbitraryLineOfSection* CArbitraryLineOfSectionList::GetAt(int index) const
{
    // The range is checked while index is still signed; a negative value cast to size_t would
    // become a huge index.
    if (index < 0 || index >= GetCount())
        return nullptr;
    return (*m_pLines)[static_cast<size_t>(index)].get();
}

bool CArbitraryLineOfSectionList::GetActive(const CArbitraryLineOfSection* line) const
{
    return m_pActive && m_pActive->IsEqualTo(line);
}

bool CArbitraryLineOfSectionList::SetActive(const CArbitraryLineOfSection* line)
{
    CArbitraryLineOfSection* member = FindMember(line);
    if (!member)
        return false;
    // The list's own member is stored, not the pointer passed in, so the caller may use a
    // short-lived object that merely carries the same names.
    m_pActive = member;
    return true;
}

bool CArbitraryLineOfSectionList::GetEdited(const CArbitraryLineOfSection* line, const CMapDisplay* display) const
{
    // A null display asks about an edit in whichever display. A section put under edit with a null
    // display does not count as edited when a real display asks.
    if (display && display != m_pEditedDisplay)
        return false;
    return m_pEdited && m_pEdited->IsEqualTo(line);
}

bool CArbitraryLineOfSectionList::SetEdited(const CArbitraryLineOfSection* line, const CMapDisplay* display)
{
    if (!line) {
        m_pEdited = nullptr;
        m_pEditedDisplay = nullptr;
        return true;
    }
    CArbitraryLineOfSection* member = FindMember(line);
    if (!member)
        return false;
    m_pEdited = member;
    m_pEditedDisplay = display;
    return true;
}

bool CArbitraryLineOfSectionList::Set(CArbitraryLineOfSection* line)
{
    if (!line)
        return false;
    // From here on line belongs to this function and is deleted if it never reaches the list.
    std::unique_ptr<CArbitraryLineOfSection> owned(line);
    for (const auto& member : *m_pLines)
        if (member.get() == line) {
            // The list holds it already: replacing it by itself would delete it.
            owned.release();
            return true;
        }

    CArbitraryLineOfSection* member = FindMember(line);
    const bool replaced = member != nullptr;
    bool wasActive = false;
    bool wasEdited = false;
    // The display and both states are saved before Remove, which clears them along with the old
    // member.
    const CMapDisplay* editedDisplay = m_pEditedDisplay;
    if (member) {
        wasActive = GetActive(member);
        wasEdited = GetEdited(member, nullptr);
        Remove(member);
    }
    // The new section goes to the end even when it replaces another: with A, B, C in the list,
    // setting a new B gives A, C, B. The calls below find it by name, which works because the old
    // member is already gone.
    m_pLines->push_back(std::move(owned));
    if (wasActive)
        SetActive(line);
    if (wasEdited)
        SetEdited(line, editedDisplay);
    return replaced;
}

bool CArbitraryLineOfSectionList::Remove(const CArbitraryLineOfSection* line)
{
    const auto found = std::find_if(m_pLines->begin(), m_pLines->end(),
                                    [line](const auto& member) { return member->IsEqualTo(line); });
    if (found == m_pLines->end())
        return false;
    CArbitraryLineOfSection* member = found->get();
    // Both pointers are tested and cleared while the member still exists; after the erase they
    // would dangle. line may be that same member, so it must not be used after the erase either.
    if (GetActive(member))
        m_pActive = nullptr;
    if (GetEdited(member, nullptr)) {
        m_pEdited = nullptr;
        m_pEditedDisplay = nullptr;
    }
    m_pLines->erase(found);
    return true;
}

void CArbitraryLineOfSectionList::RemoveAll()
{
    // Remove erases from the vector, which would invalidate the iterators of a loop running over
    // it, so the pointers are copied first. Going through Remove also clears the active and edited
    // state.
    std::vector<CArbitraryLineOfSection*> members;
    for (const auto& member : *m_pLines)
        members.push_back(member.get());
    for (CArbitraryLineOfSection* member : members)
        Remove(member);
}

void CArbitraryLineOfSectionList::Draw(CDC* dc, CMapDisplay* display)
{
    for (const auto& line : *m_pLines) {
        const bool active = GetActive(line.get());
        // With a null display, the edited section is skipped whichever display it is being edited
        // in.
        if (!GetEdited(line.get(), display))
            line->Draw(dc, display, active);
    }
}
