// The XML DOM document component on pugixml.
//
// pugixml nodes cannot live outside a document, while DOM nodes can (made and not yet inserted,
// or removed and kept). Each document object therefore keeps a second pugixml document, the
// holding area, for such nodes. Moving a node between the two copies it and moves every live
// interface object of the copied nodes over to the copies, so a client's pointers stay valid.
#include "platform/components/XMLDOM.h"
#include "platform/components/XMLDOMPugi.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/OleVariant.h"
#include "platform/com/RefCounted.h"
#include "platform/win/WholeFileReplace.h"

#include <pugixml.hpp>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <vector>

#include <unistd.h>

namespace {

// QueryInterface compares what a client asks for against these ids, and the Iid() functions at the
// end of the code hand them out. A COM interface id is part of the contract with clients, so
// changing one makes their requests fail with E_NOINTERFACE.
constexpr IID kIidNode = MakeGuid("2933BF80-7B36-11D2-B20E-00C04F983E60");
constexpr IID kIidDocument = MakeGuid("2933BF81-7B36-11D2-B20E-00C04F983E60");
constexpr IID kIidNodeList = MakeGuid("2933BF82-7B36-11D2-B20E-00C04F983E60");
constexpr IID kIidNamedNodeMap = MakeGuid("2933BF83-7B36-11D2-B20E-00C04F983E60");
constexpr IID kIidElement = MakeGuid("2933BF86-7B36-11D2-B20E-00C04F983E60");
constexpr IID kIidAttribute = MakeGuid("2933BF85-7B36-11D2-B20E-00C04F983E60");

// The default pugixml options drop the declaration, comments, processing instructions and the
// doctype, so they are asked for here; without them a load followed by a save would lose them, and
// DeclaredEncoding would find no declaration to read. Text made of white space alone is still
// dropped, so the line breaks between elements do not show up as child nodes.
constexpr unsigned kParseOptions =
    pugi::parse_default | pugi::parse_declaration | pugi::parse_comments | pugi::parse_pi | pugi::parse_doctype;

class CDomDocument;

/// IDispatch of the DOM interfaces: this component is reached through its vtables only.
template <class Itf>
class CDomDispatchBase : public CRefCounted<Itf>
{
public:
    // Answers zero type infos, which tells an automation client that there is nothing to look up.
    // Together with the E_NOTIMPL of the three members below, it means a late-bound call by name
    // or dispatch id cannot reach these objects.
    HRESULT GetTypeInfoCount(UINT* count) override
    {
        if (count)
            *count = 0;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info)
            *info = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

protected:
    ~CDomDispatchBase() override = default;

    /// Hands this object out as Itf (with a reference added) for IUnknown, IDispatch and the ids given.
    template <class... Ids>
    HRESULT Answer(REFIID riid, void** object, const Ids&... ids)
    {
        if (!object)
            return E_POINTER;
        // The fold compares riid with each id passed in. One pointer serves all of them, so a
        // caller may list only ids of interfaces that Itf is or derives from. IUnknown gets the
        // same pointer on each request, which keeps COM identity intact for one object.
        if (riid == IID_IUnknown || riid == IID_IDispatch || ((riid == ids) || ...)) {
            *object = static_cast<Itf*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
};

/// What a node interface object stands for: a node or an attribute of a pugixml document.
struct NodeHandle
{
    // At most one of the two members is set: WrapNode leaves the attribute empty and WrapAttribute
    // leaves the node empty. Code that reads node has to test IsAttribute first, since for an
    // attribute the node is a null handle.
    pugi::xml_node node;
    pugi::xml_attribute attribute;
    bool IsAttribute() const { return static_cast<bool>(attribute); }
};

// Treats a null pointer as empty text, so the caller gets a string it can free like any other. The
// text is expected in UTF-8, as pugixml stores it here.
BSTR MakeBstr(const char* text)
{
    return TextToBSTR(text ? text : "");
}

std::string ToUtf8(BSTR text)
{
    return BSTRToText(text).GetString();
}

/// The text of a VARIANT value as UTF-8; false when it cannot be made text.
bool VariantText(const VARIANT& value, std::string& text)
{
    // VariantChangeType does the conversion, so a number is accepted as well as a string: a VT_I4
    // of 42 gives "42". The converted value is held by a COleVariant, which frees the temporary
    // string on each way out.
    COleVariant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_BSTR)))
        return false;
    text = ToUtf8(converted.bstrVal);
    return true;
}

/// Pairs every node and attribute of a subtree with its counterpart in a copy of it.
void MapCopies(pugi::xml_node from, pugi::xml_node to, std::unordered_map<const void*, pugi::xml_node>& nodes,
    std::unordered_map<const void*, pugi::xml_attribute>& attributes)
{
    // The two trees are walked side by side, which works because a pugixml copy keeps the order of
    // attributes and children. The keys are the addresses of pugixml's internal objects, so the
    // maps can be used only while the originals still exist; Move therefore removes them last.
    nodes[from.internal_object()] = to;
    for (pugi::xml_attribute a = from.first_attribute(), b = to.first_attribute(); a && b;
         a = a.next_attribute(), b = b.next_attribute())
        attributes[a.internal_object()] = b;
    for (pugi::xml_node a = from.first_child(), b = to.first_child(); a && b; a = a.next_sibling(), b = b.next_sibling())
        MapCopies(a, b, nodes, attributes);
}

class CDomNodeBase;

/// The document object: the tree, the holding area and the registry of live node objects.
class CDomDocument;

/// Every node interface object registers here, so that a move between documents can repoint it.
class CNodeRegistry
{
public:
    // Holds plain pointers without a reference. The constructor of CDomNodeBase adds the object
    // and its destructor takes it out, so an entry cannot outlast its object.
    void Add(CDomNodeBase* node) { m_nodes.push_back(node); }
    void Remove(CDomNodeBase* node)
    {
        for (auto& entry : m_nodes)
            if (entry == node) {
                // The last entry fills the gap, which avoids shifting the rest; the order of the
                // list means nothing. As adding and removing both change the vector, a loop over
                // Nodes() must not create or release node objects unless it leaves the loop
                // straight after.
                entry = m_nodes.back();
                m_nodes.pop_back();
                return;
            }
    }
    const std::vector<CDomNodeBase*>& Nodes() const { return m_nodes; }

private:
    std::vector<CDomNodeBase*> m_nodes;
};

IXMLDOMNode* WrapNode(CDomDocument* document, pugi::xml_node node);
IXMLDOMNode* WrapAttribute(CDomDocument* document, pugi::xml_attribute attribute);

