/*
 * Describes one entity type as a value: names, tables, render descriptions, measure, visibility
 * conditions and connection settings, with the parts it owns cloned on copy. Render descriptions
 * sit in one ordered list, found by position or by render type, and the editing, symbol and sizing
 * methods work on that list. Reading a record fills a fresh description and assigns it over the
 * target, so a new stored member must be added to the copy constructor, the assignment, the
 * comparison and both halves of Serialize. The automation object belongs to one instance: it is
 * made on first request and stays out of copies, comparison and records.
 */
#include "siblings/entivel/EntityDesc.h"

#include "siblings/entivel/EntityDescAutomation.h"

#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/cobrant/MapScale.h"
#include "siblings/cobrant/TExtents.h"

#include <algorithm>
#include <cmath>

CEntityDesc::CEntityDesc(DWORD typeKey, const char* name, const char* description, int geometry)
    : m_TypeKey(typeKey), m_strName(name), m_strDescription(description), m_nGeometry(geometry)
{
}

// Clones the tables, the connection settings and each render description, so the two descriptions
// share no owned part and may be changed or destroyed separately. The automation object is left
// out because it was built for the other instance.
CEntityDesc::CEntityDesc(const CEntityDesc& other)
    : m_TypeKey(other.m_TypeKey), m_strName(other.m_strName), m_strDescription(other.m_strDescription),
      m_nGeometry(other.m_nGeometry), m_nZType(other.m_nZType), m_ZNames(other.m_ZNames),
      m_dwTraits(other.m_dwTraits),
      m_pObjectTable(other.m_pObjectTable ? std::make_unique<CTableDesc>(*other.m_pObjectTable) : nullptr),
      m_pNodeTable(other.m_pNodeTable ? std::make_unique<CTableDesc>(*other.m_pNodeTable) : nullptr),
      m_Vis(other.m_Vis), m_bMapTip(other.m_bMapTip), m_bEntityFlag(other.m_bEntityFlag), m_bSearch(other.m_bSearch),
      m_bDrawBehind(other.m_bDrawBehind), m_nVisibleSwitch(other.m_nVisibleSwitch), m_bHasMeasure(other.m_bHasMeasure),
      m_strMeasureField(other.m_strMeasureField), m_bCustomColors(other.m_bCustomColors),
      m_pSDEConnectionInfo(other.m_pSDEConnectionInfo ? std::make_unique<CSDEConnectionInfo>(*other.m_pSDEConnectionInfo)
                                                      : nullptr)
{
    // Reserving first means emplace_back never has to grow the vector while it holds a raw pointer
    // from CopyVirtual; a failed allocation at that moment would leak the clone.
    m_RenderDescs.reserve(other.m_RenderDescs.size());
    for (const auto& desc : other.m_RenderDescs)
        m_RenderDescs.emplace_back(desc->CopyVirtual());
}

// The automation object was built on a reference to this description, so it is detached as well as
// released. Releasing alone would not do if a script still held it.
CEntityDesc::~CEntityDesc()
{
    if (m_pAutomation != nullptr)
        CEntityDescAutomation::DetachAndRelease(m_pAutomation);
}

// Creates the automation object on the first call and hands out the same one afterwards, so
// callers see one identity per description. It is a cache, which is why a const method may fill
// it. addRef decides whether the caller receives a reference of its own to release.
LPDISPATCH CEntityDesc::GetIDispatch(BOOL addRef) const
{
    if (m_pAutomation == nullptr)
        m_pAutomation = new CEntityDescAutomation(*this);
    return m_pAutomation->GetIDispatch(addRef);
}

