// CXMLDocument: one XML DOM document bound to a file, with element and attribute operations
// on CString names and values.
#pragma once

#include "platform/com/ComPtr.h"
#include "platform/components/XMLDOM.h"
#include "platform/mfc/Object.h"
#include "platform/mfc/String.h"

/// An XML document loaded from, and saved to, one file. A file that does not exist starts as
/// a document with an empty root element. Operations that return long return the DOM's
/// HRESULT; 1 (S_FALSE) means the wrapper stopped before calling the DOM.
///
/// Interfaces handed out through out parameters carry one reference that the caller releases.
class CXMLDocument : public CObject
{
public:
    /// Returned by Save, which writes nothing, when the file was there but could not be read
    /// as XML: saving would replace whatever it holds with what this document holds.
    static constexpr long kUnreadableFileKept = static_cast<long>(0x80070570); // ERROR_FILE_CORRUPT

    /// No document, empty path and root name.
    CXMLDocument();
    /// Binds to path and loads it; rootName ("Root" when empty) names the root element of a
    /// new document.
    CXMLDocument(CString path, CString rootName);
    ~CXMLDocument() override;
    CXMLDocument(const CXMLDocument&) = delete;
    CXMLDocument& operator=(const CXMLDocument&) = delete;

    /// Loads the file; when it cannot be loaded, starts a new document with an empty root
    /// element. Non-zero when either worked.
    int Load();
    /// Writes the document to its file, replacing it whole. kUnreadableFileKept when the file
    /// the document was loaded from exists but could not be read.
    long Save();
    CString GetPath() const { return m_strPath; }
    /// True when the last Load found the file but could not read it as XML; such a file is
    /// never saved over.
    bool HasUnreadableFile() const { return m_bUnreadableFile; }

    long GetRootElement(IXMLDOMElement** element);
    /// Every element of the tag in document order; 1 when no document can be made.
    long GetElementsByTagName(const CString& tag, IXMLDOMNodeList** list);
    long GetChildren(IXMLDOMNode* node, IXMLDOMNodeList** list);
    long GetTotalNodesInList(IXMLDOMNodeList* list);
    long GetNodeByIndex(long index, IXMLDOMNodeList* list, IXMLDOMNode** node);
    /// A new element, not yet in the tree.
    long CreateNode(const CString& name, IXMLDOMNode** node);
    /// A new element appended to parent, or to the root element when parent is null.
    long InsertNode(const CString& name, IXMLDOMNode** node, IXMLDOMNode* parent);
    /// Takes the node out of its parent; 1 when the node is null or has no parent.
    long RemoveNode(IXMLDOMNode* node);
    /// The value of the attribute (name compared exactly); "" when the node has none.
    CString GetAttributeValue(IXMLDOMNode* node, const CString& name);
    CString GetAttributeValueByIndex(long index, IXMLDOMNodeList* list, const CString& name);
    /// Sets the attribute, adding it when the node lacks it.
    long SetAttributeValue(IXMLDOMNode* node, const CString& name, const CString& value);
    long SetAttributeValueByIndex(long index, IXMLDOMNodeList* list, const CString& name, const CString& value);

private:
    int InitDoc();

    _com_ptr_t<IXMLDOMDocument> m_pDoc;
    _com_ptr_t<IXMLDOMNode> m_pCurrentNode;
    _com_ptr_t<IXMLDOMNamedNodeMap> m_pCurrentAttributes;
    CString m_strPath;
    CString m_strRootName;
    bool m_bUnreadableFile = false;
};
