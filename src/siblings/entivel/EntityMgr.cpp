/*
 * Loads the entity catalogue from an XML file and answers questions about entity types from it.
 * One process-wide catalogue is read on first use through TheCatalogue(), and the CEntityMgr
 * queries as well as CEntityDesc::GetTypeTraits go to it, so manager objects share the same data.
 * ReadCatalogue validates the file as a whole: either every entry is accepted or none is.
 * Descriptions handed out by lookup belong to the catalogue and last until it is reloaded, while
 * CopyEntityDesc gives the caller one to keep.
 */
#include "siblings/entivel/EntityMgr.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include "siblings/entivel/RenderDescs.h"

#include <pugixml.hpp>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace {

// The symbol a type draws with until a user chooses another: black outlines, no fill, and
// a small black circle on points.
void SetGeometryDefaults(CEntitySymDesc& symbol, int geometry)
{
    const CLineDesc black(mpLineSolid, 0x000000, 1);
    if (geometry == mpPoint) {
        CMarkerDesc circle(0);
        circle.SetSize(6.0);
        circle.SetSizeUnits(6);  // points
        circle.SetLineDesc(&black);
        symbol.SetCenterPtSymDesc(&circle);
        return;
    }
    // Lines and polygons share the outline; only geometries stored as polygons get a fill
    // description too, set explicitly to no fill.
    symbol.SetLineDesc(&black);
    if (CEntityDesc::IsPolygonGeometry(geometry)) {
        const CFillDesc none(mpFillNone, 0x000000);
        symbol.SetFillDesc(&none);
    }
}

CTableDesc MakeBaseObjectTable()
{
    CTableDesc table("BaseObject");
    table.AddField(CFieldDesc("UniqueId", mpFieldLong, 10, 0));
    table.AddField(CFieldDesc("TypeId", mpFieldLong, 10, 0));
    table.AddField(CFieldDesc("Override", mpFieldLong, 10, 0));
    table.AddField(CFieldDesc("CustomClr", mpFieldLong, 12, 0));
    return table;
}

constexpr const char* kCatalogueFile = "EntityCatalogue.xml";

struct TraitName
{
    const char* name;
    DWORD bit;
};

// The words accepted in an entity's traits attribute. A trait added to EntityTypeTraits needs a
// row here as well, since an unlisted word makes the whole catalogue fail to load.
constexpr TraitName kTraits[] = {
    {"closed", etClosed},
    {"corrected", etCorrected},
    {"unique", etUnique},
    {"multisheet", etMultiSheet},
    {"searchable", etSearchable},
    {"resize", etResize},
    {"fixedaspect", etFixedAspect},
    {"editablenodes", etEditableNodes},
    {"displayablenodes", etDisplayableNodes},
    {"snap", etSnapTarget},
    {"nodesfromdesc", etNodesFromDesc},
    {"notypechange", etNoTypeChange},
    {"multipart", etMultiPart},
};

// The process catalogue: read once, then only read from.
struct Catalogue
{
    std::once_flag loaded;
    std::mutex reload;
    std::vector<CEntityMgr::CatalogueEntry> entries;
    // Maps a type key to its position in entries, so the two must be rebuilt together.
    std::map<DWORD, size_t> byKey;
    CString error;
    bool ok = false;

    // After a failed read the catalogue is empty, ok is false and error holds the reason. Lookups
    // then behave as they do for unknown types, so callers need no separate failure path.
    void Load()
    {
        entries.clear();
        byKey.clear();
        error.Empty();
        CString path = CEntityMgr::GetDataDirectory() + "/" + kCatalogueFile;
        ok = CEntityMgr::ReadCatalogue(path, entries, error);
        if (!ok)
            entries.clear();
        for (size_t i = 0; i < entries.size(); ++i)
            byKey.emplace(entries[i].desc->GetTypeKey(), i);
    }
};