CEntityDesc& CEntityDesc::operator=(const CEntityDesc& other)
{
    // Self-assignment does nothing, so pointers handed out earlier stay valid in that case. After
    // any other assignment, pointers to the old tables, render descriptions and symbols are dead.
    if (this != &other) {
        // The cloning happens here, before any member is touched: if it throws, this description
        // is still as it was. The parts are then moved over from the copy. The automation object
        // is not among them and goes on serving this instance.
        CEntityDesc copy(other);
        m_TypeKey = copy.m_TypeKey;
        m_strName = std::move(copy.m_strName);
        m_strDescription = std::move(copy.m_strDescription);
        m_nGeometry = copy.m_nGeometry;
        m_nZType = copy.m_nZType;
        m_ZNames = std::move(copy.m_ZNames);
        m_dwTraits = copy.m_dwTraits;
        m_pObjectTable = std::move(copy.m_pObjectTable);
        m_pNodeTable = std::move(copy.m_pNodeTable);
        m_RenderDescs = std::move(copy.m_RenderDescs);
        m_Vis = copy.m_Vis;
        m_bMapTip = copy.m_bMapTip;
        m_bEntityFlag = copy.m_bEntityFlag;
        m_bSearch = copy.m_bSearch;
        m_bDrawBehind = copy.m_bDrawBehind;
        m_nVisibleSwitch = copy.m_nVisibleSwitch;
        m_bHasMeasure = copy.m_bHasMeasure;
        m_strMeasureField = std::move(copy.m_strMeasureField);
        m_bCustomColors = copy.m_bCustomColors;
        m_pSDEConnectionInfo = std::move(copy.m_pSDEConnectionInfo);
    }
    return *this;
}

// Looks the kind up with find, as operator[] would insert an empty entry. An unknown kind gives an
// empty string.
CString CEntityDesc::GetZName(int kind) const
{
    auto it = m_ZNames.find(kind);
    return it == m_ZNames.end() ? CString() : it->second;
}

// A null or empty name removes the entry instead of storing a blank one. The map takes part in
// operator== and in the record, so a name set and then blanked compares equal to one never set.
void CEntityDesc::SetZName(int kind, const char* name)
{
    if (name && *name)
        m_ZNames[kind] = name;
    else
        m_ZNames.erase(kind);
}

// --- Tables ----------------------------------------------------------------

CString CEntityDesc::GetShortAttributeName(const char* longName, int flag) const
{
    // Names are compared without regard to case, long name first. With the flag set, short names
    // are tried as well, and the result is then the field's own spelling. No table, no name or no
    // match gives an empty string.
    if (!m_pObjectTable || !longName || !*longName)
        return CString();
    for (int i = 0; i < m_pObjectTable->GetFieldCount(); ++i) {
        const CFieldDesc* field = m_pObjectTable->GetField(i);
        if (field->GetName(1).CompareNoCase(longName) == 0)
            return field->GetName(0);
    }
    // A separate second pass lets a long name on a later field win over a short name on an earlier
    // one. With fields DEPTH (long name "Top") and D2 (long name "Depth"), asking for "depth"
    // returns D2; a single pass testing both names would return DEPTH.
    if (flag) {
        for (int i = 0; i < m_pObjectTable->GetFieldCount(); ++i) {
            const CFieldDesc* field = m_pObjectTable->GetField(i);
            if (field->GetName(0).CompareNoCase(longName) == 0)
                return field->GetName(0);
        }
    }
    return CString();
}

std::vector<CString> CEntityDesc::GetFieldLongNameList() const
{
    // Entry i is the long name of field i, so positions can be used with GetField. Without an
    // object table the list is empty.
    std::vector<CString> names;
    if (m_pObjectTable)
        for (int i = 0; i < m_pObjectTable->GetFieldCount(); ++i)
            names.push_back(m_pObjectTable->GetField(i)->GetName(1));
    return names;
}

// Brings the object table in line with the fields of another table, matching by short name, and
// returns whether any field was dropped, altered or added. Example: ours A, B, C against C, D, A
// gives A, C, D and true. A difference in order alone gives false and leaves our order.
bool CEntityDesc::UpdateFieldsFromTableDesc(const CTableDesc& table)
{
    // Starting from an empty table makes every incoming field count as new, so a first call adopts
    // them as they are. If the incoming table has no fields, the result is false although an
    // object table now exists.
    if (!m_pObjectTable)
        m_pObjectTable = std::make_unique<CTableDesc>(table.GetName());
    bool changed = false;
    // The result is built aside because both loops still read the old table: the first walks its
    // fields, the second asks it which names are new.
    CTableDesc updated(m_pObjectTable->GetName());
    // Keep the fields the store still has, in our order, taking the store's type and size but
    // our long names and tip settings.
    for (int i = 0; i < m_pObjectTable->GetFieldCount(); ++i) {
        const CFieldDesc* ours = m_pObjectTable->GetField(i);
        const int at = table.GetFieldIndex(ours->GetName(0));
        // A field the other table no longer has is dropped simply by not adding it to the result.
        if (at < 0) {
            changed = true;
            continue;
        }
        const CFieldDesc* theirs = table.GetField(at);
        CFieldDesc field(*ours);
        if (field.GetType() != theirs->GetType() || field.GetWidth() != theirs->GetWidth() ||
            field.GetDecimals() != theirs->GetDecimals()) {
            field.SetType(theirs->GetType());
            field.SetWidth(theirs->GetWidth());
            field.SetDecimals(theirs->GetDecimals());
            changed = true;
        }
        updated.AddField(field);
    }
    for (int i = 0; i < table.GetFieldCount(); ++i) {
        const CFieldDesc* theirs = table.GetField(i);
        if (m_pObjectTable->GetFieldIndex(theirs->GetName(0)) < 0) {
            updated.AddField(*theirs);
            changed = true;
        }
    }
    // The old table is overwritten only on a real change, so field pointers taken from it survive
    // a call that returns false.
    if (changed)
        *m_pObjectTable = updated;
    return changed;
}