// The part shared by the node objects, whatever interface they show. Several objects may stand for
// the same pugixml node, since each request makes a new one, so equal nodes cannot be recognised
// by comparing interface pointers; compare the handles instead.
class CDomNodeBase
{
public:
    CDomNodeBase(CDomDocument* document, NodeHandle handle);
    virtual ~CDomNodeBase();
    NodeHandle m_handle;
    CDomDocument* m_document;
};

/// The document object.
class CDomDocument final : public CDomDispatchBase<IXMLDOMDocument>
{
public:
    // The holding area is one element in a document of its own, and free nodes hang directly under
    // it. "Has been taken out" is therefore the same test everywhere: the node's parent equals
    // HoldingArea().
    CDomDocument() { m_holding.append_child("holding"); }

    // --- Registry and moves ----------------------------------------------------------------
    CNodeRegistry& Registry() { return m_registry; }
    pugi::xml_document& Tree() { return m_tree; }
    pugi::xml_node HoldingArea() { return m_holding.first_child(); }
    bool InTree(pugi::xml_node node) const { return node.root() == m_tree.root(); }

    /// Moves node to parent (before `before` when given), across the two documents if needed,
    /// and repoints every live object of the moved nodes. Returns the node's new handle.
    pugi::xml_node Move(pugi::xml_node node, pugi::xml_node parent, pugi::xml_node before)
    {
        // Within one pugixml document a move only relinks the node, so its internal object stays
        // the same and the live handles need no change. This also covers taking a child from a
        // node that is itself in the holding area.
        if (node.root() == parent.root()) {
            return before ? parent.insert_move_before(node, before) : parent.append_move(node);
        }
        pugi::xml_node copy = before ? parent.insert_copy_before(node, before) : parent.append_copy(node);
        // When pugixml refuses the copy, nothing has been changed yet: the original is still in
        // place and the live objects still point to it. Callers see the empty handle and return
        // E_FAIL.
        if (!copy)
            return {};
        std::unordered_map<const void*, pugi::xml_node> nodes;
        std::unordered_map<const void*, pugi::xml_attribute> attributes;
        MapCopies(node, copy, nodes, attributes);
        // Goes through all live objects rather than just the one being moved, because clients may
        // hold objects for descendants and their attributes too. An object whose node is not in
        // the maps lies outside the moved subtree and is left alone.
        for (CDomNodeBase* live : m_registry.Nodes()) {
            if (live->m_handle.IsAttribute()) {
                auto found = attributes.find(live->m_handle.attribute.internal_object());
                if (found != attributes.end())
                    live->m_handle.attribute = found->second;
            } else if (live->m_handle.node) {
                auto found = nodes.find(live->m_handle.node.internal_object());
                if (found != nodes.end())
                    live->m_handle.node = found->second;
            }
        }
        // Comes after the repointing, since it frees the original nodes. Done earlier, the live
        // handles would refer to freed memory and could no longer be looked up.
        node.parent().remove_child(node);
        return copy;
    }

    /// Takes node out of the tree into the holding area.
    pugi::xml_node Detach(pugi::xml_node node) { return Move(node, HoldingArea(), {}); }

    /// Moves an attribute onto element (replacing one of the same name); repoints its objects.
    pugi::xml_attribute MoveAttribute(pugi::xml_attribute attribute, pugi::xml_node element)
    {
        const std::string name = attribute.name();
        // Attributes are always rebuilt by name and value on the new element, because pugixml has
        // no call that relinks one from another element. An attribute of that name already there
        // is reused, so its position among the others is kept.
        pugi::xml_attribute target = element.attribute(name.c_str());
        if (!target)
            target = element.append_attribute(name.c_str());
        target.set_value(attribute.value());
        // An attribute already on this element finds itself as the target. Returning here matters:
        // going on would remove the very attribute that was just set.
        if (attribute == target)
            return target;
        pugi::xml_node owner = FindOwner(attribute);
        // Repoints the objects before the old attribute is removed, because the comparison relies
        // on the old handle. The owner was looked up first for the same reason.
        for (CDomNodeBase* live : m_registry.Nodes())
            if (live->m_handle.IsAttribute() && live->m_handle.attribute == attribute)
                live->m_handle.attribute = target;
        if (owner)
            owner.remove_attribute(attribute);
        return target;
    }

    /// The element that holds an attribute (searched: pugixml attributes do not know it).
    pugi::xml_node FindOwner(pugi::xml_attribute attribute)
    {
        // Searches the tree and then the holding area, as an attribute may sit in either. The cost
        // grows with the number of nodes and attributes in both documents, so this suits single
        // moves rather than bulk work.
        for (pugi::xml_document* doc : {&m_tree, &m_holding}) {
            pugi::xml_node found = doc->find_node([&](pugi::xml_node n) {
                for (pugi::xml_attribute a : n.attributes())
                    if (a == attribute)
                        return true;
                return false;
            });
            if (found)
                return found;
        }
        return {};
    }

