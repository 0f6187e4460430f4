/*
 * Reads the bracketed text description of a coordinate system from a COM object, parses it into a
 * tree and builds readable descriptions from that tree. The text is fetched by late binding and
 * kept as a string; each description parses it afresh into a root on the stack, so no tree
 * outlives the call. In the tree a keyword is a node whose children are the values and keywords
 * inside its bracket, and a start index of -1 marks a plain value. The class holds its own COM
 * reference to the coordinate system.
 */
#include "earlier/WktString.h"

#include "platform/com/Bstr.h"
#include "platform/com/Variant.h"
#include "platform/mapobjects/MoDrivers.h"

#include <string>

// ---------------------------------------------------------------------------
// CParameterList, CParameter
// ---------------------------------------------------------------------------
CParameterList::~CParameterList()
{
    // The list owns its nodes. Deleting one deletes its child list in turn, so destroying a root
    // frees the whole tree.
    for (POSITION pos = GetHeadPosition(); pos;)
        delete GetNext(pos);
}

void CParameter::Initialize()
{
    m_pChildren = new CParameterList;
    m_pParent = nullptr;
    // A start of -1 means that the node has no bracket; the parser does not descend into it and
    // the listing gives it no line of its own.
    m_nStart = -1;
    m_nEnd = -1;
}

CParameter::~CParameter()
{
    delete m_pChildren;
}

CParameter* CParameter::FindParameter(const char* name)
{
    return FindParameter(name, 0);
}

// Looks at the node itself, then at all its direct children, and only then goes deeper. The order
// matters for names that occur at several levels: in
// PROJCS["p",GEOGCS["g",UNIT["Degree",1]],UNIT["Meter",1]], a search for UNIT from PROJCS finds
// the one with "Meter", although the nested one comes first in the text.
CParameter* CParameter::FindParameter(const char* name, int depth)
{
    if (m_strName == name)
        return this;
    if (!m_pChildren)
        return nullptr;
    for (POSITION pos = m_pChildren->GetHeadPosition(); pos;) {
        CParameter* child = m_pChildren->GetNext(pos);
        if (child && child->m_strName == name)
            return child;
    }
    // Parsing keeps trees shallow; the guard only bounds the recursion on hand-made ones.
    if (depth > CWktString::kMaxDepth + 1)
        return nullptr;
    for (POSITION pos = m_pChildren->GetHeadPosition(); pos;) {
        CParameter* child = m_pChildren->GetNext(pos);
        if (CParameter* found = child ? child->FindParameter(name, depth + 1) : nullptr)
            return found;
    }
    return nullptr;
}

CString CParameter::GetChildName(int position) const
{
    if (!m_pChildren || position < 0)
        return CString();
    int index = 0;
    // Keywords and plain values share one numbering, so position 0 is whatever stands first in the
    // bracket.
    for (POSITION pos = m_pChildren->GetHeadPosition(); pos; ++index) {
        const CParameter* child = m_pChildren->GetNext(pos);
        if (index == position)
            return child ? child->m_strName : CString();
    }
    return CString();
}

// ---------------------------------------------------------------------------
// CWktString: life cycle and the coordinate-system object
// ---------------------------------------------------------------------------
CWktString::CWktString() : m_strOpen("["), m_strClose("]") {}

CWktString::CWktString(const CWktString& other)
    : m_pCoords(other.m_pCoords), m_strWkt(other.m_strWkt), m_strOpen(other.m_strOpen),
      m_strClose(other.m_strClose), m_chSeparator(other.m_chSeparator)
{
    // Both copies release the object in their destructors, so each needs a reference of its own.
    if (m_pCoords)
        m_pCoords->AddRef();
}

CWktString& CWktString::operator=(const CWktString& other)
{
    if (this == &other)
        return *this;
    // The new reference is taken before the old one is released, as both sides may hold the same
    // object.
    if (other.m_pCoords)
        other.m_pCoords->AddRef();
    ReleaseCoords();
    m_pCoords = other.m_pCoords;
    m_strWkt = other.m_strWkt;
    m_strOpen = other.m_strOpen;
    m_strClose = other.m_strClose;
    m_chSeparator = other.m_chSeparator;
    return *this;
}

