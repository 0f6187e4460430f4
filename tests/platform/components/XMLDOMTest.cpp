// The DOM document component: nodes outside the tree, live lists, loading and saving.
#include "platform/components/XMLDOM.h"

#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/com/ComPtr.h"
#include "platform/com/OleVariant.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

// Uses EXPECT rather than ASSERT because the fatal gtest macros need a function returning void.
// After a failed creation the caller still gets the pointer back.
_com_ptr_t<IXMLDOMDocument> NewDocument()
{
    // Registration has to come before CreateInstance, which looks the class up by its CLSID. Each
    // test goes through here, so no test depends on another having registered it first.
    RegisterXMLDOM();
    _com_ptr_t<IXMLDOMDocument> doc;
    EXPECT_EQ(doc.CreateInstance(CLSID_DOMDocument), S_OK);
    return doc;
}

std::string Xml(IXMLDOMNode* node)
{
    // The _bstr_t owns the returned string. The std::string result is built before it goes out of
    // scope.
    _bstr_t xml;
    node->get_xml(xml.GetAddress());
    return static_cast<const char*>(xml);
}

_com_ptr_t<IXMLDOMNode> Element(IXMLDOMDocument* doc, const char* name)
{
    _com_ptr_t<IXMLDOMNode> node;
    _bstr_t tag(name);
    // The new node belongs to the document but has no place in the tree until a caller appends it.
    doc->createNode(COleVariant(static_cast<long>(NODE_ELEMENT)), tag.GetBSTR(), nullptr, &node);
    return node;
}

} // namespace

TEST(XMLDOMDocument, NodesKeepTheirIdentityOutsideTheTreeAndBack)
{
    _com_ptr_t<IXMLDOMDocument> doc = NewDocument();
    _com_ptr_t<IXMLDOMNode> root = Element(doc, "vsl"), entry = Element(doc, "Layer"), history = Element(doc, "History");
    _com_ptr_t<IXMLDOMNode> child = Element(doc, "Attributes"), out;
    ASSERT_EQ(entry->appendChild(child, &out), S_OK); // built outside the tree
    ASSERT_EQ(doc->appendChild(root, &out), S_OK);
    ASSERT_EQ(root->appendChild(entry, &out), S_OK);
    ASSERT_EQ(root->appendChild(history, &out), S_OK);
    EXPECT_EQ(Xml(doc), "<vsl><Layer><Attributes/></Layer><History/></vsl>");

    _com_ptr_t<IXMLDOMNodeList> children;
    // The list is fetched once and asked for its length twice, before and after the removal, so a
    // snapshot taken here would fail the second check.
    root->get_childNodes(&children);
    long length = 0;
    children->get_length(&length);
    EXPECT_EQ(length, 2);
    // Taken out and put back elsewhere; the pointers to it and to its child still work.
    ASSERT_EQ(root->removeChild(entry, &out), S_OK);
    children->get_length(&length);
    EXPECT_EQ(length, 1); // the list follows the tree
    _com_ptr_t<IXMLDOMNode> parent;
    // S_FALSE is itself a success code, so SUCCEEDED could not tell "no parent" from a parent
    // found. The exact value is compared.
    EXPECT_EQ(entry->get_parentNode(&parent), S_FALSE);
    ASSERT_EQ(child->get_parentNode(&parent), S_OK); // still under the removed node
    EXPECT_EQ(Xml(parent), "<Layer><Attributes/></Layer>");
    // The empty variant names no sibling to insert before. History has no children yet, so Layer
    // becomes its only one.
    ASSERT_EQ(history->insertBefore(entry, COleVariant(), &out), S_OK);
    // Written through the pointer obtained before the move. The text goes in raw, and the < is
    // escaped only when XML is produced.
    EXPECT_EQ(child->put_text(_bstr_t("a<b").GetBSTR()), S_OK);
    EXPECT_EQ(Xml(doc), "<vsl><History><Layer><Attributes>a&lt;b</Attributes></Layer></History></vsl>");
    ASSERT_EQ(child->get_parentNode(&parent), S_OK);
    EXPECT_EQ(Xml(parent), "<Layer><Attributes>a&lt;b</Attributes></Layer>");

    // A node cannot go under itself, nor a second element under the document.
    EXPECT_TRUE(FAILED(history->appendChild(root, &out)));
    // The document already holds vsl as its root element. Only failure is required here, not a
    // particular error code.
    EXPECT_TRUE(FAILED(doc->appendChild(Element(doc, "Second"), &out)));
}

