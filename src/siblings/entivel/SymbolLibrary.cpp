/*
 * Keeps an ordered list of keyed point symbols and moves it between memory, a binary archive and
 * an XML file. Both ways of reading fill a temporary library and move it over this one after the
 * last step, so a failed read leaves the old contents in place. ReadSymbol and WriteSymbol are the
 * two halves of the XML format and must agree on element and attribute names. The default symbol
 * is held as an index into the list, so whatever reorders or empties the list must also adjust
 * that index.
 */
#include "siblings/entivel/SymbolLibrary.h"

#include "siblings/entivel/EntivelArchive.h"
#include "siblings/entivel/EntivelFiles.h"

#include <pugixml.hpp>

#include <sstream>

using namespace entivel_detail;

// --- CLibraryEntry ----------------------------------------------------------------

void CLibraryEntry::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar << m_strKey << m_strLegend << static_cast<LONG>(m_nCount);
        // Store accepts null and writes a marker for it, so an entry without a symbol still has a
        // complete record.
        CPtSymDesc::Store(ar, m_pSymbol.get());
        return;
    }
    ar >> m_strKey >> m_strLegend;
    SerializeInt(ar, m_nCount);
    // Load hands over a raw owning pointer, or null. It goes straight into a unique_ptr, which
    // then passes ownership to the entry.
    m_pSymbol = CClonePtr<CPtSymDesc>(std::unique_ptr<CPtSymDesc>(CPtSymDesc::Load(ar)));
}

// --- CSymbolLibrary ---------------------------------------------------------------

const CLibraryEntry* CSymbolLibrary::GetFirstEntry(int& pos) const
{
    pos = 0;
    return GetNextEntry(pos);
}

const CLibraryEntry* CSymbolLibrary::GetNextEntry(int& pos) const
{
    // pos is the index of the entry to return next. With two entries the calls return entry 0,
    // entry 1 and then null; pos stays at 2, so further calls keep returning null.
    if (pos < 0 || pos >= GetEntryCount())
        return nullptr;
    // The pointer leads into the vector, so AddEntry, RemoveAll or a load can invalidate it.
    return &m_Entries[static_cast<size_t>(pos++)];
}

const CLibraryEntry* CSymbolLibrary::Find(const char* key) const
{
    // The scan runs in list order and the first match wins. A null key is treated as an empty one.
    for (const CLibraryEntry& entry : m_Entries)
        if (entry.GetKeyValue().CompareNoCase(key ? key : "") == 0)
            return &entry;
    return nullptr;
}

void CSymbolLibrary::AddEntry(const CLibraryEntry& entry)
{
    m_Entries.push_back(entry);
    // The number is set on the stored copy, after the push: the third entry gets 3 - 1 = 2. The
    // caller's entry keeps its own count, and keys are not compared with those already present.
    m_Entries.back().SetCount(GetEntryCount() - 1);
}

const CLibraryEntry* CSymbolLibrary::GetDefaultSymbol() const
{
    // Besides -1 for no default, this also turns an index beyond the list into no default, which
    // matters because Serialize takes the index from the archive as it is.
    if (m_nDefault < 0 || m_nDefault >= GetEntryCount())
        return nullptr;
    return &m_Entries[static_cast<size_t>(m_nDefault)];
}

bool CSymbolLibrary::SetDefaultSymbol(const char* key)
{
    // Cleared before the search, so an unknown key removes the earlier default instead of keeping
    // it.
    m_nDefault = -1;
    for (size_t i = 0; i < m_Entries.size(); ++i)
        if (m_Entries[i].GetKeyValue().CompareNoCase(key ? key : "") == 0) {
            m_nDefault = static_cast<int>(i);
            return true;
        }
    return false;
}

void CSymbolLibrary::RemoveAll()
{
    m_Entries.clear();
    // A leftover index of 0 would silently make the next added entry the default. Name, subject
    // and type are kept.
    m_nDefault = -1;
}

void CSymbolLibrary::Serialize(CArchive& ar)
{
    SerializeVersion(ar, 1);
    if (ar.IsStoring()) {
        ar << static_cast<LONG>(m_nSubject) << static_cast<LONG>(m_nType) << m_strName;
        // The count precedes the entries because the reader sizes its vector from it before
        // reading the first one.
        ar.WriteCount(m_Entries.size());
        for (CLibraryEntry& entry : const_cast<std::vector<CLibraryEntry>&>(m_Entries))
            entry.Serialize(ar);
        ar << static_cast<LONG>(m_nDefault);
        return;
    }
    // An archive exception below leaves this object untouched, since only the temporary has been
    // changed by then.
    CSymbolLibrary read;
    SerializeInt(ar, read.m_nSubject);
    SerializeInt(ar, read.m_nType);
    ar >> read.m_strName;
    // Creates empty entries that are then filled in place. Their ordinals come from the records
    // and are not renumbered.
    read.m_Entries.resize(ReadCheckedCount(ar));
    for (CLibraryEntry& entry : read.m_Entries)
        entry.Serialize(ar);
    SerializeInt(ar, read.m_nDefault);
    *this = std::move(read);
}

