// The XML DOM document component (in place of MSXML's DOMDocument): documents, nodes, node
// lists and attribute maps as reference-counted interfaces, created in-process by class id.
#pragma once

#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

/// Class id of the DOM document and the id of its document interface.
inline constexpr CLSID CLSID_DOMDocument = MakeGuid("2933BF90-7B36-11D2-B20E-00C04F983E60");

enum DOMNodeType
{
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12,
};

struct IXMLDOMDocument;
struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;

/// One node of a document. Every interface handed out through an out parameter carries one
/// reference that the caller releases. A node taken out of the tree (removeChild, or made
/// and not yet inserted) stays valid and may be inserted again.
struct IXMLDOMNode : IDispatch
{
    virtual HRESULT get_nodeName(BSTR* name) = 0;
    /// Attributes, text and comments have a value (VT_BSTR); elements and documents VT_NULL.
    virtual HRESULT get_nodeValue(VARIANT* value) = 0;
    virtual HRESULT put_nodeValue(VARIANT value) = 0;
    virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
    /// S_FALSE and null when the node has no parent (the document, a node outside the tree).
    virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
    /// The child nodes; the list follows later changes of the tree.
    virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
    /// S_FALSE and null when there is none.
    virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT get_previousSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT get_nextSibling(IXMLDOMNode** sibling) = 0;
    /// The attribute map of an element; S_FALSE and null for other nodes.
    virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
    /// Inserts newChild before the node in reference (VT_DISPATCH or VT_UNKNOWN), or appends
    /// it when reference is empty or null. newChild leaves its old place first.
    virtual HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT reference, IXMLDOMNode** inserted) = 0;
    virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
    virtual HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) = 0;
    virtual HRESULT hasChildNodes(VARIANT_BOOL* has) = 0;
    virtual HRESULT get_ownerDocument(IXMLDOMDocument** document) = 0;
    /// The text of the node and all its descendants.
    virtual HRESULT get_text(BSTR* text) = 0;
    /// Replaces the node's children by one text node (an attribute: its value).
    virtual HRESULT put_text(BSTR text) = 0;
    /// The node written as XML.
    virtual HRESULT get_xml(BSTR* xml) = 0;

    static const IID& Iid();
};

struct IXMLDOMElement : IXMLDOMNode
{
    virtual HRESULT get_tagName(BSTR* name) = 0;
    /// VT_BSTR value, or VT_NULL and S_FALSE when the element has no such attribute.
    virtual HRESULT getAttribute(BSTR name, VARIANT* value) = 0;
    virtual HRESULT setAttribute(BSTR name, VARIANT value) = 0;
    virtual HRESULT removeAttribute(BSTR name) = 0;

    static const IID& Iid();
};

struct IXMLDOMAttribute : IXMLDOMNode
{
    virtual HRESULT get_name(BSTR* name) = 0;
    virtual HRESULT get_value(VARIANT* value) = 0;
    virtual HRESULT put_value(VARIANT value) = 0;

    static const IID& Iid();
};

/// A list of nodes in document order; it follows later changes of the tree.
struct IXMLDOMNodeList : IDispatch
{
    /// S_FALSE and null for an index outside the list.
    virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
    virtual HRESULT get_length(long* length) = 0;

    static const IID& Iid();
};

/// The attributes of one element.
struct IXMLDOMNamedNodeMap : IDispatch
{
    virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) = 0;
    /// Adds an attribute node (made by createAttribute), replacing one of the same name.
    virtual HRESULT setNamedItem(IXMLDOMNode* item, IXMLDOMNode** added) = 0;
    virtual HRESULT get_item(long index, IXMLDOMNode** item) = 0;
    virtual HRESULT get_length(long* length) = 0;

    static const IID& Iid();
};

struct IXMLDOMDocument : IXMLDOMNode
{
    /// S_FALSE and null when the document has no element.
    virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
    /// Makes the element the document element, replacing the one there.
    virtual HRESULT putref_documentElement(IXMLDOMElement* element) = 0;
    virtual HRESULT createElement(BSTR name, IXMLDOMElement** element) = 0;
    virtual HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) = 0;
    virtual HRESULT createTextNode(BSTR text, IXMLDOMNode** node) = 0;
    /// type NODE_ELEMENT, NODE_ATTRIBUTE or NODE_TEXT (a VT_I4 or VT_I2 VARIANT); the
    /// namespace must be empty.
    virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node) = 0;
    /// Every element of that name ("*": every element) in document order.
    virtual HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** list) = 0;
    /// Loads a file (a VT_BSTR path). On a missing or malformed file the document is empty,
    /// *success VARIANT_FALSE and the result S_FALSE.
    virtual HRESULT load(VARIANT source, VARIANT_BOOL* success) = 0;
    virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
    /// Writes the document to a file (a VT_BSTR path) in UTF-8, replacing it whole: a failed
    /// save leaves the old file as it was. No declaration is added that the document lacks.
    virtual HRESULT save(VARIANT destination) = 0;

    static const IID& Iid();
};

/// The factory of the document class, as registered under CLSID_DOMDocument.
HRESULT CreateXMLDOMDocument(IUnknown** object);
/// Registers the document class under CLSID_DOMDocument and "Msxml2.DOMDocument", once per
/// process (a test that replaces the registration puts CreateXMLDOMDocument back itself).
void RegisterXMLDOM();