// fieldName is written only when there is a measure; on false the caller's text is left as it was.
bool CEntityDesc::GetMeasureInfo(CString& fieldName) const
{
    if (!m_bHasMeasure)
        return false;
    fieldName = m_strMeasureField;
    return true;
}

// Switching the measure off also clears the field name. Both are compared and stored, so a
// leftover name would make two descriptions without a measure differ.
void CEntityDesc::SetMeasureInfo(bool hasMeasure, const char* fieldName)
{
    m_bHasMeasure = hasMeasure;
    m_strMeasureField = hasMeasure ? CString(fieldName) : CString();
}

// --- Render descriptions ---------------------------------------------------

const CSymbolDesc* CEntityDesc::GetRenderDesc(int index) const
{
    // Here the number is a position in the list. The overload taking mpRenderType searches by type
    // instead, and the argument's static type picks between them: a render type held in a plain
    // int must be cast first, or it is silently taken as a position.
    if (index < 0 || index >= GetRenderDescCount())
        return nullptr;
    return m_RenderDescs[static_cast<size_t>(index)].get();
}

// Checks that the object table has each field the enabled render descriptions draw by. Disabled
// ones are skipped, so a description waiting for its field to be picked does not fail the check.
// The extents play no part.
bool CEntityDesc::ValidateRenderingFields(const CTExtents* /*extents*/) const
{
    std::vector<CString> needed;
    for (const auto& render : m_RenderDescs) {
        if (!render->IsEnabled())
            continue;
        // The kinds name their fields differently: a contour by its Z column, class breaks and
        // thematic by one field, a pie by one field per wedge. Other kinds add nothing to the
        // list.
        if (const auto* contour = dynamic_cast<const CRenderContour*>(render.get()))
            needed.push_back(contour->GetZColumnName());
        else if (const auto* breaks = dynamic_cast<const CRenderClassBreaks*>(render.get()))
            needed.push_back(breaks->GetField());
        else if (const auto* thematic = dynamic_cast<const CRenderThematic*>(render.get()))
            needed.push_back(thematic->GetField());
        else if (const auto* pie = dynamic_cast<const CRenderPie*>(render.get()))
            for (int w = 0; w < pie->GetWedgeCount(); ++w)
                needed.push_back(pie->GetWedge(w)->GetFieldName());
    }
    // An empty name means no field was chosen and passes. A non-empty name fails when there is no
    // object table at all.
    for (const CString& name : needed)
        if (!name.IsEmpty() && (!m_pObjectTable || !m_pObjectTable->GetField(name)))
            return false;
    return true;
}

