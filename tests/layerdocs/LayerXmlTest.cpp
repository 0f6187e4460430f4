// The XML history companion of the layer file: its shape, history, escaping and the store.
#include "layerdocs/LayerXml.h"

#include "LyrDocFixture.h"
#include "layerdocs/LayerAttributes.h"
#include "platform/com/Bstr.h"
#include "platform/com/ClassRegistry.h"
#include "platform/components/XMLDOM.h"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <fstream>
#include <string>

namespace {

// The suffix is appended to the full file name and does not replace the extension, so "Layer.vsl"
// gives "Layer.vsl.xml".
std::string Companion(const std::string& layerFile)
{
    return layerFile + ".xml";
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // next store opens the file. Binary mode keeps the bytes as given.
    std::ofstream(path, std::ios::binary) << text;
}

/// Reads the companion with a reader of its own, the way an outside tool would.
pugi::xml_document Parse(const std::string& path)
{
    pugi::xml_document doc;
    // A non-fatal check, because a function that returns a value cannot use ASSERT. After a failed
    // load the lookups in the callers meet null nodes and empty strings, so the tests fail without
    // crashing.
    EXPECT_TRUE(doc.load_file(path.c_str())) << path;
    return doc;
}

// Takes the second child of the root as the history. An entry without a description still adds an
// empty string, so the size of the result counts entries, and a missing history gives an empty
// list.
std::vector<std::string> HistoryDescriptions(const pugi::xml_document& doc)
{
    std::vector<std::string> descriptions;
    // By position: names in an accepted file may differ in letter case.
    for (pugi::xml_node entry : doc.first_child().first_child().next_sibling().children())
        descriptions.push_back(entry.child("Attributes").child_value("Description"));
    return descriptions;
}

class LayerXmlTest : public ::testing::Test
{
protected:
    std::string LayerFile() const { return temp / "Layer.vsl"; }
    void Store(const char* description)
    {
        // The record lives as long as the fixture, so fields set by a test or an earlier store
        // carry over and just the description changes here.
        record.SetLayerDescription(description);
        WriteLayerXmlCompanion(LayerFile().c_str(), record);
    }
    ScopedTempFolder temp;
    CLayerAttributes record;
};

} // namespace

TEST(EscapeXmlText, ReplacesInOrderAndUndoes)
{
    const struct
    {
        const char* plain;
        const char* escaped;
    } cases[] = {
        {"a&b", "a&amp;b"},
        {"<tag>", "&lt;tag&gt;"},
        {"&lt;", "&amp;lt;"}, // an ampersand is escaped first, so entities stay literal
        {"a\tb", "a&#09;b"},
        {"line1\nline2", "line1&#10;line2"},
        {"cr\r", "cr&#15;"},
        {"", ""},
        {"plain text", "plain text"},
    };
    for (const auto& c : cases) {
        const std::u16string wide = Utf8ToUtf16(c.plain);
        // The caller owns the returned BSTR. Both checks copy it to text before it is freed below.
        BSTR escaped = EscapeXmlText(wide.c_str());
        EXPECT_EQ(BSTRToText(escaped), c.escaped) << c.plain;
        EXPECT_EQ(UnescapeXmlText(BSTRToText(escaped)), c.plain);
        SysFreeString(escaped);
    }
}