    // --- IUnknown --------------------------------------------------------------------------------
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return this->Answer(riid, object, kIidNode, kIidDocument);
    }

    // --- IXMLDOMNode -------------------------------------------------------------------------
    HRESULT get_nodeName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = MakeBstr("#document");
        return S_OK;
    }
    HRESULT get_nodeValue(VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        value->vt = VT_NULL;
        return S_FALSE;
    }
    HRESULT put_nodeValue(VARIANT) override { return E_FAIL; }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type)
            return E_POINTER;
        *type = NODE_DOCUMENT;
        return S_OK;
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        return S_FALSE;
    }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override;
    // The children of the document include what stands before the root element. For a file with a
    // declaration, a comment and then the root, the first child is the declaration;
    // get_documentElement skips to the element.
    HRESULT get_firstChild(IXMLDOMNode** child) override { return Out(child, m_tree.first_child()); }
    HRESULT get_lastChild(IXMLDOMNode** child) override { return Out(child, m_tree.last_child()); }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override { return Out(sibling, {}); }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override { return Out(sibling, {}); }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override
    {
        if (!attributes)
            return E_POINTER;
        *attributes = nullptr;
        return S_FALSE;
    }
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT reference, IXMLDOMNode** inserted) override;
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override;
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) override
    {
        // An empty VARIANT as the reference is what ReferenceNode reads as "at the end", so
        // appending shares the checks and the move of insertBefore.
        VARIANT none;
        VariantInit(&none);
        return insertBefore(newChild, none, appended);
    }
    HRESULT hasChildNodes(VARIANT_BOOL* has) override
    {
        if (!has)
            return E_POINTER;
        *has = m_tree.first_child() ? VARIANT_TRUE : VARIANT_FALSE;
        // The answer is given twice, as the flag and as the return code. S_FALSE is a success
        // code, so a caller testing with SUCCEEDED or FAILED has to look at the flag.
        return *has ? S_OK : S_FALSE;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override
    {
        if (!document)
            return E_POINTER;
        *document = nullptr;
        return S_FALSE;
    }
    HRESULT get_text(BSTR* text) override;
    HRESULT put_text(BSTR) override { return E_FAIL; }
    HRESULT get_xml(BSTR* xml) override;

    // --- IXMLDOMDocument -----------------------------------------------------------------
    HRESULT get_documentElement(IXMLDOMElement** element) override;
    HRESULT putref_documentElement(IXMLDOMElement* element) override;
    HRESULT createElement(BSTR name, IXMLDOMElement** element) override;
    HRESULT createAttribute(BSTR name, IXMLDOMAttribute** attribute) override;
    HRESULT createTextNode(BSTR text, IXMLDOMNode** node) override;
    HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node) override;
    HRESULT getElementsByTagName(BSTR name, IXMLDOMNodeList** list) override;
    HRESULT load(VARIANT source, VARIANT_BOOL* success) override;
    HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override;
    HRESULT save(VARIANT destination) override;

    // The common way to return a node: a null handle gives a null pointer and S_FALSE, not an
    // error. A new object is made for each call and handed over without AddRef, unlike existing
    // objects such as the document in get_parentNode.
    HRESULT Out(IXMLDOMNode** out, pugi::xml_node node)
    {
        if (!out)
            return E_POINTER;
        *out = node ? WrapNode(this, node) : nullptr;
        return node ? S_OK : S_FALSE;
    }

    /// Whether an object still stands for the node, a node under it or one of its attributes.
    bool HasLiveObjects(pugi::xml_node subtree) const
    {
        for (CDomNodeBase* live : m_registry.Nodes()) {
            if (live->m_handle.IsAttribute()) {
                // A pugixml attribute cannot tell its element, so the subtree is walked in
                // document order and its attributes compared one by one. For a node object the
                // test below is shorter: it climbs from the node towards the root and looks for
                // subtree on the way.
                for (pugi::xml_node n = subtree; n;) {
                    for (pugi::xml_attribute a : n.attributes())
                        if (a == live->m_handle.attribute)
                            return true;
                    // Goes down to the first child if there is one, and otherwise on to the next
                    // node that is still inside subtree. A subtree without children ends here at
                    // once instead of running on into its siblings.
                    n = n.first_child() ? n.first_child() : NextInSubtree(n, subtree);
                }
                continue;
            }
            for (pugi::xml_node n = live->m_handle.node; n; n = n.parent())
                if (n == subtree)
                    return true;
        }
        return false;
    }

    /// Removes a node for good, unless an object still stands for something in it: then it is
    /// kept in the holding area.
    void Discard(pugi::xml_node node)
    {
        // Deleting a node that a client still holds would leave its handle on freed memory. Either
        // branch takes the node away from its parent, and the loops in ClearTree and put_text
        // depend on that to come to an end.
        if (HasLiveObjects(node))
            Detach(node);
        else
            node.parent().remove_child(node);
    }

    /// The encoding the document's declaration names (UTF-8 without one), so that a file read
    /// in another encoding is written back in it.
    pugi::xml_encoding DeclaredEncoding() const
    {
        for (pugi::xml_node child : m_tree.children()) {
            if (child.type() != pugi::node_declaration)
                continue;
            // The name is compared in lower case, so "ISO-8859-1" and "iso-8859-1" both give
            // Latin-1. The cast to unsigned char is needed because tolower is undefined for
            // negative values, which plain char can hold.
            std::string name = child.attribute("encoding").value();
            for (char& c : name)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (name == "iso-8859-1" || name == "latin1" || name == "latin-1")
                return pugi::encoding_latin1;
            if (name == "utf-16")
                return pugi::encoding_utf16;
        }
        return pugi::encoding_utf8;
    }

    /// Empties the tree; live objects of its nodes are kept in the holding area.
    void ClearTree()
    {
        while (pugi::xml_node child = m_tree.first_child())
            Discard(child);
    }

    static pugi::xml_node NextInSubtree(pugi::xml_node n, pugi::xml_node subtree)
    {
        // Climbs until an ancestor has a next sibling, stopping at subtree. With a holding b and
        // d, and b holding c, the step from c finds no sibling, climbs to b and returns d; from d
        // it climbs to a, the subtree itself, and returns an empty handle.
        while (n && n != subtree) {
            if (n.next_sibling())
                return n.next_sibling();
            n = n.parent();
        }
        return {};
    }

private:
    ~CDomDocument() = default;

    pugi::xml_document m_tree;
    pugi::xml_document m_holding;
    CNodeRegistry m_registry;
};

CDomNodeBase::CDomNodeBase(CDomDocument* document, NodeHandle handle) : m_handle(handle), m_document(document)
{
    // Each node object holds a reference on the document, so the pugixml nodes behind the handles
    // outlive the client's own document pointer. A client may release the document and go on using
    // a node.
    m_document->AddRef();
    m_document->Registry().Add(this);
}

CDomNodeBase::~CDomNodeBase()
{
    // The order matters: Release may drop the last reference and destroy the document, and the
    // registry with it, so the object has to leave the registry first.
    m_document->Registry().Remove(this);
    m_document->Release();
}

/// The node of an interface pointer made by this component, or null.
CDomNodeBase* NodeOf(IXMLDOMNode* node)
{
    // The cast goes sideways from the interface to the implementation class. It gives null for the
    // document object, which does not derive from CDomNodeBase, and for an IXMLDOMNode implemented
    // elsewhere; callers turn that into E_INVALIDARG.
    return node ? dynamic_cast<CDomNodeBase*>(node) : nullptr;
}