// Offers field-based rendering for a type that has fields, and returns how many descriptions were
// added. Example: a point type with only text fields gets the thematic one and returns 1; with a
// double field as well it gets class breaks too and returns 2. A second call returns 0, since
// existing descriptions are left alone.
int CEntityDesc::AddDynamicRenderingDescriptors()
{
    if (!m_pObjectTable || m_pObjectTable->GetFieldCount() == 0)
        return 0;
    // Only these three geometries qualify. Texts, images, line sets and the rest are left
    // unchanged.
    if (m_nGeometry != mpPoint && m_nGeometry != mpLine && m_nGeometry != mpPolygon)
        return 0;
    // Class breaks need a numeric field to divide into ranges, so they are offered only if a long
    // or double field exists; the loop stops at the first one.
    bool hasNumber = false;
    for (int i = 0; i < m_pObjectTable->GetFieldCount() && !hasNumber; ++i) {
        const int type = m_pObjectTable->GetField(i)->GetType();
        hasNumber = type == mpFieldLong || type == mpFieldDouble;
    }
    int added = 0;
    auto add = [this, &added](mpRenderType type) {
        if (GetRenderDesc(type))
            return;
        std::unique_ptr<CSymbolDesc> desc = CSymbolDesc::Create(type);
        // Switched off until the user picks the field to draw by.
        desc->Enable(FALSE);
        m_RenderDescs.push_back(std::move(desc));
        ++added;
    };
    add(mpRenderThematic);
    if (hasNumber)
        add(mpRenderClassBreaks);
    return added;
}

CSymbolDesc* CEntityDesc::GetRenderDesc(int index)
{
    // The const overload does the search, and the cast only takes back the const added on this
    // line. This keeps a single copy of the lookup.
    return const_cast<CSymbolDesc*>(static_cast<const CEntityDesc*>(this)->GetRenderDesc(index));
}

const CSymbolDesc* CEntityDesc::GetRenderDesc(mpRenderType type) const
{
    // Returns the first description of the type. The methods that add by type look here, or search
    // the same way, before appending, which keeps them from creating a second one.
    for (const auto& desc : m_RenderDescs)
        if (desc->GetType() == type)
            return desc.get();
    return nullptr;
}

CSymbolDesc* CEntityDesc::GetRenderDesc(mpRenderType type)
{
    return const_cast<CSymbolDesc*>(static_cast<const CEntityDesc*>(this)->GetRenderDesc(type));
}

// A position outside the list gives mpRenderNone, so callers can probe without checking the count.
int CEntityDesc::GetRenderDescType(int index) const
{
    const CSymbolDesc* desc = GetRenderDesc(index);
    return desc ? desc->GetType() : mpRenderNone;
}

void CEntityDesc::SetRenderDesc(const CSymbolDesc& desc)
{
    // The copy is taken before the list changes, because desc may be the very object held here,
    // which the replacement below destroys.
    std::unique_ptr<CSymbolDesc> copy(desc.CopyVirtual());
    for (auto& held : m_RenderDescs) {
        if (held->GetType() == desc.GetType()) {
            // Replacing in place keeps the position. Indexes held by callers stay right, and so
            // does the order, which operator== compares.
            held = std::move(copy);
            return;
        }
    }
    m_RenderDescs.push_back(std::move(copy));
}

// Later descriptions move down one position, so indexes past the removed one change. Pointers to
// the removed description are dead. False when the type is not held.
bool CEntityDesc::RemoveRenderDesc(int type)
{
    auto it = std::find_if(m_RenderDescs.begin(), m_RenderDescs.end(),
                           [type](const auto& desc) { return desc->GetType() == type; });
    if (it == m_RenderDescs.end())
        return false;
    m_RenderDescs.erase(it);
    return true;
}

// Appends a description as CSymbolDesc::Create makes it, without switching it off as
// AddDynamicRenderingDescriptors does. A type already held keeps its settings.
void CEntityDesc::AddRendererSupport(int type)
{
    if (!GetRenderDesc(static_cast<mpRenderType>(type)))
        m_RenderDescs.push_back(CSymbolDesc::Create(type));
}

// Only switches a description that exists; it does not create one. False means the type is not
// held and nothing changed, so AddRendererSupport has to come first.
bool CEntityDesc::EnableRendering(int type, bool enable)
{
    CSymbolDesc* desc = GetRenderDesc(static_cast<mpRenderType>(type));
    if (!desc)
        return false;
    desc->Enable(enable);
    return true;
}

const CEntitySymDesc* CEntityDesc::GetDefaultSymbol() const
{
    // The cast passes a null pointer through, so a missing default rendering and one of an
    // unexpected class both end as null. The symbol belongs to the render description and goes
    // with it.
    const auto* render = dynamic_cast<const CRenderDefault*>(GetRenderDesc(mpRenderDefault));
    return render ? render->GetDefaultSymbol() : nullptr;
}

CEntitySymDesc* CEntityDesc::GetDefaultSymbol()
{
    auto* render = dynamic_cast<CRenderDefault*>(GetRenderDesc(mpRenderDefault));
    return render ? render->GetDefaultSymbol() : nullptr;
}