// The first caller pays for reading the file; concurrent first callers wait in call_once until it
// is done. A failed load also counts as done, so only ReloadCatalogue tries again.
Catalogue& TheCatalogue()
{
    static Catalogue catalogue;
    std::call_once(catalogue.loaded, [] { catalogue.Load(); });
    return catalogue;
}

// Returns a pointer into the entries vector, which a reload invalidates.
const CEntityMgr::CatalogueEntry* FindEntry(DWORD typeKey)
{
    const Catalogue& catalogue = TheCatalogue();
    auto it = catalogue.byKey.find(typeKey);
    return it == catalogue.byKey.end() ? nullptr : &catalogue.entries[it->second];
}

// Accepts "major-minor" or a lone minor number, each part at most 65535. "3-12" gives
// MakeEntityTypeKey(3, 12) and "12" gives 12. The key is left untouched on failure.
bool ParseKey(const char* text, DWORD& key)
{
    unsigned major = 0, minor = 0;
    char tail = 0;
    // The extra %c catches trailing text: "3-12x" converts three items instead of two and is
    // refused. The second pattern refuses it too, because there the dash lands in tail and makes
    // the count 2.
    if (std::sscanf(text, "%u-%u%c", &major, &minor, &tail) == 2) {
        if (major > 0xFFFF || minor > 0xFFFF)
            return false;
        key = MakeEntityTypeKey(static_cast<WORD>(major), static_cast<WORD>(minor));
        return true;
    }
    if (std::sscanf(text, "%u%c", &minor, &tail) == 1 && minor <= 0xFFFF) {
        key = minor;
        return true;
    }
    return false;
}

// Fills the caller's table field by field and stops at the first bad one with a message in error.
// The table may then be partly filled, so the caller must discard it.
bool ReadTable(const pugi::xml_node& node, CTableDesc& table, CString& error)
{
    table.SetName(node.attribute("name").as_string());
    for (pugi::xml_node f : node.children("Field")) {
        const char* name = f.attribute("name").as_string();
        const int type = f.attribute("type").as_int(-1);
        // strlen counts bytes, so a name with multibyte characters reaches the limit with fewer
        // than ten of them.
        if (!*name || std::strlen(name) > 10) {
            error.Format("field \"%s\" of table \"%s\": a column name of 1 to 10 characters is needed", name,
                         table.GetName());
            return false;
        }
        if (!CFieldDesc::IsValidType(type)) {
            error.Format("field \"%s\" of table \"%s\": unknown field type %d", name, table.GetName(), type);
            return false;
        }
        // Checked before adding, as the lookup would otherwise find the field itself.
        if (table.GetFieldIndex(name) >= 0) {
            error.Format("field \"%s\" of table \"%s\" appears twice", name, table.GetName());
            return false;
        }
        table.AddField(CFieldDesc(name, f.attribute("longName").as_string(), type, f.attribute("width").as_int(0),
                                  f.attribute("decimals").as_int(0)));
    }
    return true;
}

} // namespace

const CTableDesc CEntityMgr::m_BaseObjectTable = MakeBaseObjectTable();
const CTableDesc CEntityMgr::m_BaseNodeTable("BaseNode");

// Passing 0 only postpones the reading: the first query on any manager loads the catalogue anyway.
CEntityMgr::CEntityMgr(int load)
{
    if (load)
        TheCatalogue();
}

CString CEntityMgr::GetDataDirectory()
{
    return COVDirectoryInfo::DataDirectory(0);
}

bool CEntityMgr::IsLoaded() const
{
    return TheCatalogue().ok;
}

CString CEntityMgr::GetLoadError() const
{
    return TheCatalogue().error;
}

// Replaces the contents in place, so description pointers obtained from LookupEntityDesc or
// GetEntityDescAt must not be used after this call. If the new read fails, the earlier entries are
// gone as well. The lock keeps two reloads from running at once.
void CEntityMgr::ReloadCatalogue()
{
    Catalogue& catalogue = TheCatalogue();
    std::lock_guard lock(catalogue.reload);
    catalogue.Load();
}