/// Node objects: elements, text, comments and attributes.
template <class Itf>
class CDomNode : public CDomDispatchBase<Itf>, public CDomNodeBase
{
public:
    using CDomNodeBase::CDomNodeBase;

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return this->Answer(riid, object, kIidNode, Itf::Iid());
    }

    HRESULT get_nodeName(BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        // Text, comments and CDATA sections have no name in pugixml, so they get the fixed names
        // the DOM gives them. Elements, processing instructions and the rest report the name
        // pugixml holds.
        if (m_handle.IsAttribute())
            *name = MakeBstr(m_handle.attribute.name());
        else if (m_handle.node.type() == pugi::node_pcdata)
            *name = MakeBstr("#text");
        else if (m_handle.node.type() == pugi::node_comment)
            *name = MakeBstr("#comment");
        else if (m_handle.node.type() == pugi::node_cdata)
            *name = MakeBstr("#cdata-section");
        else
            *name = MakeBstr(m_handle.node.name());
        return S_OK;
    }
    HRESULT get_nodeValue(VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        if (m_handle.IsAttribute()) {
            value->vt = VT_BSTR;
            value->bstrVal = MakeBstr(m_handle.attribute.value());
            return S_OK;
        }
        const pugi::xml_node_type type = m_handle.node.type();
        // An element has no value of its own in the DOM, so it answers VT_NULL with S_FALSE; its
        // text is reached through get_text. The VARIANT is initialised rather than cleared, so
        // whatever it held before is not freed here.
        if (type == pugi::node_element) {
            value->vt = VT_NULL;
            return S_FALSE;
        }
        value->vt = VT_BSTR;
        value->bstrVal = MakeBstr(m_handle.node.value());
        return S_OK;
    }
    HRESULT put_nodeValue(VARIANT value) override
    {
        std::string text;
        if (!VariantText(value, text))
            return E_INVALIDARG;
        if (m_handle.IsAttribute())
            return m_handle.attribute.set_value(text.c_str()) ? S_OK : E_FAIL;
        // Refused for elements, matching get_nodeValue, where they have no value. To replace an
        // element's content use put_text.
        if (m_handle.node.type() == pugi::node_element)
            return E_FAIL;
        return m_handle.node.set_value(text.c_str()) ? S_OK : E_FAIL;
    }
    HRESULT get_nodeType(DOMNodeType* type) override
    {
        if (!type)
            return E_POINTER;
        if (m_handle.IsAttribute()) {
            *type = NODE_ATTRIBUTE;
            return S_OK;
        }
        switch (m_handle.node.type()) {
        case pugi::node_element: *type = NODE_ELEMENT; break;
        case pugi::node_pcdata: *type = NODE_TEXT; break;
        case pugi::node_cdata: *type = NODE_CDATA_SECTION; break;
        case pugi::node_comment: *type = NODE_COMMENT; break;
        // The DOM has no node type for the XML declaration, so it is reported as a processing
        // instruction, the form it has in the text of a document.
        case pugi::node_pi:
        case pugi::node_declaration: *type = NODE_PROCESSING_INSTRUCTION; break;
        case pugi::node_doctype: *type = NODE_DOCUMENT_TYPE; break;
        default: *type = NODE_INVALID; break;
        }
        return S_OK;
    }
    HRESULT get_parentNode(IXMLDOMNode** parent) override
    {
        if (!parent)
            return E_POINTER;
        *parent = nullptr;
        if (m_handle.IsAttribute())
            return S_FALSE;
        pugi::xml_node up = m_handle.node.parent();
        // A node taken out of the tree has no parent; its own children still have theirs.
        if (up == m_document->HoldingArea())
            return S_FALSE;
        // A top-level node has the document as its parent. The document object itself is handed
        // out here with a reference added, because WrapNode would make a node object for the
        // document node, which could not answer IXMLDOMDocument.
        if (up.type() == pugi::node_document) {
            *parent = static_cast<IXMLDOMDocument*>(m_document);
            m_document->AddRef();
            return S_OK;
        }
        return m_document->Out(parent, up);
    }
    HRESULT get_childNodes(IXMLDOMNodeList** children) override;
    HRESULT get_firstChild(IXMLDOMNode** child) override
    {
        return m_document->Out(child, m_handle.IsAttribute() ? pugi::xml_node() : m_handle.node.first_child());
    }
    HRESULT get_lastChild(IXMLDOMNode** child) override
    {
        return m_document->Out(child, m_handle.IsAttribute() ? pugi::xml_node() : m_handle.node.last_child());
    }
    HRESULT get_previousSibling(IXMLDOMNode** sibling) override
    {
        return m_document->Out(sibling, Sibling(m_handle.IsAttribute() ? pugi::xml_node() : m_handle.node.previous_sibling()));
    }
    HRESULT get_nextSibling(IXMLDOMNode** sibling) override
    {
        return m_document->Out(sibling, Sibling(m_handle.IsAttribute() ? pugi::xml_node() : m_handle.node.next_sibling()));
    }
    HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override;
    HRESULT insertBefore(IXMLDOMNode* newChild, VARIANT reference, IXMLDOMNode** inserted) override;
    HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override;
    HRESULT appendChild(IXMLDOMNode* newChild, IXMLDOMNode** appended) override
    {
        VARIANT none;
        VariantInit(&none);
        return insertBefore(newChild, none, appended);
    }
    HRESULT hasChildNodes(VARIANT_BOOL* has) override
    {
        if (!has)
            return E_POINTER;
        *has = !m_handle.IsAttribute() && m_handle.node.first_child() ? VARIANT_TRUE : VARIANT_FALSE;
        return *has ? S_OK : S_FALSE;
    }
    HRESULT get_ownerDocument(IXMLDOMDocument** document) override
    {
        if (!document)
            return E_POINTER;
        *document = m_document;
        m_document->AddRef();
        return S_OK;
    }
    HRESULT get_text(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        if (m_handle.IsAttribute()) {
            *text = MakeBstr(m_handle.attribute.value());
            return S_OK;
        }
        std::string all;
        CollectText(m_handle.node, all);
        *text = MakeBstr(all.c_str());
        return S_OK;
    }
    HRESULT put_text(BSTR text) override
    {
        const std::string value = ToUtf8(text);
        if (m_handle.IsAttribute())
            return m_handle.attribute.set_value(value.c_str()) ? S_OK : E_FAIL;
        if (m_handle.node.type() != pugi::node_element)
            return m_handle.node.set_value(value.c_str()) ? S_OK : E_FAIL;
        // Each pass removes the first child, either for good or into the holding area when a
        // client still holds something in it. Such a client keeps a usable node that no longer has
        // a parent.
        while (pugi::xml_node child = m_handle.node.first_child())
            RemoveSubtree(child);
        // Empty text adds no text node, so after put_text with an empty string the element has no
        // children and hasChildNodes answers S_FALSE.
        if (!value.empty())
            m_handle.node.append_child(pugi::node_pcdata).set_value(value.c_str());
        return S_OK;
    }
    HRESULT get_xml(BSTR* xml) override
    {
        if (!xml)
            return E_POINTER;
        std::ostringstream out;
        if (m_handle.IsAttribute())
            out << m_handle.attribute.name() << "=\"" << m_handle.attribute.value() << "\"";
        else
            m_handle.node.print(out, "", pugi::format_raw);
        *xml = MakeBstr(out.str().c_str());
        return S_OK;
    }

