/*
 * Wraps an XML DOM document that is created on demand, loaded from one path and saved back to it.
 * The constructor with a path runs InitDoc, which creates the DOM object and calls Load; of the
 * other operations only GetElementsByTagName tries that again, and the rest report failure while
 * there is no document. The attribute methods share m_pCurrentNode and m_pCurrentAttributes as
 * working pointers and overwrite them on each call. S_FALSE passes SUCCEEDED, so callers must
 * compare with S_OK to learn that something was done.
 */
#include "layerdocs/XMLDocument.h"

#include "platform/com/Bstr.h"
#include "platform/com/OleVariant.h"

#include <sys/stat.h>

namespace {

// An empty path counts as not existing; a directory counts as existing, since stat succeeds for it
// too.
bool PathExists(const CString& path)
{
    struct stat status{};
    return !path.IsEmpty() && ::stat(path, &status) == 0;
}

} // namespace

CXMLDocument::CXMLDocument() = default;

CXMLDocument::CXMLDocument(CString path, CString rootName)
    : m_strPath(std::move(path)), m_strRootName(rootName.IsEmpty() ? CString("Root") : std::move(rootName))
{
    // Runs after the path and root name are set, because Load reads both. The result is dropped:
    // if the DOM object cannot be created, m_pDoc stays null and later calls report it.
    InitDoc();
}

CXMLDocument::~CXMLDocument() = default;

int CXMLDocument::InitDoc()
{
    // An existing document is kept as it is, with its unsaved changes; only a direct call of Load
    // reads the file again.
    if (m_pDoc)
        return 1;
    RegisterXMLDOM();
    if (FAILED(m_pDoc.CreateInstance(CLSID_DOMDocument, nullptr, CLSCTX_INPROC_SERVER)))
        return 0;
    return Load();
}

int CXMLDocument::Load()
{
    m_bUnreadableFile = false;
    if (m_pDoc) {
        COleVariant source(m_strPath);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        // Both tests are needed: load can return S_FALSE, a success code, for a file it could not
        // parse, and only the flag then tells.
        if (SUCCEEDED(m_pDoc->load(source, &loaded)) && loaded == VARIANT_TRUE)
            return 1;
        // A file that is there but cannot be read is kept from being saved over.
        m_bUnreadableFile = PathExists(m_strPath);
    }
    if (!m_pDoc)
        return 0;
    _com_ptr_t<IXMLDOMElement> root;
    _bstr_t name(m_strRootName);
    if (FAILED(m_pDoc->createElement(name.GetBSTR(), &root)))
        return 0;
    // Makes the new element the root, so that InsertNode with a null parent has something to
    // append to.
    return SUCCEEDED(m_pDoc->putref_documentElement(root)) ? 1 : 0;
}

long CXMLDocument::Save()
{
    if (!m_pDoc)
        return E_POINTER;
    // The path is tested again at this moment: if the unreadable file has been moved away since
    // Load, nothing can be lost and the save goes ahead.
    if (m_bUnreadableFile && PathExists(m_strPath))
        return kUnreadableFileKept;
    return m_pDoc->save(COleVariant(m_strPath));
}

long CXMLDocument::GetRootElement(IXMLDOMElement** element)
{
    if (!m_pDoc)
        return E_POINTER;
    return m_pDoc->get_documentElement(element);
}

long CXMLDocument::GetElementsByTagName(const CString& tag, IXMLDOMNodeList** list)
{
    if (!InitDoc())
        return S_FALSE;
    _bstr_t name(tag);
    return m_pDoc->getElementsByTagName(name.GetBSTR(), list);
}

long CXMLDocument::GetChildren(IXMLDOMNode* node, IXMLDOMNodeList** list)
{
    if (!node)
        return E_POINTER;
    // The children include text and comment nodes, not just elements, so an index into this list
    // is not an element count.
    return node->get_childNodes(list);
}

long CXMLDocument::GetTotalNodesInList(IXMLDOMNodeList* list)
{
    // Stays 0 for a null list, so a loop over the count simply does not run.
    long length = 0;
    if (list)
        list->get_length(&length);
    return length;
}

long CXMLDocument::GetNodeByIndex(long index, IXMLDOMNodeList* list, IXMLDOMNode** node)
{
    if (!list)
        return E_POINTER;
    // Indexes start at 0; past the end the DOM returns S_FALSE and a null node.
    return list->get_item(index, node);
}

long CXMLDocument::CreateNode(const CString& name, IXMLDOMNode** node)
{
    if (!m_pDoc)
        return E_POINTER;
    _bstr_t tag(name);
    return m_pDoc->createNode(COleVariant(static_cast<long>(NODE_ELEMENT)), tag.GetBSTR(), nullptr, node);
}