const CRenderPostedImage* CEntityDesc::GetPostedImageRenderDesc() const
{
    // Null when the type has no posted image rendering; the caller does not own the result.
    return dynamic_cast<const CRenderPostedImage*>(GetRenderDesc(mpRenderPostedImage));
}

CRenderPostedImage* CEntityDesc::GetPostedImageRenderDesc()
{
    return dynamic_cast<CRenderPostedImage*>(GetRenderDesc(mpRenderPostedImage));
}

// --- Comparison and changes ------------------------------------------------

CString CEntityDesc::ChangesRequireGeometryUpdate(const CEntityDesc& newDesc) const
{
    // Render descriptions whose settings place or size the drawn shape (posted images, texts)
    // change the stored outline when they change.
    CString lines;
    // Pairs descriptions by type, not by position, and returns one line per differing setting; an
    // empty text means the stored outlines can stay. A rendering present on only one side is not
    // reported.
    for (const auto& desc : m_RenderDescs) {
        const CSymbolDesc* other = newDesc.GetRenderDesc(static_cast<mpRenderType>(desc->GetType()));
        if (!other)
            continue;
        for (const char* key : {"PostingLocation", "Offset", "Width", "SizeUnits"}) {
            if (desc->GetSetting(key) != other->GetSetting(key)) {
                // The line starts with the rendering's name when it has one: a changed width on
                // one named "Logo" gives "Logo Width", on an unnamed one just "Width".
                lines += desc->GetName().IsEmpty() ? CString(key) : desc->GetName() + " " + key;
                lines += "\n";
            }
        }
    }
    return lines;
}

// Compares what the record keeps. The entity flag, the visible switch and the custom colors
// setting are neither stored nor compared, so descriptions differing only in those are equal.
bool CEntityDesc::operator==(const CEntityDesc& other) const
{
    // Two missing tables are equal and one missing table is a difference. Two present tables are
    // compared by content, since after copying the pointers always differ.
    auto sameTable = [](const std::unique_ptr<CTableDesc>& a, const std::unique_ptr<CTableDesc>& b) {
        return (!a && !b) || (a && b && *a == *b);
    };
    if (m_TypeKey != other.m_TypeKey || m_strName != other.m_strName || m_strDescription != other.m_strDescription ||
        m_nGeometry != other.m_nGeometry || m_nZType != other.m_nZType || m_ZNames != other.m_ZNames ||
        m_dwTraits != other.m_dwTraits || !sameTable(m_pObjectTable, other.m_pObjectTable) ||
        !sameTable(m_pNodeTable, other.m_pNodeTable) || m_Vis != other.m_Vis || m_bMapTip != other.m_bMapTip ||
        m_bSearch != other.m_bSearch || m_bDrawBehind != other.m_bDrawBehind ||
        m_bHasMeasure != other.m_bHasMeasure || m_strMeasureField != other.m_strMeasureField ||
        m_RenderDescs.size() != other.m_RenderDescs.size())
        return false;
    // The negations turn the pointers into truth values, so the first test catches a connection on
    // one side only. The dereferences after it then run only when both exist.
    if (!m_pSDEConnectionInfo != !other.m_pSDEConnectionInfo ||
        (m_pSDEConnectionInfo && (*m_pSDEConnectionInfo != *other.m_pSDEConnectionInfo ||
                                  m_pSDEConnectionInfo->GetVersion() != other.m_pSDEConnectionInfo->GetVersion())))
        return false;
    // Order counts: the same renderings in another sequence are unequal. The size test above must
    // come first, as this form of std::equal reads as many elements from the second list as the
    // first one has.
    return std::equal(m_RenderDescs.begin(), m_RenderDescs.end(), other.m_RenderDescs.begin(),
                      [](const auto& a, const auto& b) { return a->IsEqual(*b); });
}

// --- Geometry --------------------------------------------------------------

bool CEntityDesc::IsPolygonGeometry(int geometry)
{
    // Geometries treated as covering an area, texts and images included. This is wider than the
    // polygon test in GeometryCanTransform, which accepts mpPolygon alone.
    return geometry == mpPolygon || geometry == mpText || geometry == mpRectangle || geometry == mpImage ||
           geometry == mpSolid3D;
}