protected:
    /// A sibling; nodes taken out of the tree have none (the holding area is not a parent).
    pugi::xml_node Sibling(pugi::xml_node node) const
    {
        // Free nodes lie side by side under the holding element, so pugixml would report unrelated
        // ones as neighbours. The test looks at the parent of this object's own node, not at the
        // sibling passed in.
        if (!node || m_handle.IsAttribute() || m_handle.node.parent() == m_document->HoldingArea())
            return {};
        return node;
    }

    static void CollectText(pugi::xml_node node, std::string& all)
    {
        // Gathers text and CDATA from the whole subtree in document order; comments and processing
        // instructions add nothing. For an element a holding "x", then b with "y", then "z", the
        // result is "xyz".
        if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
            all += node.value();
            return;
        }
        for (pugi::xml_node child : node.children())
            CollectText(child, all);
    }

    void RemoveSubtree(pugi::xml_node child) { m_document->Discard(child); }
};

class CDomElement final : public CDomNode<IXMLDOMElement>
{
public:
    using CDomNode::CDomNode;

    HRESULT get_tagName(BSTR* name) override { return get_nodeName(name); }
    HRESULT getAttribute(BSTR name, VARIANT* value) override
    {
        if (!value)
            return E_POINTER;
        VariantInit(value);
        pugi::xml_attribute attribute = m_handle.node.attribute(ToUtf8(name).c_str());
        // A missing attribute answers VT_NULL with S_FALSE, which lets a caller tell it from an
        // attribute that is present with an empty value, answered as an empty string with S_OK.
        if (!attribute) {
            value->vt = VT_NULL;
            return S_FALSE;
        }
        value->vt = VT_BSTR;
        value->bstrVal = MakeBstr(attribute.value());
        return S_OK;
    }
    HRESULT setAttribute(BSTR name, VARIANT value) override
    {
        std::string text;
        const std::string key = ToUtf8(name);
        // Name and value are both checked before the element is touched, so a value that cannot
        // become text does not leave an empty new attribute behind.
        if (key.empty() || !VariantText(value, text))
            return E_INVALIDARG;
        pugi::xml_attribute attribute = m_handle.node.attribute(key.c_str());
        if (!attribute)
            attribute = m_handle.node.append_attribute(key.c_str());
        return attribute.set_value(text.c_str()) ? S_OK : E_FAIL;
    }
    HRESULT removeAttribute(BSTR name) override
    {
        pugi::xml_attribute attribute = m_handle.node.attribute(ToUtf8(name).c_str());
        if (!attribute)
            return S_FALSE;
        for (CDomNodeBase* live : m_document->Registry().Nodes())
            if (live->m_handle.IsAttribute() && live->m_handle.attribute == attribute) {
                m_document->MoveAttribute(attribute, m_document->HoldingArea());
                return S_OK;
            }
        m_handle.node.remove_attribute(attribute);
        return S_OK;
    }
};

/// Text, comments and the other node kinds answer the element interface's node part only.
class CDomOther final : public CDomNode<IXMLDOMElement>
{
public:
    using CDomNode::CDomNode;
    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        // The class implements IXMLDOMElement only to share CDomNode. Refusing that id here keeps
        // a client from taking a text or comment node for an element; the node interface is still
        // answered by the base class.
        if (riid == IXMLDOMElement::Iid()) {
            if (object)
                *object = nullptr;
            return E_NOINTERFACE;
        }
        return CDomNode::QueryInterface(riid, object);
    }
    HRESULT get_tagName(BSTR*) override { return E_NOTIMPL; }
    HRESULT getAttribute(BSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT setAttribute(BSTR, VARIANT) override { return E_NOTIMPL; }
    HRESULT removeAttribute(BSTR) override { return E_NOTIMPL; }
};

class CDomAttribute final : public CDomNode<IXMLDOMAttribute>
{
public:
    using CDomNode::CDomNode;
    HRESULT get_name(BSTR* name) override { return get_nodeName(name); }
    HRESULT get_value(VARIANT* value) override { return get_nodeValue(value); }
    HRESULT put_value(VARIANT value) override { return put_nodeValue(value); }
};

IXMLDOMNode* WrapNode(CDomDocument* document, pugi::xml_node node)
{
    // Picks the class by node type, so that an object answers the element interface only when its
    // node is an element. Both classes are converted through IXMLDOMElement, the interface each
    // implements, to reach IXMLDOMNode.
    if (node.type() == pugi::node_element)
        return static_cast<IXMLDOMElement*>(new CDomElement(document, NodeHandle{node, {}}));
    return static_cast<IXMLDOMElement*>(new CDomOther(document, NodeHandle{node, {}}));
}

IXMLDOMNode* WrapAttribute(CDomDocument* document, pugi::xml_attribute attribute)
{
    return new CDomAttribute(document, NodeHandle{{}, attribute});
}

// --- Node lists and attribute maps -----------------------------------------------------------

/// A live list: the children of a node, or the elements of a name in the document.
class CDomNodeList final : public CDomDispatchBase<IXMLDOMNodeList>
{
public:
    /// The children of parent (an object standing for a node, or the document itself).
    CDomNodeList(CDomDocument* document, IUnknown* parentObject, std::string tag, bool byTag)
        : m_document(document), m_parentObject(parentObject), m_tag(std::move(tag)), m_byTag(byTag)
    {
        m_document->AddRef();
        // Holds the parent object, not its pugixml node. When that node moves between the two
        // documents the object is repointed, and the list follows it without being registered
        // itself.
        m_parentObject->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return this->Answer(riid, object, kIidNodeList);
    }

    HRESULT get_item(long index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        const std::vector<pugi::xml_node> nodes = Current();
        if (index < 0 || index >= static_cast<long>(nodes.size())) {
            *item = nullptr;
            return S_FALSE;
        }
        return m_document->Out(item, nodes[static_cast<size_t>(index)]);
    }
    HRESULT get_length(long* length) override
    {
        if (!length)
            return E_POINTER;
        *length = static_cast<long>(Current().size());
        return S_OK;
    }

private:
    ~CDomNodeList()
    {
        m_parentObject->Release();
        m_document->Release();
    }

    std::vector<pugi::xml_node> Current() const
    {
        std::vector<pugi::xml_node> nodes;
        if (m_byTag) {
            const bool all = m_tag == "*";
            // The callback returns false for each node, so find_node does not stop early and
            // visits the whole tree in document order. Only the tree is searched: elements that
            // were created but not inserted, or taken out, are not listed.
            m_document->Tree().find_node([&](pugi::xml_node n) {
                if (n.type() == pugi::node_element && (all || m_tag == n.name()))
                    nodes.push_back(n);
                return false;
            });
            return nodes;
        }
        pugi::xml_node parent;
        // A parent that is not a node object is the document, as those are the two kinds the list
        // is made with. An attribute has no child nodes here, so its list is empty.
        if (CDomNodeBase* base = dynamic_cast<CDomNodeBase*>(m_parentObject))
            parent = base->m_handle.IsAttribute() ? pugi::xml_node() : base->m_handle.node;
        else
            parent = m_document->Tree();
        for (pugi::xml_node child : parent.children())
            nodes.push_back(child);
        return nodes;
    }