CEntity* CEntityMgr::NewEntity(const CEntityDesc* desc) const
{
    if (!desc)
        return nullptr;
    return new CEntity(*desc, &m_BaseObjectTable, &m_BaseNodeTable);
}

const CEntityDesc* CEntityMgr::LookupEntityDesc(DWORD typeKey) const
{
    const CatalogueEntry* entry = FindEntry(typeKey);
    return entry ? entry->desc.get() : nullptr;
}

// Goes through CopyVirtual so that the caller can alter its description without changing the
// shared one. Null for an unknown key.
CEntityDesc* CEntityMgr::CopyEntityDesc(DWORD typeKey) const
{
    const CEntityDesc* desc = LookupEntityDesc(typeKey);
    return desc ? desc->CopyVirtual() : nullptr;
}

int CEntityMgr::GetEntityDescCount() const
{
    return static_cast<int>(TheCatalogue().entries.size());
}

const CEntityDesc* CEntityMgr::GetEntityDescAt(int index) const
{
    const Catalogue& catalogue = TheCatalogue();
    if (index < 0 || index >= static_cast<int>(catalogue.entries.size()))
        return nullptr;
    return catalogue.entries[static_cast<size_t>(index)].desc.get();
}

std::vector<CString> CEntityMgr::GetCorrectionKeyAttributes(DWORD typeKey)
{
    const CatalogueEntry* entry = FindEntry(typeKey);
    return entry ? entry->correctionKey : std::vector<CString>();
}

std::vector<std::pair<CString, CString>> CEntityMgr::GetDefaultImportMappings(DWORD typeKey)
{
    const CatalogueEntry* entry = FindEntry(typeKey);
    return entry ? entry->importMappings : std::vector<std::pair<CString, CString>>();
}

// Defined here because it needs the file-local FindEntry. An unknown key yields 0, which makes the
// tests for a set bit false but CanChangeType true, since that one tests for the absence of a bit.
DWORD CEntityDesc::GetTypeTraits(DWORD typeKey)
{
    const CEntityMgr::CatalogueEntry* entry = FindEntry(typeKey);
    return entry ? entry->desc->GetTraits() : 0;
}