TEST_F(LayerXmlTest, FirstStoreMakesRootEntryAndEmptyHistory)
{
    Store("first");
    const pugi::xml_document doc = Parse(Companion(LayerFile()));
    // The first node is the root element itself, so the next store recognises the file.
    ASSERT_EQ(doc.first_child().type(), pugi::node_element);
    const pugi::xml_node root = doc.child("vsl");
    ASSERT_TRUE(root);
    EXPECT_STREQ(root.first_child().name(), "Layer");
    EXPECT_STREQ(root.first_child().next_sibling().name(), "History");
    // The history receives the entry that a store displaces, and the first store has none to
    // displace.
    EXPECT_FALSE(root.child("History").first_child());
    const pugi::xml_node attributes = root.child("Layer").child("Attributes");
    std::vector<std::string> names;
    for (pugi::xml_node element : attributes.children())
        names.push_back(element.name());
    // Compares the whole list, so an added, missing or reordered element fails here, even one that
    // a lookup by name would still find.
    EXPECT_EQ(names, (std::vector<std::string>{"Version", "LayerType", "CoordinateSystem", "Box", "Description",
                         "DateTimeFormat", "CreatedBy", "CreatedOn", "ModifiedBy", "ModifiedOn", "ReleaseNumber",
                         "BuildNumber", "IsMPS97"}));
    EXPECT_STREQ(attributes.child_value("Version"), "12");
    EXPECT_STREQ(attributes.child_value("DateTimeFormat"), "Year\\Month\\Day-Hour(24):Minute:Second");
    EXPECT_STREQ(attributes.child_value("IsMPS97"), "False");
    // The list above has shown that the element exists, so a null child here means it is present
    // but empty.
    EXPECT_FALSE(attributes.child("CoordinateSystem").first_child()); // no coordinate system
    std::vector<std::string> box;
    for (pugi::xml_node element : attributes.child("Box").children())
        box.push_back(element.name());
    EXPECT_EQ(box, (std::vector<std::string>{"MinX", "MaxX", "MinY", "MaxY", "MinZ", "MaxZ"}));
}

TEST_F(LayerXmlTest, ThirtyStoresKeepTwentyFiveEntriesNewestFirst)
{
    for (int i = 1; i <= 30; ++i)
        Store(("store " + std::to_string(i)).c_str());
    const pugi::xml_document doc = Parse(Companion(LayerFile()));
    EXPECT_STREQ(doc.child("vsl").child("Layer").child("Attributes").child_value("Description"), "store 30");
    const std::vector<std::string> history = HistoryDescriptions(doc);
    ASSERT_EQ(history.size(), 25u);
    // The 30th store is the current entry, which leaves 29 displaced ones. The newest 25 stay: i =
    // 0 is "store 29", i = 24 is "store 5", and stores 4 to 1 have dropped off the end.
    for (int i = 0; i < 25; ++i)
        EXPECT_EQ(history[static_cast<size_t>(i)], "store " + std::to_string(29 - i));
}

TEST_F(LayerXmlTest, CompanionOfAnotherShapeStartsAfresh)
{
    const struct
    {
        // The first case ends with two entries: the old LAYER moves into the history beside the
        // Layer already there. In the other cases the old content is discarded, so the history is
        // as empty as after a first store.
        const char* content;
        size_t historyAfter; // entries in History after one store
    } cases[] = {
        {"<VSL><LAYER><Attributes/></LAYER><history><Layer/></history></VSL>", 2}, // names compare ignoring case
        {"<Root><Layer/><History/></Root>", 0},                                     // another root
        {"<vsl><History/><Layer/></vsl>", 0},                                       // entry not first
        {"<vsl><Layer/></vsl>", 0},                                                 // no History
        {"<vsl><Layer>", 0},                                                        // cannot be parsed
        {"<?xml version=\"1.0\"?><vsl><Layer/><History/></vsl>", 0}, // first node not the root element
    };
    for (const auto& c : cases) {
        // Overwrites what the previous round left, so each case starts from its own content.
        WriteFile(Companion(LayerFile()), c.content);
        Store("new");
        const pugi::xml_document doc = Parse(Companion(LayerFile()));
        EXPECT_EQ(HistoryDescriptions(doc).size(), c.historyAfter) << c.content;
        // Either spelling passes, since an accepted file may keep its own letter case.
        EXPECT_TRUE(doc.first_child().child("Layer") || doc.first_child().child("LAYER")) << c.content;
    }
}