    CDomDocument* m_document;
    IUnknown* m_parentObject;
    std::string m_tag;
    bool m_byTag;
};

class CDomAttributeMap final : public CDomDispatchBase<IXMLDOMNamedNodeMap>
{
public:
    CDomAttributeMap(CDomDocument* document, CDomElement* element) : m_document(document), m_element(element)
    {
        // One reference is enough: the element object holds the document, so m_document stays
        // valid as long as the map does. The element's handle is read on each call, so the map
        // also follows a move of the element.
        m_element->AddRef();
    }

    HRESULT QueryInterface(REFIID riid, void** object) override
    {
        return this->Answer(riid, object, kIidNamedNodeMap);
    }

    HRESULT getNamedItem(BSTR name, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        pugi::xml_attribute attribute = Element().attribute(ToUtf8(name).c_str());
        *item = attribute ? WrapAttribute(m_document, attribute) : nullptr;
        return attribute ? S_OK : S_FALSE;
    }
    HRESULT setNamedItem(IXMLDOMNode* item, IXMLDOMNode** added) override
    {
        if (added)
            *added = nullptr;
        CDomNodeBase* node = NodeOf(item);
        // The attribute has to come from the same document, because MoveAttribute looks for its
        // owner and its live objects in this document alone. On success the object passed in
        // stands for the attribute on this element.
        if (!node || node->m_document != m_document || !node->m_handle.IsAttribute())
            return E_INVALIDARG;
        pugi::xml_attribute moved = m_document->MoveAttribute(node->m_handle.attribute, Element());
        if (!moved)
            return E_FAIL;
        if (added)
            *added = WrapAttribute(m_document, moved);
        return S_OK;
    }
    HRESULT get_item(long index, IXMLDOMNode** item) override
    {
        if (!item)
            return E_POINTER;
        *item = nullptr;
        // pugixml gives no access to attributes by index, so they are counted off from the first.
        // An index that is negative or past the end matches nothing and ends in S_FALSE with a
        // null item.
        long at = 0;
        for (pugi::xml_attribute attribute : Element().attributes())
            if (at++ == index) {
                *item = WrapAttribute(m_document, attribute);
                return S_OK;
            }
        return S_FALSE;
    }
    HRESULT get_length(long* length) override
    {
        if (!length)
            return E_POINTER;
        long count = 0;
        for ([[maybe_unused]] pugi::xml_attribute attribute : Element().attributes())
            ++count;
        *length = count;
        return S_OK;
    }

private:
    ~CDomAttributeMap() { m_element->Release(); }
    pugi::xml_node Element() const { return m_element->m_handle.node; }

    CDomDocument* m_document;
    CDomElement* m_element;
};

template <class Itf>
HRESULT CDomNode<Itf>::get_childNodes(IXMLDOMNodeList** children)
{
    if (!children)
        return E_POINTER;
    *children = new CDomNodeList(m_document, static_cast<Itf*>(this), {}, false);
    return S_OK;
}

template <class Itf>
HRESULT CDomNode<Itf>::get_attributes(IXMLDOMNamedNodeMap** attributes)
{
    if (!attributes)
        return E_POINTER;
    *attributes = nullptr;
    // Text and comment objects share the element interface, so the interface type cannot decide;
    // the cast to CDomElement tells a real element from them. Other kinds of node answer null and
    // S_FALSE.
    auto* element = dynamic_cast<CDomElement*>(this);
    if (!element || m_handle.IsAttribute())
        return S_FALSE;
    *attributes = new CDomAttributeMap(m_document, element);
    return S_OK;
}

/// Where a child may go under parent: not an attribute, not the document, not parent itself
/// or one of its ancestors.
HRESULT CheckInsert(CDomDocument* document, pugi::xml_node parent, IXMLDOMNode* newChild, CDomNodeBase*& child)
{
    child = NodeOf(newChild);
    // The registry and the holding area belong to one document, so a node of another document is
    // refused rather than moved over without its live objects being repointed.
    if (!child || child->m_document != document || child->m_handle.IsAttribute())
        return E_INVALIDARG;
    // Starts at parent itself and climbs to the root. With r holding p, putting r or p under p
    // fails here, before any copy or move is made that would place a node inside itself.
    for (pugi::xml_node n = parent; n; n = n.parent())
        if (n == child->m_handle.node)
            return E_FAIL;
    return S_OK;
}

/// The reference node of insertBefore: empty or null VARIANTs mean "append".
HRESULT ReferenceNode(CDomDocument* document, pugi::xml_node parent, const VARIANT& reference, pugi::xml_node& before)
{
    // Automation callers may pass a VARIANT that refers to another VARIANT; one such level is
    // followed. load and save treat their argument in the same way.
    const VARIANT* ref = reference.vt == (VT_BYREF | VT_VARIANT) ? reference.pvarVal : &reference;
    if (ref->vt == VT_EMPTY || ref->vt == VT_NULL)
        return S_OK;
    if ((ref->vt != VT_DISPATCH && ref->vt != VT_UNKNOWN) )
        return E_INVALIDARG;
    // punkVal is read for VT_DISPATCH too: the pointers share the same storage in the VARIANT, and
    // IDispatch derives from IUnknown. A null object counts as no reference, so the child is
    // appended.
    if (!ref->punkVal)
        return S_OK;
    CDomNodeBase* node = dynamic_cast<CDomNodeBase*>(ref->punkVal);
    // The reference has to be a direct child of parent. A node deeper down, or one that has since
    // been taken out, gives E_INVALIDARG instead of an insertion in some other place.
    if (!node || node->m_document != document || node->m_handle.IsAttribute() || node->m_handle.node.parent() != parent)
        return E_INVALIDARG;
    before = node->m_handle.node;
    return S_OK;
}