long CXMLDocument::InsertNode(const CString& name, IXMLDOMNode** node, IXMLDOMNode* parent)
{
    // Cleared first, so the caller finds null on each early return.
    if (node)
        *node = nullptr;
    _com_ptr_t<IXMLDOMNode> created;
    if (FAILED(CreateNode(name, &created)))
        return S_FALSE;
    // The smart pointer takes its own reference, leaving the caller's reference to parent
    // untouched.
    _com_ptr_t<IXMLDOMNode> target(parent);
    if (!target) {
        _com_ptr_t<IXMLDOMElement> root;
        if (GetRootElement(&root) != S_OK || !root)
            return S_FALSE;
        target = _com_ptr_t<IXMLDOMNode>(root);
    }
    // A raw pointer, because the reference from appendChild is passed on to the caller; when the
    // caller wants no node it is released below.
    IXMLDOMNode* appended = nullptr;
    const HRESULT hr = target->appendChild(created, &appended);
    if (node)
        *node = appended;
    else if (appended)
        appended->Release();
    return hr;
}

long CXMLDocument::RemoveNode(IXMLDOMNode* node)
{
    if (!node)
        return S_FALSE;
    _com_ptr_t<IXMLDOMNode> parent;
    if (node->get_parentNode(&parent) != S_OK || !parent)
        return S_FALSE;
    // Takes the reference that removeChild returns and drops it on leaving; the caller's own
    // reference keeps node alive.
    _com_ptr_t<IXMLDOMNode> removed;
    return parent->removeChild(node, &removed);
}

CString CXMLDocument::GetAttributeValue(IXMLDOMNode* node, const CString& name)
{
    CString result;
    // Nodes that cannot have attributes, such as text nodes, give S_FALSE and no map, and so end
    // here with an empty result.
    if (!node || node->get_attributes(&m_pCurrentAttributes) != S_OK || !m_pCurrentAttributes)
        return result;
    long length = 0;
    m_pCurrentAttributes->get_length(&length);
    // Every attribute is looked at: when a name occurs twice, the last one wins.
    for (long i = 0; i < length; ++i) {
        if (m_pCurrentAttributes->get_item(i, &m_pCurrentNode) != S_OK || !m_pCurrentNode)
            return result;
        _bstr_t attributeName;
        if (FAILED(m_pCurrentNode->get_nodeName(attributeName.GetAddress())))
            return result;
        if (CString(static_cast<const char*>(attributeName)) != name)
            continue;
        COleVariant value;
        // Converts the value to a string in place. If that fails, the result found so far is kept.
        if (SUCCEEDED(m_pCurrentNode->get_nodeValue(&value)) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_BSTR)))
            result = BSTRToText(value.bstrVal);
    }
    return result;
}

CString CXMLDocument::GetAttributeValueByIndex(long index, IXMLDOMNodeList* list, const CString& name)
{
    if (!list || list->get_item(index, &m_pCurrentNode) != S_OK || !m_pCurrentNode)
        return CString();
    // A second reference is needed: GetAttributeValue overwrites m_pCurrentNode while it walks the
    // attributes, which could otherwise release the node being read.
    _com_ptr_t<IXMLDOMNode> node = m_pCurrentNode;
    return GetAttributeValue(node, name);
}

long CXMLDocument::SetAttributeValue(IXMLDOMNode* node, const CString& name, const CString& value)
{
    if (!node || !m_pDoc)
        return E_POINTER;
    HRESULT hr = node->get_attributes(&m_pCurrentAttributes);
    // S_FALSE without a map becomes E_INVALIDARG, so a caller testing with FAILED still notices
    // that nothing was set.
    if (hr != S_OK || !m_pCurrentAttributes)
        return FAILED(hr) ? hr : E_INVALIDARG;
    long length = 0;
    m_pCurrentAttributes->get_length(&length);
    for (long i = 0; i < length; ++i) {
        if (m_pCurrentAttributes->get_item(i, &m_pCurrentNode) != S_OK || !m_pCurrentNode)
            break;
        _bstr_t attributeName;
        if (FAILED(m_pCurrentNode->get_nodeName(attributeName.GetAddress())))
            break;
        // Stops at the first match and changes it in place; the code after the loop runs only when
        // no match was found.
        if (CString(static_cast<const char*>(attributeName)) == name)
            return m_pCurrentNode->put_nodeValue(COleVariant(value));
    }
    _com_ptr_t<IXMLDOMAttribute> attribute;
    _bstr_t attributeName(name);
    if (FAILED(m_pDoc->createAttribute(attributeName.GetBSTR(), &attribute)) || !attribute)
        return S_FALSE;
    _com_ptr_t<IXMLDOMNode> added;
    // The attribute is attached while still empty. The pointer keeps referring to it, so the value
    // put afterwards reaches the node.
    if (FAILED(m_pCurrentAttributes->setNamedItem(attribute, &added)))
        return S_FALSE;
    m_pCurrentNode = added;
    return attribute->put_nodeValue(COleVariant(value));
}

long CXMLDocument::SetAttributeValueByIndex(long index, IXMLDOMNodeList* list, const CString& name, const CString& value)
{
    if (!list)
        return E_POINTER;
    _com_ptr_t<IXMLDOMNode> node;
    const HRESULT hr = list->get_item(index, &node);
    if (hr != S_OK || !node)
        return FAILED(hr) ? hr : E_INVALIDARG;
    // The local pointer keeps the node alive when SetAttributeValue reuses m_pCurrentNode for the
    // attributes.
    m_pCurrentNode = node;
    return SetAttributeValue(node, name, value);
}