// --- Library files ------------------------------------------------------------------

namespace {

// A library name names a file in the symbol folder: no folders, no "." or "..".
bool IsPlainFileName(const char* name)
{
    // A null name becomes an empty text and is refused like one. FindOneOf returns a negative
    // value when neither slash occurs, so "wells" passes and "a/wells" does not.
    const CString text(name ? name : "");
    return !text.IsEmpty() && text != "." && text != ".." && text.FindOneOf("/\\") < 0;
}

CString LibraryPath(const char* folder, const char* name)
{
    // A separator is added only where the folder lacks one: "sym" and "oil" give "sym/oil.wlb",
    // while an empty folder gives just "oil.wlb". Callers check the name with IsPlainFileName
    // first.
    CString path(folder ? folder : "");
    if (!path.IsEmpty() && path.Right(1) != "/" && path.Right(1) != "\\")
        path += "/";
    return path + name + ".wlb";
}

void ReadShared(pugi::xml_node node, CPtSymDesc& symbol)
{
    // The symbol's present value serves as the fallback, so a missing attribute keeps the
    // constructor's default, for example a size of 10.
    symbol.SetSize(node.attribute("size").as_double(symbol.GetSize()));
    symbol.SetSizeUnits(node.attribute("units").as_int(symbol.GetSizeUnits()));
    symbol.SetPlacement(node.attribute("placement").as_int(symbol.GetPlacement()));
}

// The symbol of an <Entry>; null for an entry without one. Unknown elements make the file bad.
bool ReadSymbol(pugi::xml_node entry, std::unique_ptr<CPtSymDesc>& symbol)
{
    // The first child element decides the result, as each branch below ends the loop; text and
    // comments before it are skipped.
    for (pugi::xml_node node : entry.children()) {
        if (node.type() != pugi::node_element)
            continue;
        const std::string kind = node.name();
        if (kind == "Metafile") {
            auto wmf = std::make_unique<CWMFSymDesc>();
            wmf->SetFileName(node.attribute("file").as_string());
            wmf->SetDoReplaceColor(node.attribute("replaceColor").as_bool());
            // Colours are plain COLORREF numbers with red in the lowest byte, so "255" is pure
            // red. A missing attribute gives 0, black.
            wmf->SetReplacementColor(node.attribute("color").as_uint());
            wmf->SetDoReplaceWidths(node.attribute("replaceWidths").as_bool());
            wmf->SetReplacementWidth(node.attribute("width").as_int(1));
            symbol = std::move(wmf);
        } else if (kind == "Picture") {
            auto pic = std::make_unique<CPicSymDesc>();
            pic->SetFileName(node.attribute("file").as_string());
            symbol = std::move(pic);
        } else if (kind == "Marker") {
            auto marker = std::make_unique<CMarkerDesc>(node.attribute("style").as_int());
            // The format carries only the outline's colour, so style and weight are fixed here.
            // The setter is given the address of a local and must copy it.
            const CLineDesc outline(mpLineSolid, node.attribute("color").as_uint(), 1);
            marker->SetLineDesc(&outline);
            // Presence matters, not the value: fill="0" gives a black body, no attribute gives no
            // fill.
            if (pugi::xml_attribute fill = node.attribute("fill")) {
                const CFillDesc body(mpFillSolid, fill.as_uint());
                marker->SetFillDesc(&body);
            }
            symbol = std::move(marker);
        } else if (kind == "TrueType") {
            auto ttf = std::make_unique<CTTFSymDesc>();
            ttf->SetFaceName(node.attribute("face").as_string("Arial"));
            ttf->SetCharIndex(node.attribute("char").as_int());
            ttf->SetColor(node.attribute("color").as_uint());
            ttf->SetBold(node.attribute("bold").as_bool());
            symbol = std::move(ttf);
        } else {
            return false;
        }
        ReadShared(node, *symbol);
        return true;
    }
    symbol.reset();
    return true;
}

void WriteShared(pugi::xml_node node, const CPtSymDesc& symbol)
{
    node.append_attribute("size") = symbol.GetSize();
    node.append_attribute("units") = symbol.GetSizeUnits();
    node.append_attribute("placement") = symbol.GetPlacement();
}

void WriteSymbol(pugi::xml_node entry, const CPtSymDesc* symbol)
{
    if (!symbol)
        return;
    pugi::xml_node node;
    // CWMFSymDesc derives from CPicSymDesc, so it must be tested first. In the other order a
    // metafile would be written as a Picture and lose its replacement settings.
    if (const auto* wmf = dynamic_cast<const CWMFSymDesc*>(symbol)) {
        node = entry.append_child("Metafile");
        node.append_attribute("file") = wmf->GetFileName().GetString();
        node.append_attribute("replaceColor") = wmf->GetDoReplaceColor() ? 1 : 0;
        node.append_attribute("color") = static_cast<unsigned>(wmf->GetReplacementColor());
        node.append_attribute("replaceWidths") = wmf->GetDoReplaceWidths() ? 1 : 0;
        node.append_attribute("width") = wmf->GetReplacementWidth();
    } else if (const auto* pic = dynamic_cast<const CPicSymDesc*>(symbol)) {
        node = entry.append_child("Picture");
        node.append_attribute("file") = pic->GetFileName().GetString();
    } else if (const auto* marker = dynamic_cast<const CMarkerDesc*>(symbol)) {
        node = entry.append_child("Marker");
        node.append_attribute("style") = marker->GetStyle();
        node.append_attribute("color") = static_cast<unsigned>(marker->GetLineDesc() ? marker->GetLineDesc()->GetColor() : 0);
        if (marker->GetFillDesc())
            node.append_attribute("fill") = static_cast<unsigned>(marker->GetFillDesc()->GetForeColor());
    } else if (const auto* ttf = dynamic_cast<const CTTFSymDesc*>(symbol)) {
        node = entry.append_child("TrueType");
        node.append_attribute("face") = ttf->GetFaceName().GetString();
        node.append_attribute("char") = ttf->GetCharIndex();
        node.append_attribute("color") = static_cast<unsigned>(ttf->GetColor());
        node.append_attribute("bold") = ttf->GetBold() ? 1 : 0;
    } else {
        // The entry is then saved with key and legend alone and reads back without a symbol.
        return;  // library symbols do not nest
    }
    WriteShared(node, *symbol);
}

} // namespace