// Fills entries only on success; on failure they stay as they were and error tells why. Reading
// stops at the first entity with a problem.
bool CEntityMgr::ReadCatalogue(const char* path, std::vector<CatalogueEntry>& entries, CString& error)
{
    pugi::xml_document doc;
    pugi::xml_parse_result parsed = doc.load_file(path);
    if (!parsed) {
        error.Format("Cannot read the entity catalogue \"%s\": %s (offset %d).", path, parsed.description(),
                     static_cast<int>(parsed.offset));
        return false;
    }
    pugi::xml_node root = doc.child("EntityCatalogue");
    if (!root) {
        error.Format("The file \"%s\" is not an entity catalogue.", path);
        return false;
    }

    std::vector<CatalogueEntry> read;
    std::map<DWORD, bool> seen;
    for (pugi::xml_node e : root.children("Entity")) {
        // Holds the first problem found in this entity. Later checks run only while it is empty,
        // so they cannot overwrite the original cause, and the entity is refused at one place near
        // the end of the loop.
        CString problem;
        DWORD key = 0;
        const char* keyText = e.attribute("key").as_string();
        if (!ParseKey(keyText, key)) {
            problem.Format("bad type key \"%s\"", keyText);
        } else if (seen[key]) {
            problem.Format("type key \"%s\" appears twice", keyText);
        }
        const int geometry = e.attribute("geometry").as_int(-1);
        if (problem.IsEmpty() && (geometry < mpPoint || geometry > mpSolid3D))
            problem.Format("type \"%s\": unknown geometry %d", keyText, geometry);

        // Built even when a problem is already known; it is then freed on the early return and
        // never reaches the caller.
        auto desc = std::make_unique<CEntityDesc>(key, e.attribute("name").as_string(),
                                                  e.attribute("description").as_string(), geometry);
        desc->SetZType(e.attribute("zType").as_int(mpZNone));
        desc->SetMapTipStatus(e.attribute("mapTip").as_bool(false));
        desc->SetSearchStatus(e.attribute("search").as_bool(true));
        desc->SetDrawBehind(e.attribute("drawBehind").as_bool(false));

        DWORD traits = 0;
        std::istringstream words(e.attribute("traits").as_string());
        // Words are separated by white space and their bits are combined: "closed snap" gives
        // 0x0001 | 0x0200 = 0x0201. The order of words does not matter, and a missing attribute
        // gives no traits.
        for (std::string word; problem.IsEmpty() && words >> word;) {
            bool known = false;
            for (const TraitName& t : kTraits)
                if (word == t.name) {
                    traits |= t.bit;
                    known = true;
                }
            if (!known)
                problem.Format("type \"%s\": unknown trait \"%s\"", keyText, word);
        }
        desc->SetTraits(traits);

        for (pugi::xml_node z : e.children("ZName"))
            desc->SetZName(z.attribute("kind").as_int(), z.attribute("name").as_string());
        if (pugi::xml_node m = e.child("Measure"))
            desc->SetMeasureInfo(true, m.attribute("field").as_string());
        if (pugi::xml_node t = e.child("ObjectTable"); t && problem.IsEmpty()) {
            auto table = std::make_unique<CTableDesc>();
            // Ownership passes to the description only after a successful read; otherwise the
            // unique_ptr frees the partial table.
            if (ReadTable(t, *table, problem))
                desc->SetTableDesc(table.release());
        }
        if (pugi::xml_node t = e.child("NodeTable"); t && problem.IsEmpty()) {
            auto table = std::make_unique<CTableDesc>();
            if (ReadTable(t, *table, problem))
                desc->SetNodeTableDesc(table.release());
        }
        for (pugi::xml_node r : e.children("Render")) {
            std::unique_ptr<CSymbolDesc> render = CSymbolDesc::Create(r.attribute("type").as_int(mpRenderDefault));
            // The geometry's default symbol goes in before the Setting elements are applied, so
            // that settings from the file act on top of it and are not overwritten.
            if (auto* def = dynamic_cast<CRenderDefault*>(render.get()))
                SetGeometryDefaults(*def->GetDefaultSymbol(), geometry);
            render->SetName(r.attribute("name").as_string());
            render->Enable(r.attribute("enabled").as_bool(true));
            for (pugi::xml_node s : r.children("Setting"))
                render->SetSetting(s.attribute("key").as_string(), s.attribute("value").as_string());
            // The description keeps a copy. A second Render element of the same type replaces the
            // first, so the last one in the file counts.
            desc->SetRenderDesc(*render);
        }
        CatalogueEntry entry;
        // A missing CorrectionKey element yields a null node without children, which leaves the
        // list empty. The Import loop below relies on the same behaviour.
        for (pugi::xml_node a : e.child("CorrectionKey").children("Attribute"))
            entry.correctionKey.emplace_back(a.attribute("name").as_string());
        for (pugi::xml_node m : e.child("Import").children("Map")) {
            const char* column = m.attribute("column").as_string();
            const char* attribute = m.attribute("attribute").as_string();
            if (problem.IsEmpty() && (!*column || !*attribute))
                problem.Format("type \"%s\": an import mapping needs a column and an attribute", keyText);
            entry.importMappings.emplace_back(column, attribute);
        }
        if (problem.IsEmpty() && desc->GetName().IsEmpty())
            problem.Format("type \"%s\" has no name", keyText);
        if (!problem.IsEmpty()) {
            error.Format("Entity catalogue \"%s\": %s.", path, problem);
            return false;
        }
        // Marked only once the entity is accepted; the duplicate test above merely inserts false
        // for a new key. This uniqueness is what lets Load index entries by key without losing
        // one.
        seen[key] = true;
        entry.desc = std::move(desc);
        read.push_back(std::move(entry));
    }
    // The caller's list is replaced only here, after the last entity has passed.
    entries = std::move(read);
    return true;
}