bool CEntityDesc::IsLineGeometry(int geometry)
{
    return geometry == mpLine || geometry == mpLineSet || geometry == mpLineMarker;
}

namespace {

// The shorter side of extents; 0 when they are not set or enclose no area.
double ShorterSide(const CTExtents& extents)
{
    double top = 0, bottom = 0, right = 0, left = 0;
    if (!extents.isInitialized() || !extents.getExtents(top, bottom, right, left))
        return 0.0;
    // Absolute differences make the direction of the axes irrelevant.
    const double side = std::min(std::fabs(top - bottom), std::fabs(right - left));
    // The comparison is false for NaN as well, so NaN, infinite and zero sides all become 0, the
    // one value callers test for failure.
    return side > 0.0 && std::isfinite(side) ? side : 0.0;
}

} // namespace

// Gives each render description, enabled or not, a default size of one hundredth of the shorter
// side, in the units of the extents. Extents of 2000 by 500 give 5. False, with nothing changed,
// when the extents enclose no area.
bool CEntityDesc::CalculateDefaultSizes(const char* /*projectPath*/, const CTExtents& extents)
{
    const double side = ShorterSide(extents);
    if (side == 0.0)
        return false;
    const int units = extents.getCoordSys().getUnitsType();
    for (const auto& render : m_RenderDescs)
        render->SetDefaultSize(side / 100.0, units);
    return true;
}

// Returns 0 on success and 1 on failure, the reverse of the bool from CalculateDefaultSizes. On
// failure none of the output arguments is written.
int CEntityDesc::GetDefaultSizeParameters(const char* /*projectPath*/, const CTExtents& extents, CMapScale& scale,
                                          int& symbolUnits, double& symbolSize, double& mapSize,
                                          double& textHeight, int& mapUnits)
{
    const double side = ShorterSide(extents);
    if (side == 0.0)
        return 1;
    const mpMapSizeUnits units = extents.getCoordSys().getUnitsType();
    scale.SetMapUnits(units);  // refused, and left as it was, for units that are no map length
    symbolUnits = units;
    mapUnits = units;
    // The three sizes are fixed fractions of the shorter side: for 2000 by 500 the symbol size is
    // 5, the map size 25 and the text height 2.5. The symbol fraction equals the one in
    // CalculateDefaultSizes, so the two must be changed together.
    symbolSize = side / 100.0;
    mapSize = side / 20.0;
    textHeight = side / 200.0;
    return 0;
}

// Anything may become a point, and a geometry may stay what it is. Otherwise both ends must be a
// line kind or a polygon: line set to polygon is allowed, while point to line and text to polygon
// are not.
bool CEntityDesc::GeometryCanTransform(int from, int to)
{
    if (from == to || to == mpPoint)
        return true;
    const bool fromShape = IsLineGeometry(from) || from == mpPolygon;
    const bool toShape = IsLineGeometry(to) || to == mpPolygon;
    return fromShape && toShape;
}

CString MpGeometryTypeAsString(int geometry)
{
    switch (geometry) {
    case mpPoint: return "Point";
    case mpLine: return "Line";
    case mpPolygon: return "Polygon";
    case mpLineSet: return "Line Set";
    case mpLineMarker: return "Marked Line";
    case mpText: return "Text";
    case mpRectangle: return "Rectangle";
    case mpImage: return "Image";
    case mpSolid3D: return "3D Object";
    default: return "Unknown";
    }
}

// ---------------------------------------------------------------------------
// Record: version byte (1); type key (32-bit); name; description; geometry and Z type
// (32-bit); count and (kind 32-bit, name) of the Z names; traits (32-bit); object table flag
// (byte) and table record; node table flag and record; count and records of the render
// descriptions; visibility conditions; map-tip and search switches (32-bit); draw-behind and
// measure flags (bytes); measure field name.
// ---------------------------------------------------------------------------