CWktString::~CWktString()
{
    ReleaseCoords();
}

void CWktString::ReleaseCoords()
{
    if (m_pCoords) {
        m_pCoords->Release();
        m_pCoords = nullptr;
    }
}

bool CWktString::GetCoordsFromMapLayer(CMoMapLayer& layer)
{
    // The old object goes first, so after a failure no coordinate system is held.
    ReleaseCoords();
    VARIANT value = layer.GetCoordinateSystem();
    if (value.vt != VT_DISPATCH) {
        VariantClear(&value);
        return false;
    }
    m_pCoords = value.pdispVal;
    // Clearing the variant gives up its reference; this one keeps the object alive beyond that.
    if (m_pCoords)
        m_pCoords->AddRef();
    VariantClear(&value);
    return m_pCoords != nullptr;
}

bool CWktString::Initialize()
{
    return InitializeFromDispatch(m_pCoords);
}

bool CWktString::InitializeFromVariant(VARIANT& value)
{
    // The variant must hold an object pointer, since pdispVal is read directly.
    return InitializeFromDispatch(value.pdispVal);
}

// Calls the object's ReturnDescription method without arguments and keeps the result as the text
// to parse. On any failure the previous text stays unchanged.
bool CWktString::InitializeFromDispatch(IDispatch* dispatch)
{
    if (!dispatch)
        return false;
    const long member = GetDispID(dispatch, "ReturnDescription");
    if (member == 0)
        return false;
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    if (FAILED(dispatch->Invoke(member, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none, &result, nullptr,
                                nullptr)) ||
        FAILED(VariantChangeType(&result, &result, 0, VT_BSTR))) {
        VariantClear(&result);
        return false;
    }
    m_strWkt = BSTRToText(result.bstrVal);
    VariantClear(&result);
    return true;
}

CString CWktString::GetCoordsName() const
{
    if (!m_pCoords)
        return CString();
    const long member = GetDispID(m_pCoords, "Name");
    if (member == 0)
        return CString();
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    CString name;
    if (SUCCEEDED(m_pCoords->Invoke(member, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_PROPERTYGET, &none, &result,
                                    nullptr, nullptr)) &&
        SUCCEEDED(VariantChangeType(&result, &result, 0, VT_BSTR)))
        name = BSTRToText(result.bstrVal);
    // Runs on success and failure alike; the name was converted before the string in the variant
    // is freed.
    VariantClear(&result);
    return name;
}

// Resolves a member name to its id at run time. 0 stands for failure, and the callers test for it
// before they invoke anything.
long CWktString::GetDispID(IDispatch* dispatch, const char* name) const
{
    std::u16string wide = Utf8ToUtf16(name);
    // GetIDsOfNames takes pointers to writable strings, so the converted name must stay in a local
    // for the duration of the call.
    LPOLESTR names[] = {wide.data()};
    DISPID id = 0;
    if (FAILED(dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_SYSTEM_DEFAULT, &id)))
        return 0;
    return id;
}

// ---------------------------------------------------------------------------
// Parsing
// ---------------------------------------------------------------------------
namespace {

/// The first index at or after start that holds ch, -1 when none (a start past the end finds
/// nothing).
int FindFrom(const CString& text, char ch, int start)
{
    if (start < 0 || start >= text.GetLength())
        return -1;
    return text.Find(ch, start);
}

} // namespace

void CWktString::ParseWktString(CParameter* root) const
{
    if (!root || m_strWkt.IsEmpty())
        return;
    // -2 stands for a bracket opened before the text: it differs from the -1 of a plain value, and
    // parsing then begins at index 0.
    root->m_nStart = -2;
    ParseWktParameters(root, 0);
}

