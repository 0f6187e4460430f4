// The identify dialog against a recording view component and a layer parameter file made by
// the test: the tree, the field list, the set list and the addresses Launch opens.
#include "formats/AOIdentifyDlg.h"

#include "RecordingArcObjectsView.h"
#include "platform/win/Shell.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// Five sets over three layers, each picked for one case. A Value that names a field, such as UWI,
// is replaced by the feature's value, while one in quotes, such as "brief", is sent as the literal
// text. NOFIELD names no scripted field, and "wells" differs from "Wells" only in case.
constexpr const char* kParams = R"(<Root>
  <Layer Name="Wells">
    <Params Name="Web" Url="https://example.com/A"><param Name="well" Value="UWI"/><param Name="mode" Value="&quot;brief&quot;"/></Params>
    <Params Name="Local" Url="file:///etc/passwd"><param Name="well" Value="UWI"/></Params>
    <Params Name="Bare" Url="https://example.com/B"><param Name="missing" Value="NOFIELD"/></Params>
  </Layer>
  <Layer Name="wells"><Params Name="Other case" Url="https://example.com/C"/></Layer>
  <Layer Name="Faults"><Params Name="Fault page" Url="https://example.com/F"/></Layer>
</Root>)";

class AOIdentifyDlgTest : public ::testing::Test
{
protected:
    AOIdentifyDlgTest()
    {
        if (const char* old = std::getenv("LITHOSCAPE_DATA_DIR"))
            m_oldData = old;
        // Set before the dialog is created, so the test's LayerParams.xml is found whichever later
        // step reads the variable.
        setenv("LITHOSCAPE_DATA_DIR", m_data.String().c_str(), 1);
        unsetenv("ORV_EDIT_XML_PARAMS");
        std::ofstream(m_data / "LayerParams.xml") << kParams;
        // Addresses are recorded instead of being opened. The lambda holds this, so the opener has
        // to be reset before the fixture goes away.
        AfxSetAddressOpener([this](const CString& address) {
            m_opened.push_back(std::string(address));
            return true;
        });
        s.identifyLayers = {"Wells", "Faults"};
        // Features are keyed by layer, and fields by "layer/feature" as a flat list of name and
        // value in turn. Faults gets no features.
        s.features["Wells"] = {"4711", "4712"};
        s.fields["Wells/4711"] = {"UWI", "4711", "DEPTH", "1200"};
        // The ampersand is there for the launch test, which expects it in the address as %26.
        s.fields["Wells/4712"] = {"UWI", "47&12", "DEPTH", "900"};
        EXPECT_TRUE(m_dialog.Create());
        EXPECT_TRUE(CArcObjectsView::Instance().CreateView());
    }
    ~AOIdentifyDlgTest() override
    {
        // The opener outlives the fixture, so the lambda with its dangling this must be taken out
        // first.
        AfxSetAddressOpener(nullptr);
        if (m_oldData.empty())
            unsetenv("LITHOSCAPE_DATA_DIR");
        else
            setenv("LITHOSCAPE_DATA_DIR", m_oldData.c_str(), 1);
    }

    // Clears before filling, so a repeated call starts from an empty tree.
    BOOL Show()
    {
        m_dialog.ClearResults();
        return m_dialog.ShowResults(&CArcObjectsView::Instance());
    }
    // Keeps the order of the box, which lets a test check the sorting as well as the names.
    std::vector<std::string> SetNames()
    {
        std::vector<std::string> names;
        CComboBox& box = m_dialog.GetSetBox();
        for (int i = 0; i < box.GetCount(); ++i) {
            CString text;
            box.GetLBText(i, text);
            names.push_back(std::string(text));
        }
        return names;
    }
    // Goes through the box and the button's id, the way a user would. The search from -1 begins at
    // the first entry.
    void LaunchSet(const char* name)
    {
        CComboBox& box = m_dialog.GetSetBox();
        box.SetCurSel(box.FindStringExact(-1, name));
        m_dialog.PressButton(IDC_AO_IDENTIFY_LAUNCH);
    }
    // Steps over siblings, so Root(1) is Faults. An index past the last root gives null.
    HTREEITEM Root(int index)
    {
        HTREEITEM item = m_dialog.GetTree().GetRootItem();
        while (item && index-- > 0)
            item = m_dialog.GetTree().GetNextSiblingItem(item);
        return item;
    }

    ScopedScriptedUI m_ui;
    ScopedRecordingView m_recording;
    // Binds to m_recording.script and so must stay declared after m_recording. m_dialog comes last
    // and is therefore destroyed first, while the view and the folder still exist.
    RecordingScript& s = m_recording.script;
    ScopedTempFolder m_data;
    std::string m_oldData;
    std::vector<std::string> m_opened;
    CAOIdentifyDlg m_dialog;
};