void CEntityDesc::Serialize(CArchive& ar)
{
    using namespace entivel_detail;
    // Version 2 adds the ArcSDE connection settings; descriptions without them keep writing
    // version 1, which every reader takes.
    const BYTE version = SerializeVersion(ar, ar.IsStoring() && !m_pSDEConnectionInfo ? 1 : 2);
    // The writing half. The reading half below must take the same values in the same order and
    // widths, as the record carries no field names to recover by.
    if (ar.IsStoring()) {
        ar << m_TypeKey << m_strName << m_strDescription << static_cast<LONG>(m_nGeometry)
           << static_cast<LONG>(m_nZType);
        ar.WriteCount(m_ZNames.size());
        for (const auto& [kind, name] : m_ZNames)
            ar << static_cast<LONG>(kind) << name;
        ar << m_dwTraits;
        for (CTableDesc* table : {m_pObjectTable.get(), m_pNodeTable.get()}) {
            // The flag is written even for a missing table, which lets the reader tell which of
            // the two is present.
            ar << (table != nullptr);
            if (table)
                table->Serialize(ar);
        }
        ar.WriteCount(m_RenderDescs.size());
        for (const auto& render : m_RenderDescs)
            render->Serialize(ar);
        m_Vis.Serialize(ar);
        // The two BOOL switches go out as 32-bit values and the two bool flags as bytes, so they
        // are read back by different means.
        ar << static_cast<LONG>(m_bMapTip) << static_cast<LONG>(m_bSearch) << m_bDrawBehind << m_bHasMeasure;
        ar << m_strMeasureField;
        if (m_pSDEConnectionInfo) {
            // The password is never written: it lives in memory only, and connections made
            // from stored settings ask for it (once per connection and process).
            const CSDEConnectionInfo& sde = *m_pSDEConnectionInfo;
            ar << sde.GetServer() << sde.GetInstance() << sde.GetDatabase() << sde.GetUser() << sde.GetVersion();
        }
        return;
    }

    // Read into a fresh description so that a damaged record leaves this one as it was.
    CEntityDesc read;
    // Read through LONG variables because the record fixes these at 32 bits whatever the members'
    // own types are.
    LONG geometry = 0, zType = 0;
    ar >> read.m_TypeKey >> read.m_strName >> read.m_strDescription >> geometry >> zType;
    read.m_nGeometry = geometry;
    read.m_nZType = zType;
    // The count is read once, in the loop's initializer, directly before its entries. If a kind
    // occurs twice, the later name replaces the earlier.
    for (DWORD_PTR i = 0, n = ReadCheckedCount(ar); i < n; ++i) {
        LONG kind = 0;
        CString name;
        ar >> kind >> name;
        read.m_ZNames[kind] = name;
    }
    ar >> read.m_dwTraits;
    for (std::unique_ptr<CTableDesc>* table : {&read.m_pObjectTable, &read.m_pNodeTable}) {
        if (ReadFlag(ar)) {
            *table = std::make_unique<CTableDesc>();
            (*table)->Serialize(ar);
        }
    }
    for (DWORD_PTR i = 0, n = ReadCheckedCount(ar); i < n; ++i)
        read.m_RenderDescs.emplace_back(CSymbolDesc::Load(ar));
    read.m_Vis.Serialize(ar);
    LONG mapTip = 0, search = 0;
    ar >> mapTip >> search;
    // Any non-zero value becomes TRUE, so that operator==, which compares the numbers, sees two
    // switched-on descriptions as equal.
    read.m_bMapTip = mapTip ? TRUE : FALSE;
    read.m_bSearch = search ? TRUE : FALSE;
    read.m_bDrawBehind = ReadFlag(ar);
    read.m_bHasMeasure = ReadFlag(ar);
    ar >> read.m_strMeasureField;
    // A version 1 record ends before this point and leaves the connection settings null. Version 2
    // always carries them, and the password stays as a new settings object has it.
    if (version >= 2) {
        CString server, instance, database, user, sdeVersion;
        ar >> server >> instance >> database >> user >> sdeVersion;
        read.m_pSDEConnectionInfo = std::make_unique<CSDEConnectionInfo>();
        read.m_pSDEConnectionInfo->SetServer(server);
        read.m_pSDEConnectionInfo->SetInstance(instance);
        read.m_pSDEConnectionInfo->SetDatabase(database);
        read.m_pSDEConnectionInfo->SetUser(user);
        read.m_pSDEConnectionInfo->SetVersion(sdeVersion);
    }
    *this = std::move(read);
}

// Returns a new description that the caller owns. The smart pointer holds it while reading, so an
// exception from a damaged record frees it.
CEntityDesc* CEntityDesc::Load(CArchive& ar)
{
    auto desc = std::make_unique<CEntityDesc>();
    desc->Serialize(ar);
    return desc.release();
}
