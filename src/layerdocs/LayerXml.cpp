/*
 * Writes a companion XML document next to a layer file, holding a current entry followed by a
 * history of earlier ones. WriteLayerXmlCompanion drives it: OpenLayerXml loads or starts the
 * document and hands out a new entry, CLayerAttributes::SerializeXML fills an element under that
 * entry, and the document is then saved to the path OpenLayerXml reported. Elements are created
 * through InsertXmlElementBefore, which escapes their text and returns a reference the caller must
 * release. UnescapeXmlText is the inverse for text read back.
 */
#include "layerdocs/LayerXml.h"

#include "layerdocs/LayerAttributes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OleVariant.h"
#include "platform/components/XMLDOM.h"
#include "platform/components/XMLDOMPugi.h"
#include "siblings/cobrant/TCoordSys.h"

#include <cstdio>
#include <ctime>
#include <string>

#include <sys/stat.h>

namespace {

std::u16string Wide(const char* text)
{
    return Utf8ToUtf16(text ? text : "");
}

// False for a null node, a non-element, or a null or empty name, so a caller can pass on the
// result of a step that found nothing. Case is ignored, although XML names are case-sensitive.
bool SameNameNoCase(IXMLDOMNode* node, const char* name)
{
    if (!node || !name || !*name)
        return false;
    DOMNodeType type = NODE_INVALID;
    if (FAILED(node->get_nodeType(&type)) || type != NODE_ELEMENT)
        return false;
    _bstr_t nodeName;
    if (FAILED(node->get_nodeName(nodeName.GetAddress())))
        return false;
    return CString(static_cast<const char*>(nodeName)).CompareNoCase(name) == 0;
}

/// Step 7: a root with a new entry and an empty history. Hands out the entry.
bool NewContents(IXMLDOMDocument* document, const char* rootName, const char* entryName, IXMLDOMNode** entry)
{
    // The false argument makes each smart pointer take over the reference AddXmlElement returned
    // instead of adding another. With a null parent the first element becomes the document's root.
    _com_ptr_t<IXMLDOMNode> root(AddXmlElement(document, nullptr, Wide(rootName).c_str(), nullptr), false);
    _com_ptr_t<IXMLDOMNode> created(AddXmlElement(document, root, Wide(entryName).c_str(), nullptr), false);
    // Created even though it is empty: OpenLayerXml looks for this element right after the entry
    // when it decides whether an existing file can be continued.
    _com_ptr_t<IXMLDOMNode> history(AddXmlElement(document, root, u"History", nullptr), false);
    *entry = created.Detach();
    return true;
}

// The search resumes behind the inserted text, so a replacement that contains the pattern, as
// "&amp;" contains "&", is not replaced again. An empty pattern would never finish.
void ReplaceAll(std::u16string& text, std::u16string_view from, std::u16string_view to)
{
    for (size_t at = text.find(from); at != std::u16string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Local time, with every field after the year padded to two digits. A time that cannot be
// converted gives an empty string, and its element is then written without text.
CString FormatLocal(const CTime& time)
{
    struct tm parts{};
    if (!time.GetLocalTm(&parts))
        return CString();
    char buffer[128];
    const size_t length = std::strftime(buffer, sizeof buffer, "%Y\\%m\\%d-%H:%M:%S", &parts);
    return CString(std::string(buffer, length));
}

/// Adds an element with text under parent and lets it go.
void AddText(IXMLDOMDocument* document, IXMLDOMNode* parent, const char16_t* name, const CString& text)
{
    const std::u16string wide = Wide(text);
    if (IXMLDOMNode* node = AddXmlElement(document, parent, name, wide.c_str()))
        node->Release();
}

CString Unsigned(unsigned value)
{
    CString text;
    text.Format("%u", value);
    return text;
}

// %g keeps six significant digits and may switch to an exponent: 1234567.8 becomes "1.23457e+06".
CString Number(double value)
{
    CString text;
    text.Format("%g", value);
    return text;
}

} // namespace

// The caller owns the returned BSTR; null input gives an empty one. The ampersand has to go first:
// "a<b" becomes "a&lt;b", and a later ampersand pass would turn that into "a&amp;lt;b".
BSTR EscapeXmlText(const OLECHAR* text)
{
    std::u16string escaped(text ? text : u"");
    ReplaceAll(escaped, u"&", u"&amp;");
    ReplaceAll(escaped, u"<", u"&lt;");
    ReplaceAll(escaped, u">", u"&gt;");
    ReplaceAll(escaped, u"\t", u"&#09;");
    ReplaceAll(escaped, u"\n", u"&#10;");
    ReplaceAll(escaped, u"\r", u"&#15;");
    return SysAllocStringLen(escaped.data(), static_cast<UINT>(escaped.size()));
}

// Undoes the replacements in reverse order, with the ampersand last. That way "&amp;lt;" ends as
// the literal text "&lt;" and is not decoded a second time into "<".
CString UnescapeXmlText(const CString& text)
{
    CString plain = text;
    plain.Replace("&#15;", "\r");
    plain.Replace("&#10;", "\n");
    plain.Replace("&#09;", "\t");
    plain.Replace("&gt;", ">");
    plain.Replace("&lt;", "<");
    plain.Replace("&amp;", "&");
    return plain;
}

// Returns the new element with one reference that the caller must release, or null when it could
// not be created or inserted. A null parent means the document itself; a null reference node means
// append.
IXMLDOMNode* InsertXmlElementBefore(IXMLDOMDocument* document, IXMLDOMNode* parent, IXMLDOMNode* reference,
    const OLECHAR* name, const OLECHAR* text)
{
    if (!document || !name)
        return nullptr;
    _com_ptr_t<IXMLDOMNode> created;
    BSTR tag = SysAllocString(name);
    const HRESULT hr = document->createNode(COleVariant(static_cast<long>(NODE_ELEMENT)), tag, nullptr, &created);
    SysFreeString(tag);
    if (FAILED(hr) || !created)
        return nullptr;
    IXMLDOMNode* target = parent ? parent : static_cast<IXMLDOMNode*>(document);
    // Left empty when there is no reference node, which insertBefore takes as a request to append
    // at the end.
    COleVariant before;
    if (reference)
        before = COleVariant(static_cast<IDispatch*>(reference));
    _com_ptr_t<IXMLDOMNode> inserted;
    if (FAILED(target->insertBefore(created, before, &inserted)))
        return nullptr;
    // Null and empty text are treated alike: the element stays without a text child.
    if (text && *text) {
        BSTR escaped = EscapeXmlText(text);
        created->put_text(escaped);
        SysFreeString(escaped);
    }
    return created.Detach();
}

IXMLDOMNode* AddXmlElement(IXMLDOMDocument* document, IXMLDOMNode* parent, const OLECHAR* name, const OLECHAR* text)
{
    return InsertXmlElementBefore(document, parent, nullptr, name, text);
}

// The document and entry pointers must be valid, while destination may be null but otherwise has
// to be an initialised VARIANT, since it is cleared first. A history size of zero or less skips
// the file entirely: a fresh document is built and destination stays empty.
bool OpenLayerXml(const char* layerFile, const char* rootName, const char* entryName, int historySize,
    VARIANT* destination, IXMLDOMDocument** document, IXMLDOMNode** entry)
{
    if (destination)
        VariantClear(destination);
    *document = nullptr;
    *entry = nullptr;
    RegisterXMLDOM();
    _com_ptr_t<IXMLDOMDocument> doc;
    if (FAILED(doc.CreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER)) || !doc)
        return false;

    if (historySize > 0) {
        // The suffix is appended, not substituted, so "a.lyr" gives "a.lyr.xml".
        const CString path = CString(layerFile ? layerFile : "") + ".xml";
        if (destination) {
            destination->vt = VT_BSTR;
            destination->bstrVal = TextToBSTR(path.GetString());
        }
        struct stat status{};
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // Both results of load are tested because a parse failure can come back as S_FALSE, which
        // SUCCEEDED accepts; the flag tells the difference.
        if (::stat(path, &status) == 0 && SUCCEEDED(doc->load(COleVariant(path), &loaded)) && loaded == VARIANT_TRUE) {
            // The shape: root, then the current entry as its first child, then "History".
            _com_ptr_t<IXMLDOMNode> root, current, history;
            doc->get_firstChild(&root);
            // Each check feeds the next: a mismatch leaves the following pointer null,
            // SameNameNoCase then returns false, and the file falls through to the branch for
            // another shape.
            if (SameNameNoCase(root, rootName))
                root->get_firstChild(&current);
            if (SameNameNoCase(current, entryName))
                current->get_nextSibling(&history);
            if (SameNameNoCase(history, "History")) {
                _com_ptr_t<IXMLDOMNode> removed, first, moved;
                // The old entry becomes the first child of the history, so the history runs from
                // newest to oldest. The smart pointer keeps the node alive between removal and
                // reinsertion.
                root->removeChild(current, &removed);
                history->get_firstChild(&first);
                history->insertBefore(current, first ? COleVariant(static_cast<IDispatch*>(first)) : COleVariant(),
                    &moved);
                _com_ptr_t<IXMLDOMNode> created(
                    InsertXmlElementBefore(doc, root, history, Wide(entryName).c_str(), nullptr), false);
                // Keep as many earlier entries as the history size says.
                _com_ptr_t<IXMLDOMNodeList> entries;
                history->get_childNodes(&entries);
                // Indexes start at 0, so item historySize is the first one too many. With a size
                // of 3 and four entries, item 3, the oldest, goes. The same index is asked for
                // again because the list follows each removal; past the end get_item does not
                // return S_OK.
                for (;;) {
                    _com_ptr_t<IXMLDOMNode> surplus, gone;
                    if (!entries || entries->get_item(historySize, &surplus) != S_OK || !surplus)
                        break;
                    if (FAILED(history->removeChild(surplus, &gone)))
                        break;
                }
                *entry = created.Detach();
                *document = doc.Detach();
                return *entry != nullptr;
            }
            // Another shape: its contents are dropped and the file will be overwritten.
            doc.Release();
            if (FAILED(doc.CreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER)) || !doc)
                return false;
        } else {
            // Missing or unreadable: a failed load leaves the document empty.
            doc.Release();
            if (FAILED(doc.CreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER)) || !doc)
                return false;
        }
    }
    NewContents(doc, rootName, entryName, entry);
    *document = doc.Detach();
    return true;
}