void CWktString::RecurseParseWktString(CParameter* node, int depth) const
{
    // The start must already be the index of the node's open marker. The caller resumes after the
    // end found here.
    node->m_nEnd = FindClose(node->m_nStart);
    ParseWktParameters(node, depth);
}

// Returns the index of the close marker that matches the open marker at the given index, by
// counting nesting. In A[B[1],2] with open 1, the depth goes 1, 2 (index 3), 1 (index 5), 0 (index
// 8), so the result is 8. Without a matching close it is the last index of the text.
int CWktString::FindClose(int open) const
{
    const int length = m_strWkt.GetLength();
    if (open == -1)
        return length - 1;
    const char openMarker = m_strOpen.IsEmpty() ? '[' : m_strOpen[0];
    const char closeMarker = m_strClose.IsEmpty() ? ']' : m_strClose[0];
    int depth = 0;
    for (int at = open;;) {
        const int nextOpen = FindFrom(m_strWkt, openMarker, at);
        const int nextClose = FindFrom(m_strWkt, closeMarker, at);
        if (nextClose == -1)
            return length - 1;
        const bool opens = nextOpen != -1 && nextOpen < nextClose;
        const int taken = opens ? nextOpen : nextClose;
        // The scan starts on the open marker itself, which brings the depth to 1 first; 0 is
        // therefore reached only at its partner.
        depth += opens ? 1 : -1;
        if (depth == 0)
            return taken;
        at = taken + 1;
    }
}

// Splits one level into child nodes, from the character after the node's open marker up to its
// close marker or the end of the text. Each round cuts a token at the nearest marker that applies;
// a token followed by an open marker becomes a keyword, and its bracket is parsed recursively. For
// A[B[1],2] with a comma as separator, the root gets A, A gets B and 2, and B gets 1.
void CWktString::ParseWktParameters(CParameter* node, int depth) const
{
    if (!node || node->m_nStart == -1)
        return;
    const char openMarker = m_strOpen.IsEmpty() ? '[' : m_strOpen[0];
    const char closeMarker = m_strClose.IsEmpty() ? ']' : m_strClose[0];
    const int length = m_strWkt.GetLength();
    // Maps the root's -2 to index 0 and a bracket at index 3 to index 4.
    int at = (node->m_nStart < -1 ? -1 : node->m_nStart) + 1;
    for (;;) {
        const int separator = FindFrom(m_strWkt, m_chSeparator, at);
        const int open = FindFrom(m_strWkt, openMarker, at);
        const int close = FindFrom(m_strWkt, closeMarker, at);
        int end = -1;
        bool bracket = false;
        bool last = false;
        bool skip = false;
        CString token;
        if (separator == -1 && open == -1 && close == -1) {
            // The rest of the text is the level's last token.
            token = m_strWkt.Mid(at);
            // Text that ends right after a marker leaves an empty rest, which is no value.
            skip = at == length;
            last = true;
            end = length;
        } else {
            if (separator != -1) {
                end = separator;
                // A close before the next separator ends this level, unless an open marker below
                // takes over.
                if (close != -1 && close < separator) {
                    end = close;
                    last = true;
                }
                // The open marker is looked at second and wins.
                if (open != -1 && open < separator) {
                    end = open;
                    bracket = true;
                }
            } else if (close != -1) {
                end = close;
                last = true;
            } else {
                end = open; // an open marker with nothing after it ends a value like a separator
            }
            // Two markers in a row give an empty token, as with the separator right after a closed
            // bracket; it is skipped. An open marker directly at this position still makes a node,
            // with an empty name.
            if (end != at)
                token = m_strWkt.Mid(at, end - at);
            else if (separator == at || close == at)
                skip = true;
        }
        if (!skip) {
            auto* child = new CParameter;
            child->m_pParent = node;
            child->m_strName = token;
            // From here on the node's list owns the child; without a list it is deleted at the end
            // of this round.
            if (node->m_pChildren)
                node->m_pChildren->AddTail(child);
            if (bracket) {
                if (depth >= kMaxDepth) {
                    // Nested too deep: the keyword and its whole bracket stay one value.
                    const int matching = FindClose(end);
                    child->m_strName = m_strWkt.Mid(at, matching - at + 1);
                    end = matching;
                } else {
                    // The start has to be set before the recursion, which finds the matching close
                    // from it.
                    child->m_nStart = end;
                    RecurseParseWktString(child, depth + 1);
                    // Continues after the child's bracket, whose contents the recursion has
                    // already consumed.
                    end = child->m_nEnd;
                }
                // The close seen above may have been one inside the bracket just handled, so it
                // does not end this level.
                last = false;
            }
            if (!node->m_pChildren)
                delete child;
        }
        if (last)
            return;
        at = end + 1;
    }
}