HRESULT InsertUnder(CDomDocument* document, pugi::xml_node parent, IXMLDOMNode* newChild, const VARIANT& reference,
    IXMLDOMNode** inserted)
{
    if (inserted)
        *inserted = nullptr;
    CDomNodeBase* child = nullptr;
    HRESULT hr = CheckInsert(document, parent, newChild, child);
    if (FAILED(hr))
        return hr;
    pugi::xml_node before;
    hr = ReferenceNode(document, parent, reference, before);
    if (FAILED(hr))
        return hr;
    // Inserting a node before itself should leave it where it is, but pugixml cannot move a node
    // before itself. With children a, b, c and b given twice, the reference becomes c and b stays
    // put; for the last child it becomes empty, and appending keeps it last.
    if (before == child->m_handle.node)
        before = before.next_sibling();
    pugi::xml_node moved = document->Move(child->m_handle.node, parent, before);
    if (!moved)
        return E_FAIL;
    child->m_handle.node = moved;
    if (inserted) {
        *inserted = newChild;
        newChild->AddRef();
    }
    return S_OK;
}

HRESULT RemoveUnder(CDomDocument* document, pugi::xml_node parent, IXMLDOMNode* child, IXMLDOMNode** removed)
{
    if (removed)
        *removed = nullptr;
    CDomNodeBase* node = NodeOf(child);
    // Only a direct child can be removed. A node that is already free has the holding element as
    // its parent, so a second removal fails this test.
    if (!node || node->m_document != document || node->m_handle.IsAttribute() || node->m_handle.node.parent() != parent)
        return E_INVALIDARG;
    node->m_handle.node = document->Detach(node->m_handle.node);
    if (removed) {
        *removed = child;
        child->AddRef();
    }
    return S_OK;
}

template <class Itf>
HRESULT CDomNode<Itf>::insertBefore(IXMLDOMNode* newChild, VARIANT reference, IXMLDOMNode** inserted)
{
    // Among node objects, only elements take children. Insertion at the top level goes through the
    // document's own insertBefore.
    if (m_handle.IsAttribute() || m_handle.node.type() != pugi::node_element)
        return E_FAIL;
    return InsertUnder(m_document, m_handle.node, newChild, reference, inserted);
}

template <class Itf>
HRESULT CDomNode<Itf>::removeChild(IXMLDOMNode* child, IXMLDOMNode** removed)
{
    if (m_handle.IsAttribute())
        return E_INVALIDARG;
    return RemoveUnder(m_document, m_handle.node, child, removed);
}

// --- The document's own members -------------------------------------------------------------

HRESULT CDomDocument::get_childNodes(IXMLDOMNodeList** children)
{
    if (!children)
        return E_POINTER;
    *children = new CDomNodeList(this, static_cast<IXMLDOMDocument*>(this), {}, false);
    return S_OK;
}

HRESULT CDomDocument::insertBefore(IXMLDOMNode* newChild, VARIANT reference, IXMLDOMNode** inserted)
{
    // A document holds one element at most.
    CDomNodeBase* child = NodeOf(newChild);
    // The last comparison lets the present root element be inserted again, which moves it among
    // the comments and processing instructions at the top level. Another element has to wait until
    // the root is removed, or go in through putref_documentElement.
    if (child && !child->m_handle.IsAttribute() && child->m_handle.node.type() == pugi::node_element &&
        m_tree.document_element() && m_tree.document_element() != child->m_handle.node) {
        if (inserted)
            *inserted = nullptr;
        return E_FAIL;
    }
    return InsertUnder(this, m_tree, newChild, reference, inserted);
}

HRESULT CDomDocument::removeChild(IXMLDOMNode* child, IXMLDOMNode** removed)
{
    return RemoveUnder(this, m_tree, child, removed);
}

HRESULT CDomDocument::get_text(BSTR* text)
{
    if (!text)
        return E_POINTER;
    std::string all;
    // Visits all nodes by never reporting a match, and collects text and CDATA as CollectText does
    // for a single node.
    m_tree.find_node([&](pugi::xml_node n) {
        if (n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata)
            all += n.value();
        return false;
    });
    *text = MakeBstr(all.c_str());
    return S_OK;
}

HRESULT CDomDocument::get_xml(BSTR* xml)
{
    if (!xml)
        return E_POINTER;
    std::ostringstream out;
    // The flag stops pugixml from adding a declaration when the tree has none; one that was loaded
    // is a node of the tree and is still written.
    m_tree.save(out, "", pugi::format_raw | pugi::format_no_declaration);
    *xml = MakeBstr(out.str().c_str());
    return S_OK;
}

HRESULT CDomDocument::get_documentElement(IXMLDOMElement** element)
{
    if (!element)
        return E_POINTER;
    *element = nullptr;
    pugi::xml_node root = m_tree.document_element();
    if (!root)
        return S_FALSE;
    *element = new CDomElement(this, NodeHandle{root, {}});
    return S_OK;
}

HRESULT CDomDocument::putref_documentElement(IXMLDOMElement* element)
{
    CDomNodeBase* child = NodeOf(element);
    if (!child || child->m_document != this || child->m_handle.IsAttribute())
        return E_INVALIDARG;
    pugi::xml_node old = m_tree.document_element();
    if (old == child->m_handle.node)
        return S_OK;
    // The new root goes in before the old one is taken out, so it takes over the old one's place
    // between any comments around it. It also means that an element from inside the old root is
    // moved out before the old root is discarded.
    pugi::xml_node moved = Move(child->m_handle.node, m_tree, old ? old : pugi::xml_node());
    if (!moved)
        return E_FAIL;
    child->m_handle.node = moved;
    if (old)
        Discard(old);
    return S_OK;
}

HRESULT CDomDocument::createElement(BSTR name, IXMLDOMElement** element)
{
    if (!element)
        return E_POINTER;
    *element = nullptr;
    const std::string tag = ToUtf8(name);
    if (tag.empty())
        return E_INVALIDARG;
    // A new element starts in the holding area, since a pugixml node has to belong to a document.
    // It stays there until the client inserts it, and does not appear in searches or in the saved
    // file before that.
    pugi::xml_node node = HoldingArea().append_child(tag.c_str());
    if (!node)
        return E_OUTOFMEMORY;
    *element = new CDomElement(this, NodeHandle{node, {}});
    return S_OK;
}

HRESULT CDomDocument::createAttribute(BSTR name, IXMLDOMAttribute** attribute)
{
    if (!attribute)
        return E_POINTER;
    *attribute = nullptr;
    const std::string key = ToUtf8(name);
    if (key.empty())
        return E_INVALIDARG;
    // Each free attribute sits on an element of its own in the holding area.
    pugi::xml_attribute made = HoldingArea().append_child("attribute").append_attribute(key.c_str());
    if (!made)
        return E_OUTOFMEMORY;
    *attribute = new CDomAttribute(this, NodeHandle{{}, made});
    return S_OK;
}

