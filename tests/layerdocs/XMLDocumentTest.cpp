// CXMLDocument over the DOM component: new documents, attributes, nodes and saving.
#include "layerdocs/XMLDocument.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace xml_document_test {

namespace {

// Binary mode keeps line endings as they are, so saved text can be compared byte for byte. A file
// that can't be opened gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(CXMLDocument, MissingFileStartsWithRootAndSaveWritesIt)
{
    ScopedTempFolder temp;
    const std::string path = temp / "LayerParams.xml";
    CXMLDocument doc(path.c_str(), "");
    _com_ptr_t<IXMLDOMElement> root;
    ASSERT_EQ(doc.GetRootElement(&root), S_OK);
    _bstr_t name;
    root->get_nodeName(name.GetAddress());
    EXPECT_STREQ(static_cast<const char*>(name), "Root");
    EXPECT_FALSE(std::filesystem::exists(path)); // only Save writes
    EXPECT_EQ(doc.Save(), S_OK);
    EXPECT_EQ(Read(path), "<Root />\n");
    EXPECT_FALSE(doc.HasUnreadableFile());
}

TEST(CXMLDocument, AttributesAreMatchedExactlyAndSetOnce)
{
    ScopedTempFolder temp;
    CXMLDocument doc((temp / "p.xml").c_str(), "Root");
    _com_ptr_t<IXMLDOMNode> layer;
    ASSERT_EQ(doc.InsertNode("Layer", &layer, nullptr), S_OK); // under the root element
    EXPECT_EQ(doc.SetAttributeValue(layer, "Name", "Faults"), S_OK);
    // Setting the name again replaces the value; the attribute count of 1 further down shows that
    // no second "Name" was added.
    EXPECT_EQ(doc.SetAttributeValue(layer, "Name", "Wells"), S_OK);
    EXPECT_EQ(doc.GetAttributeValue(layer, "Name"), "Wells");
    // A name that differs only in case finds nothing and gives an empty string, not an error.
    EXPECT_EQ(doc.GetAttributeValue(layer, "name"), "");
    _com_ptr_t<IXMLDOMNamedNodeMap> attributes;
    layer->get_attributes(&attributes);
    long count = 0;
    attributes->get_length(&count);
    EXPECT_EQ(count, 1);

    _com_ptr_t<IXMLDOMNodeList> layers;
    ASSERT_EQ(doc.GetElementsByTagName("Layer", &layers), S_OK);
    EXPECT_EQ(doc.GetTotalNodesInList(layers), 1);
    EXPECT_EQ(doc.GetAttributeValueByIndex(0, layers, "Name"), "Wells");
    // The value goes in as raw text although & and < are markup characters in XML, and it comes
    // back unchanged.
    EXPECT_EQ(doc.SetAttributeValueByIndex(0, layers, "Url", "http://x/?a=1&b=<2>"), S_OK);
    EXPECT_EQ(doc.GetAttributeValue(layer, "Url"), "http://x/?a=1&b=<2>");

    // S_FALSE is a success code, so a caller that tests only with SUCCEEDED can't tell "nothing
    // removed" from "removed".
    EXPECT_EQ(doc.RemoveNode(nullptr), S_FALSE);
    EXPECT_EQ(doc.RemoveNode(layer), S_OK);
    EXPECT_EQ(doc.RemoveNode(layer), S_FALSE); // no parent any more
    EXPECT_EQ(doc.GetTotalNodesInList(layers), 0); // lists follow the tree
    EXPECT_EQ(doc.GetAttributeValue(layer, "Name"), "Wells"); // a removed node stays usable
}

TEST(CXMLDocument, FileOfOthersIsReadAndAnUnreadableOneNeverSavedOver)
{
    ScopedTempFolder temp;
    const std::string good = temp / "good.xml";
    // The stream is a temporary that closes at the end of this statement, so the whole text is on
    // disk before the document opens it.
    std::ofstream(good) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Params><Layer Name=\"A\"/></Params>\n";
    CXMLDocument readable(good.c_str(), "");
    _com_ptr_t<IXMLDOMElement> root;
    readable.GetRootElement(&root);
    _bstr_t name;
    root->get_nodeName(name.GetAddress());
    EXPECT_STREQ(static_cast<const char*>(name), "Params");
    EXPECT_EQ(readable.Save(), S_OK);
    // Only the declaration is searched for, so the layout of the saved elements is left open here.
    EXPECT_NE(Read(good).find("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), std::string::npos); // kept

    const std::string bad = temp / "bad.xml";
    // Neither element is closed, so the text is not well-formed XML and can't be loaded.
    const std::string damaged = "<Root><Layer Name=\"A\">";
    std::ofstream(bad) << damaged;
    CXMLDocument unreadable(bad.c_str(), "");
    EXPECT_TRUE(unreadable.HasUnreadableFile());
    // Save answers with its own code here and leaves the damaged bytes as they were, so whatever
    // the user could still rescue from the file stays on disk.
    EXPECT_EQ(unreadable.Save(), CXMLDocument::kUnreadableFileKept);
    EXPECT_EQ(Read(bad), damaged);
}

} // namespace xml_document_test