TEST(XMLDOMDocument, AttributesMadeApartJoinAnElement)
{
    _com_ptr_t<IXMLDOMDocument> doc = NewDocument();
    _com_ptr_t<IXMLDOMNode> root = Element(doc, "Root"), out;
    doc->appendChild(root, &out);
    _com_ptr_t<IXMLDOMAttribute> attribute;
    ASSERT_EQ(doc->createAttribute(_bstr_t("Name").GetBSTR(), &attribute), S_OK);
    _com_ptr_t<IXMLDOMNamedNodeMap> map;
    ASSERT_EQ(root->get_attributes(&map), S_OK);
    ASSERT_EQ(map->setNamedItem(attribute, &out), S_OK);
    // The value is set after the attribute has joined the element. Had setNamedItem stored a copy,
    // Wells would not show up in the XML below.
    EXPECT_EQ(attribute->put_nodeValue(COleVariant("Wells")), S_OK); // the added attribute itself
    EXPECT_EQ(Xml(doc), "<Root Name=\"Wells\"/>");
    long length = 0;
    // This map was obtained while the element had no attributes, so it too must follow later
    // changes.
    map->get_length(&length);
    EXPECT_EQ(length, 1);
}

TEST(XMLDOMDocument, LoadAndSave)
{
    ScopedTempFolder temp;
    const std::string path = temp / "doc.xml";
    _com_ptr_t<IXMLDOMDocument> doc = NewDocument();
    // Starts as true so that the false checked below can only have been written by load.
    VARIANT_BOOL loaded = VARIANT_TRUE;
    EXPECT_EQ(doc->load(COleVariant(path.c_str()), &loaded), S_FALSE); // missing
    EXPECT_EQ(loaded, VARIANT_FALSE);
    // The temporary stream closes at the end of the statement, so the text is on disk before load
    // opens the file.
    std::ofstream(path) << "<a><b>text</b></a>";
    ASSERT_EQ(doc->load(COleVariant(path.c_str()), &loaded), S_OK);
    EXPECT_EQ(Xml(doc), "<a><b>text</b></a>");
    std::ofstream(path) << "<a><b>";
    EXPECT_EQ(doc->load(COleVariant(path.c_str()), &loaded), S_FALSE); // malformed: the document is empty
    // The earlier content is gone as well: a failed load does not leave the previous tree in
    // place.
    EXPECT_EQ(Xml(doc), "");

    doc->loadXML(_bstr_t("<x>1</x>").GetBSTR(), &loaded);
    const std::string target = temp / "out.xml";
    ASSERT_EQ(doc->save(COleVariant(target.c_str())), S_OK);
    std::stringstream written;
    written << std::ifstream(target).rdbuf();
    EXPECT_EQ(written.str(), "<x>1</x>\n"); // no declaration added
    // The folder named missing does not exist, and save must fail rather than create it.
    EXPECT_TRUE(FAILED(doc->save(COleVariant((temp / "missing/out.xml").c_str()))));

    // A file another program wrote in Latin-1 is read as such and written back in it.
    const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<Layer Name=\"Gr\xFCn\" />\n";
    // Binary mode keeps the bytes exact. FC is u-umlaut in Latin-1 but not valid UTF-8 on its own,
    // so the declared encoding has to be honoured.
    std::ofstream(path, std::ios::binary) << latin;
    ASSERT_EQ(doc->load(COleVariant(path.c_str()), &loaded), S_OK);
    _com_ptr_t<IXMLDOMElement> element;
    doc->get_documentElement(&element);
    COleVariant name;
    element->getAttribute(_bstr_t("Name").GetBSTR(), &name);
    // The single byte FC has become the UTF-8 pair C3 BC in the converted text.
    EXPECT_EQ(BSTRToText(name.bstrVal), "Gr\xC3\xBCn");
    ASSERT_EQ(doc->save(COleVariant(path.c_str())), S_OK);
    std::stringstream again;
    again << std::ifstream(path, std::ios::binary).rdbuf();
    // Compared byte for byte, so the declaration, the space before the closing slash and the
    // single final newline must all survive the round trip.
    EXPECT_EQ(again.str(), latin);
}

TEST(XMLDOMDocument, SaveNeverWritesThroughALinkBesideTheTarget)
{
    ScopedTempFolder temp;
    const std::string target = temp / "Layer.vsl.xml";
    const std::string victim = temp / "elsewhere.txt";
    std::ofstream(victim) << "keep";
    // A link planted where a fixed temporary name would be.
    ASSERT_EQ(::symlink(victim.c_str(), (target + ".tmp").c_str()), 0);
    _com_ptr_t<IXMLDOMDocument> doc = NewDocument();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    doc->loadXML(_bstr_t("<x>1</x>").GetBSTR(), &loaded);
    // Must succeed even though Layer.vsl.xml.tmp is already taken by the link.
    ASSERT_EQ(doc->save(COleVariant(target.c_str())), S_OK);
    std::stringstream kept, written;
    // Writing through the link would replace "keep" in this file. The target is read as well,
    // since a save that wrote nothing would also leave this one intact.
    kept << std::ifstream(victim).rdbuf();
    written << std::ifstream(target).rdbuf();
    EXPECT_EQ(kept.str(), "keep");
    EXPECT_EQ(written.str(), "<x>1</x>\n");
}