HRESULT CDomDocument::createTextNode(BSTR text, IXMLDOMNode** node)
{
    if (!node)
        return E_POINTER;
    pugi::xml_node made = HoldingArea().append_child(pugi::node_pcdata);
    made.set_value(ToUtf8(text).c_str());
    *node = WrapNode(this, made);
    return S_OK;
}

HRESULT CDomDocument::createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    COleVariant kind;
    // The type may come as any value that converts to a whole number, so the string "1" works like
    // the number 1.
    if (FAILED(VariantChangeType(&kind, &type, 0, VT_I4)))
        return E_INVALIDARG;
    // A null BSTR has length zero, so leaving out the namespace and passing an empty one both go
    // on.
    if (SysStringLen(namespaceUri) != 0)
        return E_NOTIMPL; // namespaces are not used by anything here
    switch (kind.lVal) {
    case NODE_ELEMENT: {
        // The typed creators need a pointer of their own interface type, so the result passes
        // through a local. They set it to null on failure, so *node is null whenever an error is
        // returned.
        IXMLDOMElement* element = nullptr;
        const HRESULT hr = createElement(name, &element);
        *node = element;
        return hr;
    }
    case NODE_ATTRIBUTE: {
        IXMLDOMAttribute* attribute = nullptr;
        const HRESULT hr = createAttribute(name, &attribute);
        *node = attribute;
        return hr;
    }
    // The name is not used for a text node, which is made without text; the client sets it
    // afterwards with put_nodeValue or put_text.
    case NODE_TEXT: return createTextNode(nullptr, node);
    default: return E_INVALIDARG;
    }
}

HRESULT CDomDocument::getElementsByTagName(BSTR name, IXMLDOMNodeList** list)
{
    if (!list)
        return E_POINTER;
    *list = new CDomNodeList(this, static_cast<IXMLDOMDocument*>(this), ToUtf8(name), true);
    return S_OK;
}

HRESULT CDomDocument::load(VARIANT source, VARIANT_BOOL* success)
{
    if (success)
        *success = VARIANT_FALSE;
    const VARIANT* from = source.vt == (VT_BYREF | VT_VARIANT) ? source.pvarVal : &source;
    if (from->vt != VT_BSTR)
        return E_INVALIDARG;
    // The old content goes before the new is read, so a failed load leaves an empty document, not
    // the previous one. Node objects that clients still hold keep working in the holding area.
    ClearTree();
    const std::string path = ToUtf8(from->bstrVal);
    pugi::xml_document parsed;
    // A missing file and a file that does not parse are both S_FALSE with success left at
    // VARIANT_FALSE, not an error code. Parsing goes into a separate document, so the nodes
    // pugixml keeps from a broken file do not reach the tree.
    if (path.empty() || !parsed.load_file(path.c_str(), kParseOptions, pugi::encoding_auto))
        return S_FALSE;
    for (pugi::xml_node child : parsed.children())
        m_tree.append_copy(child);
    if (success)
        *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT CDomDocument::loadXML(BSTR xml, VARIANT_BOOL* success)
{
    if (success)
        *success = VARIANT_FALSE;
    ClearTree();
    const std::string text = ToUtf8(xml);
    pugi::xml_document parsed;
    // The text is already UTF-8 at this point, and load_string reads it as such whatever encoding
    // the declaration names. The declaration is kept in the tree, though, and decides the encoding
    // when the document is saved.
    if (!parsed.load_string(text.c_str(), kParseOptions))
        return S_FALSE;
    for (pugi::xml_node child : parsed.children())
        m_tree.append_copy(child);
    if (success)
        *success = VARIANT_TRUE;
    return S_OK;
}

HRESULT CDomDocument::save(VARIANT destination)
{
    const VARIANT* to = destination.vt == (VT_BYREF | VT_VARIANT) ? destination.pvarVal : &destination;
    if (to->vt != VT_BSTR)
        return E_INVALIDARG;
    const std::string path = ToUtf8(to->bstrVal);
    if (path.empty())
        return E_INVALIDARG;
    // Written beside the target under a name of its own and renamed over it once complete.
    std::ostringstream out;
    // Here the output is indented with tabs. The bytes come out in the declared encoding, so they
    // are passed on with their length: UTF-16 text contains zero bytes and would be cut short if
    // taken as a C string.
    m_tree.save(out, "\t", pugi::format_indent | pugi::format_no_declaration, DeclaredEncoding());
    const std::string bytes = out.str();
    int error = 0;
    // Missing rights and a read-only file system become E_ACCESSDENIED, so a caller can tell them
    // from other failures such as a full disk, which give E_FAIL.
    if (!ReplaceFileWhole(CString(path.c_str()), bytes.data(), bytes.size(), &error))
        return error == EACCES || error == EPERM || error == EROFS ? E_ACCESSDENIED : E_FAIL;
    return S_OK;
}

} // namespace

const IID& IXMLDOMNode::Iid()
{
    return kIidNode;
}
const IID& IXMLDOMElement::Iid()
{
    return kIidElement;
}
const IID& IXMLDOMAttribute::Iid()
{
    return kIidAttribute;
}
const IID& IXMLDOMNodeList::Iid()
{
    return kIidNodeList;
}
const IID& IXMLDOMNamedNodeMap::Iid()
{
    return kIidNamedNodeMap;
}
const IID& IXMLDOMDocument::Iid()
{
    return kIidDocument;
}

HRESULT CreateXMLDOMDocument(IUnknown** object)
{
    if (!object)
        return E_POINTER;
    *object = static_cast<IXMLDOMDocument*>(new CDomDocument());
    return S_OK;
}

void RegisterXMLDOM()
{
    static std::once_flag registered;
    // The once_flag makes repeated calls harmless, even from several threads: the class is
    // registered by the first call, and later ones return without doing anything.
    std::call_once(registered, [] { RegisterComClass(CLSID_DOMDocument, "Msxml2.DOMDocument", CreateXMLDOMDocument); });
}

pugi::xml_document* XmlDomPugiDocument(IXMLDOMDocument* document)
{
    // Gives direct access to the tree, or null for a document object of another implementation. No
    // reference is added, so the pointer is good only while the caller holds the document. Nodes
    // removed through it bypass the registry, so none may be removed that a live object still
    // stands for.
    auto* dom = dynamic_cast<CDomDocument*>(document);
    return dom ? &dom->Tree() : nullptr;
}

pugi::xml_node XmlDomPugiNode(IXMLDOMNode* node)
{
    CDomNodeBase* base = NodeOf(node);
    // Attributes give an empty handle, as do null and foreign objects. The handle is a snapshot: a
    // later move of the node between the tree and the holding area repoints the interface object
    // but not this copy.
    return base && !base->m_handle.IsAttribute() ? base->m_handle.node : pugi::xml_node();
}