// Does nothing further when no document can be opened. The references to the entry and the
// document belong to this function and are released here.
void WriteLayerXmlCompanion(const CString& layerFile, CLayerAttributes& record)
{
    COleVariant destination;
    IXMLDOMDocument* document = nullptr;
    IXMLDOMNode* entry = nullptr;
    if (!OpenLayerXml(layerFile, kLayerXmlRoot, kLayerXmlEntry, kLayerXmlHistorySize, &destination, &document, &entry))
        return;
    if (IXMLDOMNode* attributes = AddXmlElement(document, entry, u"Attributes", nullptr)) {
        record.SerializeXML(document, attributes, true);
        attributes->Release();
    }
    if (entry)
        entry->Release();
    // The destination holds a path just when the history size is positive; otherwise nothing is
    // saved.
    if (destination.vt == VT_BSTR)
        document->save(destination); // a failed save leaves the old file; nothing to report
    document->Release();
}

// --- The attribute record's elements ----------------------------------------------------------

void CLayerAttributes::SerializeXML(IXMLDOMDocument* document, IXMLDOMNode* parent, bool storing)
{
    if (!document || !parent)
        return;
    if (!storing) {
        // Nothing is taken back from the companion: it is a record for people and tools.
        return;
    }
    CString release;
    WORD build = 0;
    GetModuleVersionString(release, build);

    // This is the schema number of the record; the program's own release and build follow under
    // ReleaseNumber and BuildNumber.
    AddText(document, parent, u"Version", Unsigned(kSchema));
    // Packs two 16-bit values into one number, status in the upper half and type id in the lower:
    // status 2 with type 5 gives 2 * 65536 + 5 = 131077. Higher bits of either are dropped.
    AddText(document, parent, u"LayerType",
        Unsigned(((m_dwLiveLayerStatus & 0xFFFF) << 16) | (m_dwLayerTypeId & 0xFFFF)));
    // The element is written even without a coordinate system and is then empty. Otherwise the
    // coordinate system writes straight into the pugi node behind the DOM element, bypassing
    // AddText and its escaping.
    if (IXMLDOMNode* coordSys = AddXmlElement(document, parent, u"CoordinateSystem", nullptr)) {
        if (m_pCoordSys) {
            pugi::xml_node node = XmlDomPugiNode(coordSys);
            if (node)
                m_pCoordSys->SerializeXML(XmlDomPugiDocument(document), node, true);
        }
        coordSys->Release();
    }
    if (IXMLDOMNode* box = AddXmlElement(document, parent, u"Box", nullptr)) {
        AddText(document, box, u"MinX", Number(m_MinPt.x));
        AddText(document, box, u"MaxX", Number(m_MaxPt.x));
        AddText(document, box, u"MinY", Number(m_MinPt.y));
        AddText(document, box, u"MaxY", Number(m_MaxPt.y));
        AddText(document, box, u"MinZ", Number(m_MinPt.z));
        AddText(document, box, u"MaxZ", Number(m_MaxPt.z));
        box->Release();
    }
    AddText(document, parent, u"Description", m_strDescription);
    // Describes for readers the layout FormatLocal produces, so the two have to change together.
    AddText(document, parent, u"DateTimeFormat", "Year\\Month\\Day-Hour(24):Minute:Second");
    AddText(document, parent, u"CreatedBy", m_strCreatedBy);
    AddText(document, parent, u"CreatedOn", FormatLocal(m_Created));
    AddText(document, parent, u"ModifiedBy", m_strModifiedBy);
    AddText(document, parent, u"ModifiedOn", FormatLocal(m_Modified));
    AddText(document, parent, u"ReleaseNumber", release);
    AddText(document, parent, u"BuildNumber", Unsigned(build));
    AddText(document, parent, u"IsMPS97", m_bMigrated ? "True" : "False");
}