int CSymbolLibrary::LoadLibrary(const char* name, int subject, const char* folder)
{
    if (!IsPlainFileName(name))
        return LoadBadName;
    std::string text;
    if (!ReadWholeFile(LibraryPath(folder, name), text))
        return LoadNoFile;
    pugi::xml_document doc;
    if (!doc.load_buffer(text.data(), text.size()))
        return LoadBadFile;
    pugi::xml_node root = doc.child("WellSymbolLibrary");
    // A missing version attribute reads as 0 and is refused too.
    if (!root || root.attribute("version").as_int() != 1)
        return LoadBadFile;

    // The final move overwrites every member, so the current type has to be carried into the
    // temporary; the subject comes from the caller.
    CSymbolLibrary read(subject, m_nType);
    read.m_strName = name;
    for (pugi::xml_node e : root.children("Entry")) {
        std::unique_ptr<CPtSymDesc> symbol;
        const char* key = e.attribute("key").as_string();
        // Find ignores case, so "OIL" followed by "oil" makes the file bad; the second could never
        // be found by key. An empty key is refused as well.
        if (!*key || read.Find(key) || !ReadSymbol(e, symbol))
            return LoadBadFile;
        // A missing legend falls back to the key. The entry clones the symbol, and the local one
        // is freed at the end of each pass.
        read.AddEntry(CLibraryEntry(key, e.attribute("legend").as_string(key), symbol.get()));
    }
    // Checked after all entries are in, because the default is looked up by key among them. No
    // attribute means no default; one that names no entry makes the file bad.
    if (pugi::xml_attribute def = root.attribute("default"); def && !read.SetDefaultSymbol(def.as_string()))
        return LoadBadFile;
    *this = std::move(read);
    return LoadOk;
}

bool CSymbolLibrary::SaveLibrary(const char* name, const char* folder) const
{
    if (!IsPlainFileName(name))
        return false;
    pugi::xml_document doc;
    pugi::xml_node root = doc.append_child("WellSymbolLibrary");
    root.append_attribute("version") = 1;
    // Written as a key, not an index. It is left out when there is no default, since LoadLibrary
    // would reject an empty one.
    if (const CLibraryEntry* def = GetDefaultSymbol())
        root.append_attribute("default") = def->GetKeyValue().GetString();
    for (const CLibraryEntry& entry : m_Entries) {
        pugi::xml_node e = root.append_child("Entry");
        e.append_attribute("key") = entry.GetKeyValue().GetString();
        e.append_attribute("legend") = entry.GetLegendText().GetString();
        WriteSymbol(e, entry.GetPointSymbolDesc());
    }
    // The whole document is built in memory first, so the file writer receives the finished text
    // in one call.
    std::ostringstream out;
    doc.save(out, "  ");
    const std::string text = out.str();
    return WriteFileAtomically(LibraryPath(folder, name), text.data(), text.size());
}