TEST_F(LayerXmlTest, DescriptionIsEscapedTwiceInTheFile)
{
    Store("a&b <c>\nd");
    const std::string text = ReadWholeFile(Companion(LayerFile()));
    // Searches the raw bytes, because a parser would already undo one level. The ampersand goes
    // from & to &amp; to &amp;amp;, and the line break from &#10; to &amp;#10;.
    EXPECT_NE(text.find("<Description>a&amp;amp;b &amp;lt;c&amp;gt;&amp;#10;d</Description>"), std::string::npos)
        << text;
    const pugi::xml_document doc = Parse(Companion(LayerFile()));
    const std::string once = doc.child("vsl").child("Layer").child("Attributes").child_value("Description");
    EXPECT_EQ(once, "a&amp;b &lt;c&gt;&#10;d");
    // Parsing removed the outer level, so a reader of the companion must still call
    // UnescapeXmlText to get the description back.
    EXPECT_EQ(UnescapeXmlText(once.c_str()), "a&b <c>\nd");
}

TEST_F(LayerXmlTest, RecordFieldsAndTheStoringLibrary)
{
    record.SetMigratedFromMPS97(); // any non-zero flag writes "True"
    record.SetCoordSys(Utm15());
    // The arguments are the minimum and maximum corners, while the file lists the box axis by
    // axis. The values checked below, 1.5 and 20.25, are exact in binary, so they can be compared
    // as text.
    record.SetExtents({1.5, -2, 0}, {10, 20.25, 3});
    Store("fields");
    const pugi::xml_document doc = Parse(Companion(LayerFile()));
    const pugi::xml_node attributes = doc.child("vsl").child("Layer").child("Attributes");
    EXPECT_STREQ(attributes.child_value("IsMPS97"), "True");
    EXPECT_TRUE(attributes.child("CoordinateSystem").first_child());
    EXPECT_STREQ(attributes.child("Box").child_value("MinX"), "1.5");
    EXPECT_STREQ(attributes.child("Box").child_value("MaxY"), "20.25");
    CString release;
    WORD build = 0;
    // The expected release and build come from the library at run time, so the test needs no
    // change when the version does.
    CLayerAttributes::GetModuleVersionString(release, build);
    EXPECT_EQ(CString(attributes.child_value("ReleaseNumber")), release);
    EXPECT_EQ(std::stoi(attributes.child_value("BuildNumber")), build);
}

TEST_F(LayerXmlTest, NoDocumentComponentMeansNoCompanion)
{
    // The usual registration comes first, so that the failing factory registered after it is the
    // one in force.
    RegisterXMLDOM();
    RegisterComClass(CLSID_DOMDocument, "Msxml2.DOMDocument", [](IUnknown** object) {
        *object = nullptr;
        return REGDB_E_CLASSNOTREG;
    });
    COleVariant destination;
    IXMLDOMDocument* document = nullptr;
    IXMLDOMNode* entry = nullptr;
    // Non-fatal on purpose: an ASSERT would leave the test before the working factory is put back.
    EXPECT_FALSE(OpenLayerXml(LayerFile().c_str(), "vsl", "Layer", 25, &destination, &document, &entry));
    Store("none");
    // The registration is not tied to the fixture, so it has to be restored here or later tests
    // could not create documents.
    RegisterComClass(CLSID_DOMDocument, "Msxml2.DOMDocument", CreateXMLDOMDocument);
    EXPECT_FALSE(std::filesystem::exists(Companion(LayerFile())));
}

TEST_F(LyrDocTest, EveryStoreOfTheDocumentRotatesTheCompanion)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    ASSERT_TRUE(reference.MakeVslWrite());
    CLyrDoc* document = reference.GetLyrDoc();
    for (int i = 1; i <= 30; ++i) {
        document->GetAttributes().SetLayerDescription(("store " + std::to_string(i)).c_str());
        // Goes through the document's own Store, where the tests above call the companion writer
        // directly.
        ASSERT_TRUE(document->Store());
    }
    const pugi::xml_document doc = Parse(folder + "/Layer.vsl.xml");
    EXPECT_STREQ(doc.child("vsl").child("Layer").child("Attributes").child_value("Description"), "store 30");
    const std::vector<std::string> history = HistoryDescriptions(doc);
    // Must be fatal, since front() and back() on an empty vector are undefined.
    ASSERT_EQ(history.size(), 25u);
    EXPECT_EQ(history.front(), "store 29");
    EXPECT_EQ(history.back(), "store 5");
}