// Searches backwards from start, inclusive. A start of -1 or past the end means the last
// character, other negative values find nothing, and an empty text gives -1. In "a,b,c" a comma
// sought from 2 is found at 1.
int CWktString::ReverseFind(const CString& text, char ch, int start)
{
    const int length = text.GetLength();
    if (start == -1 || start >= length)
        start = length - 1;
    else if (start < 0)
        return -1;
    for (int at = start; at >= 0; --at) {
        if (text[at] == ch)
            return at;
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Descriptions
// ---------------------------------------------------------------------------
CString CWktString::GetUIDescription() const
{
    CParameter root;
    ParseWktString(&root);

    CString systemName, unitName, geographicName, datumName;
    // For a projected system the unit is looked up below PROJCS, where a direct child wins over
    // the angular unit nested in GEOGCS.
    if (CParameter* projected = root.FindParameter("PROJCS")) {
        systemName = projected->GetChildName(0);
        if (CParameter* unit = projected->FindParameter("UNIT"))
            unitName = unit->GetChildName(0);
    }
    // Searched from the root, so it is found both at the top level and inside PROJCS.
    if (CParameter* geographic = root.FindParameter("GEOGCS")) {
        geographicName = geographic->GetChildName(0);
        if (CParameter* datum = geographic->FindParameter("DATUM"))
            datumName = datum->GetChildName(0);
    }

    CString description;
    if (!systemName.IsEmpty()) {
        description.Format("System: %s (%s)", systemName.GetString(), unitName.GetString());
        if (!geographicName.IsEmpty()) {
            CString datumLine;
            datumLine.Format("\nDatum: %s (%s)", geographicName.GetString(), datumName.GetString());
            description += datumLine;
        }
    } else if (!geographicName.IsEmpty()) {
        description.Format("System: Geographic Latitude/Longitude %s\nDatum: %s", geographicName.GetString(),
                           datumName.GetString());
    }
    return description;
}

CString CWktString::GetFullDescription() const
{
    CParameter root;
    ParseWktString(&root);
    CString listing = root.m_strName;
    // The root is only a container, so the keywords of the first level already get one step of
    // indentation.
    if (root.m_pChildren && !root.m_pChildren->IsEmpty())
        listing += GetUIDescription(root.m_pChildren, 1);
    return listing;
}

CString CWktString::GetUIDescription(const CParameterList* list, int depth) const
{
    CString listing;
    for (POSITION pos = list->GetHeadPosition(); pos;) {
        const CParameter* child = list->GetNext(pos);
        if (!child)
            continue;
        // Only nodes with a bracket start a new line, indented by two spaces a level; plain values
        // follow on the line of their keyword.
        if (child->m_nStart != -1) {
            listing += "\n";
            for (int level = 0; level < depth; ++level)
                listing += "  ";
        }
        listing += child->m_strName;
        if (child->m_pChildren && !child->m_pChildren->IsEmpty()) {
            listing += ": ";
            // The recursion adds its own separators, so A[B[1],2] lists B as "B: 1, , " and then
            // "2, " behind it on the same line.
            listing += GetUIDescription(child->m_pChildren, depth + 1);
        }
        listing += ", ";
    }
    return listing;
}