TEST_F(AOIdentifyDlgTest, NothingIdentifiedShowsNoLayers)
{
    s.identifyLayers.clear();
    ASSERT_TRUE(Show());
    CTreeCtrl& tree = m_dialog.GetTree();
    ASSERT_EQ(tree.GetCount(), 1u);
    EXPECT_EQ(tree.GetItemText(tree.GetRootItem()), "(no layers)");
    // Item data of 0 marks an item with no feature behind it, so selecting the placeholder yields
    // a null feature.
    EXPECT_EQ(tree.GetItemData(tree.GetRootItem()), 0u);
    tree.SelectItem(tree.GetRootItem());
    EXPECT_EQ(m_dialog.GetSelectedFeature(), nullptr);
    EXPECT_EQ(m_dialog.GetList().GetItemCount(), 0);
    EXPECT_FALSE(m_dialog.GetEditButton().IsWindowEnabled()) << "no ORV_EDIT_XML_PARAMS";

    // An empty list still succeeds and shows the placeholder, whereas a missing array makes
    // ShowResults fail and leaves the tree bare.
    s.nullArray = true;
    EXPECT_FALSE(Show()) << "the view gave no layer names";
    EXPECT_EQ(tree.GetCount(), 0u);
}

TEST_F(AOIdentifyDlgTest, FirstFeatureIsSelectedWithItsFieldsAndSets)
{
    ASSERT_TRUE(Show());
    CTreeCtrl& tree = m_dialog.GetTree();
    // Wells, its two features and Faults make four items.
    EXPECT_EQ(tree.GetCount(), 4u);
    ASSERT_NE(m_dialog.GetSelectedFeature(), nullptr);
    EXPECT_EQ(m_dialog.GetSelectedFeature()->m_strName, "4711");
    CListCtrl& list = m_dialog.GetList();
    ASSERT_EQ(list.GetItemCount(), 2);
    EXPECT_EQ(list.GetItemText(1, 0), "DEPTH");
    EXPECT_EQ(list.GetItemText(1, 1), "1200");
    EXPECT_EQ(list.GetColumnHeading(0), "Field");
    EXPECT_EQ(SetNames(), (std::vector<std::string>{"Bare", "Local", "Web"})) << "sorted, this layer's only";

    // A layer without features leaves the list as it was; a layer item shows its first feature.
    tree.SelectItem(Root(1));
    EXPECT_EQ(list.GetItemText(1, 1), "1200");
    tree.SelectItem(tree.GetChildItem(Root(0)));
    tree.SelectItem(tree.GetNextSiblingItem(tree.GetChildItem(Root(0))));
    EXPECT_EQ(list.GetItemText(1, 1), "900");
    tree.SelectItem(Root(0));
    EXPECT_EQ(m_dialog.GetSelectedFeature()->m_strName, "4711");
}

TEST_F(AOIdentifyDlgTest, LaunchOpensTheSetsAddressWithEncodedValues)
{
    ASSERT_TRUE(Show());
    LaunchSet("Web");
    LaunchSet("Bare");
    CTreeCtrl& tree = m_dialog.GetTree();
    // Moves on to feature 4712, whose UWI is 47&12.
    tree.SelectItem(tree.GetNextSiblingItem(tree.GetChildItem(Root(0))));
    LaunchSet("Web");
    LaunchSet("Local");
    // Web for 4711 fills in the UWI and drops the quotes around brief. Bare keeps its parameter
    // name with an empty value because the field does not exist.
    EXPECT_EQ(m_opened, (std::vector<std::string>{"https://example.com/A?well=4711&mode=brief",
                                                  "https://example.com/B?missing=",
                                                  "https://example.com/A?well=47%2612&mode=brief"}))
        << "the file: address was not opened";
}

TEST_F(AOIdentifyDlgTest, ResultsAndSetsAreFreedAndReloaded)
{
    ASSERT_TRUE(Show());
    const int sets = m_dialog.GetParameterSets().GetSize();
    // The file is loaded whole: three sets for Wells and one each for wells and Faults, not only
    // those of the identified layers.
    EXPECT_EQ(sets, 5);
    ASSERT_TRUE(Show());
    EXPECT_EQ(m_dialog.GetParameterSets().GetSize(), sets) << "the sets of the last loading were replaced";
    m_dialog.ClearResults();
    EXPECT_EQ(m_dialog.GetTree().GetCount(), 0u);
    EXPECT_EQ(m_dialog.GetSelectedFeature(), nullptr);
}

} // namespace
