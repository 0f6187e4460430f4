// The layer parameter editor: enabling, the rename cascade, adding, deleting and saving.
#include "layerdocs/LayerXMLEditDlg.h"

#include "formats/ArcObjectsLayerInfo.h"
#include "formats/ArcObjectsView.h"
#include "platform/components/ArcObjectsInterfaces.h"

#include "layerdocs/XMLDocument.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gdal_priv.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// S1 occurs in both layers so that a rename by name can be seen to cross layers, and the second
// parameter's value contains escaped quotes to follow through reading and display.
constexpr const char* kTwoLayers = R"(<Root>
  <Layer Name="A"><Params Name="S1" Url="http://a/1"><param Name="well" Value="UWI"/><param Name="k" Value="&quot;v&quot;"/></Params><Params Name="S2" Url="http://a/2"/></Layer>
  <Layer Name="B"><Params Name="S1" Url="http://b/1"/></Layer>
</Root>)";

// Opens in binary mode so that line ends reach the comparison unchanged. A file that cannot be
// opened gives an empty string.
std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cast is unchecked and the control is dereferenced at once, so the id must name a combo box
// of this dialog.
CComboBoxEx& Box(CDialog& dialog, UINT id)
{
    return *static_cast<CComboBoxEx*>(dialog.GetDlgItem(static_cast<int>(id)));
}

bool Enabled(CDialog& dialog, UINT id)
{
    return dialog.GetDlgItem(static_cast<int>(id))->IsWindowEnabled() != FALSE;
}

/// The parameter file, the caller's set list and the editor's scripted run.
class LayerXMLEditTest : public ::testing::Test
{
protected:
    // Null content leaves the file unwritten, so the document starts on a path where nothing
    // exists. The set list is not emptied here, so a test that opens a second file calls
    // DeleteParameterSets first.
    void Open(const char* content)
    {
        // The stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the document below reads it.
        if (content)
            std::ofstream(Path()) << content;
        doc = std::make_unique<CXMLDocument>(Path().c_str(), "");
        LoadParameterSets(*doc, sets);
    }
    // The list holds plain pointers, which the array's own destructor would not free. This body
    // runs while the document and the other members still exist.
    ~LayerXMLEditTest() override { DeleteParameterSets(sets); }
    std::string Path() const { return temp / "LayerParams.xml"; }

    /// Runs the editor with script, then leaves by Escape unless the script ended it.
    INT_PTR Run(std::function<void(CLayerXMLEditDlg&)> script)
    {
        // The script is only registered here; it runs inside DoModal below, once the editor is up.
        ui.ScriptDialog("CLayerXMLEditDlg", [script](CDialog& dialog) {
            auto& editor = static_cast<CLayerXMLEditDlg&>(dialog);
            script(editor);
            if (!editor.HasEnded())
                editor.PressButton(IDCANCEL);
        });
        CLayerXMLEditDlg editor;
        // The pointers must be set before DoModal. The editor works on the fixture's own document
        // and list, which is why SetNames can show its edits while it is still open.
        editor.m_pXMLDoc = doc.get();
        editor.m_pParameterSets = &sets;
        editor.m_pArcObjectsView = &CArcObjectsView::Instance();
        return editor.DoModal();
    }

    // Gives "layer/set" for each entry in list order, read from the caller's list and not from the
    // controls, so it shows what the editor has really changed.
    std::vector<std::string> SetNames()
    {
        std::vector<std::string> names;
        for (CXMLParameterSet* set : sets)
            names.push_back((set->GetLayerName() + "/" + set->GetName()).GetString());
        return names;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the document that was
    // opened on a path inside it.
    ScopedTempFolder temp;
    ScopedScriptedUI ui;
    std::unique_ptr<CXMLDocument> doc;
    CXMLParameterSetArray sets;
};

} // namespace

TEST_F(LayerXMLEditTest, FileWithoutLayersEnablesOnlyNewLayer)
{
    Open(nullptr);
    Run([](CLayerXMLEditDlg& editor) {
        const struct
        {
            UINT id;
            bool enabled;
        } expected[] = {
            {IDC_XML_LAYERS, false}, {IDC_XML_DELETE_LAYER, false}, {IDC_XML_NEW_SET, false},
            {IDC_XML_SETS, false}, {IDC_XML_DELETE_SET, false}, {IDC_XML_NEW_PARAMETER, false},
            {IDC_XML_DELETE_PARAMETER, false}, {IDC_XML_EDIT_PARAMETER, false}, {IDC_XML_NEW_LAYER, true},
        };
        // The control id is added to the message because a failing row would otherwise not say
        // which control it meant.
        for (const auto& e : expected)
            EXPECT_EQ(Enabled(editor, e.id), e.enabled) << e.id;
        EXPECT_EQ(Box(editor, IDC_XML_LAYERS).GetCount(), 0);
    });
}

TEST_F(LayerXMLEditTest, ListsSetsByLayerNameAndEnablesRowActionsOnClick)
{
    // Two elements share the name A and hold one set each. Sets are matched by layer name and not
    // by element, so each element lists both.
    Open(R"(<Root><Layer Name="A"><Params Name="S1"/></Layer><Layer Name="A"><Params Name="S2"/></Layer></Root>)");
    Run([](CLayerXMLEditDlg& editor) {
        // Two elements of one name each list the sets of both.
        ASSERT_EQ(editor.GetLayers().GetSize(), 2);
        EXPECT_EQ(editor.GetLayers()[0]->GetParameterSets().GetSize(), 2);
        EXPECT_EQ(editor.GetLayers()[1]->GetParameterSets().GetSize(), 2);
        // Deleting a set is possible from the start because a set is already selected, while the
        // parameter actions wait for a click on a row.
        EXPECT_TRUE(Enabled(editor, IDC_XML_DELETE_SET));
        EXPECT_FALSE(Enabled(editor, IDC_XML_EDIT_PARAMETER));
    });
    // The sets of the first file must go before the second file is loaded into the same list.
    DeleteParameterSets(sets);
    Open(kTwoLayers);
    Run([](CLayerXMLEditDlg& editor) {
        auto& list = *static_cast<CListCtrl*>(editor.GetDlgItem(IDC_XML_PARAMETERS));
        // The editor opens on the first set of the first layer, A/S1, which has two parameters.
        ASSERT_EQ(list.GetItemCount(), 2);
        // Row 1, column 1 is the value of "k", shown with real quotes in place of the escaped ones
        // in the file.
        EXPECT_EQ(list.GetItemText(1, 1), "\"v\"");
        CString url;
        editor.GetDlgItemText(IDC_XML_URL, url);
        EXPECT_EQ(url, "http://a/1");
        list.ClickItem(0);
        EXPECT_TRUE(Enabled(editor, IDC_XML_EDIT_PARAMETER));
        EXPECT_TRUE(Enabled(editor, IDC_XML_DELETE_PARAMETER));
        // Selecting a row and reading the fields do not count as a change.
        EXPECT_FALSE(editor.IsChanged());
    });
}

TEST_F(LayerXMLEditTest, RenamesCascadeByName)
{
    Open(kTwoLayers);
    Run([&](CLayerXMLEditDlg& editor) {
        CComboBoxEx& setBox = Box(editor, IDC_XML_SETS);
        setBox.TypeText("Renamed"); // typing alone changes nothing
        EXPECT_EQ(SetNames(), (std::vector<std::string>{"A/S1", "A/S2", "B/S1"}));
        // Ending the edit is what commits the typed name; the list was still unchanged just
        // before.
        setBox.EndEdit();
        // Every set called S1, in any layer, takes the new name.
        EXPECT_EQ(SetNames(), (std::vector<std::string>{"A/Renamed", "A/S2", "B/Renamed"}));
        CString shown;
        // The box's own entry must follow the rename too, or it would go on offering the old name.
        setBox.GetLBText(0, shown);
        EXPECT_EQ(shown, "Renamed");

        // Once two sets share a name, a later rename changes both.
        setBox.ClickItem(1);
        setBox.TypeText("Renamed");
        setBox.EndEdit();
        EXPECT_EQ(SetNames(), (std::vector<std::string>{"A/Renamed", "A/Renamed", "B/Renamed"}));
        // Matching by the old name cannot tell merged sets apart: all three are called "Renamed"
        // by now, so this single edit turns every one into "Last", including the one in layer B.
        setBox.ClickItem(0);
        setBox.TypeText("Last");
        setBox.EndEdit();
        EXPECT_EQ(SetNames(), (std::vector<std::string>{"A/Last", "A/Last", "B/Last"}));

        // A layer rename follows the same rule on the layer name: both sets of A move to Z, and B
        // keeps its own.
        CComboBoxEx& layerBox = Box(editor, IDC_XML_LAYERS);
        layerBox.TypeText("Z");
        layerBox.EndEdit();
        EXPECT_EQ(SetNames(), (std::vector<std::string>{"Z/Last", "Z/Last", "B/Last"}));
        EXPECT_TRUE(editor.IsChanged());
        editor.PressButton(IDC_XML_SAVE);
    });
    EXPECT_NE(Read(Path()).find("<Layer Name=\"Z\">"), std::string::npos);
    EXPECT_EQ(ui.CountContaining("Parameters data saved successfully in:\n " + Path()), 1u);
}

TEST_F(LayerXMLEditTest, AddsLayerSetAndParameterAndSaves)
{
    Open(nullptr);
    // The dialog scripts are registered before the editor runs because the dialogs open inside its
    // button presses.
    ui.ScriptDialog("CNewLayerDlg", [](CDialog& dialog) {
        CComboBoxEx& box = Box(dialog, IDC_XML_LAYERS);
        EXPECT_EQ(box.GetCount(), 0); // no identify results to offer
        box.TypeText("Wells");
        box.EndEdit();
        dialog.PressButton(IDOK);
    });
    ui.ScriptDialog("New Set", [](CDialog& dialog) {
        static_cast<CEdit*>(dialog.GetDlgItem(IDC_NEW_SET_NAME))->TypeText("Well page");
        dialog.PressButton(IDOK);
    });
    // One entry is used up per opening of the parameter dialog, so the list must hold as many
    // entries as the button is pressed, three here. The first has no value, to show that it is
    // dropped.
    std::vector<std::pair<std::string, std::string>> parameters = {{"uwi", ""}, {"uwi", "UWI"}, {"mode", "\"full\""}};
    ui.ScriptDialog("CParametersDlg", [&parameters](CDialog& dialog) {
        // The binding copies the pair, so the id and value stay valid after the entry is erased on
        // the next line.
        const auto [id, value] = parameters.front();
        parameters.erase(parameters.begin());
        Box(dialog, IDC_PARAMETER_ID).TypeText(id.c_str());
        Box(dialog, IDC_PARAMETER_ID).EndEdit();
        Box(dialog, IDC_PARAMETER_VALUE).TypeText(value.c_str());
        Box(dialog, IDC_PARAMETER_VALUE).EndEdit();
        dialog.PressButton(IDOK);
    });
    Run([](CLayerXMLEditDlg& editor) {
        EXPECT_TRUE(editor.PressButton(IDC_XML_NEW_LAYER));
        EXPECT_TRUE(editor.PressButton(IDC_XML_NEW_SET));
        // Typed after the new set was added, so the address belongs to that set when the file is
        // saved.
        static_cast<CEdit*>(editor.GetDlgItem(IDC_XML_URL))->TypeText("http://wells/show");
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(editor.PressButton(IDC_XML_NEW_PARAMETER));
        auto& list = *static_cast<CListCtrl*>(editor.GetDlgItem(IDC_XML_PARAMETERS));
        EXPECT_EQ(list.GetItemCount(), 2); // the parameter without a value was not added
        EXPECT_TRUE(editor.PressButton(IDC_XML_SAVE));
        // Saving clears the changed state, which is what lets the OK below leave without a
        // question.
        EXPECT_FALSE(editor.IsChanged());
        editor.PressButton(IDOK); // nothing unsaved: leaves without asking
    });
    // The whole file is compared, so tab indentation, attribute order and the space before the
    // closing slash all count. The quotes around "full" are escaped again on the way out.
    EXPECT_EQ(Read(Path()), "<Root>\n\t<Layer Name=\"Wells\">\n\t\t<Params Name=\"Well page\" Url=\"http://wells/show\">\n"
                            "\t\t\t<param Name=\"uwi\" Value=\"UWI\" />\n\t\t\t<param Name=\"mode\" Value=\"&quot;full&quot;\" />\n"
                            "\t\t</Params>\n\t</Layer>\n</Root>\n");
    EXPECT_EQ(SetNames(), (std::vector<std::string>{"Wells/Well page"}));
    EXPECT_EQ(ui.CountContaining("Any changes will be lost"), 0u);
}

TEST_F(LayerXMLEditTest, DeletingALayerTakesItsSetsAndLeavingAsksOnce)
{
    Open(kTwoLayers);
    // The yes is queued before the editor runs; it answers the question that OK raises while
    // changes are unsaved.
    ui.Answer(IDYES);
    Run([](CLayerXMLEditDlg& editor) {
        // Deletes the selected layer, A, and with it S1 and S2, leaving only B/S1 in the caller's
        // list.
        EXPECT_TRUE(editor.PressButton(IDC_XML_DELETE_LAYER));
        ASSERT_EQ(editor.GetLayers().GetSize(), 1);
        editor.PressButton(IDOK);
        EXPECT_TRUE(editor.HasEnded());
    });
    // The caller's list keeps the deletion even though nothing was saved; only the file still has
    // all three sets, as the second reading shows.
    EXPECT_EQ(SetNames(), (std::vector<std::string>{"B/S1"}));
    EXPECT_EQ(ui.CountContaining("Any changes will be lost. Do you want to\nexit editor?"), 1u);
    // Nothing was saved: the next reading of the file shows it as it was.
    CXMLDocument again(Path().c_str(), "");
    CXMLParameterSetArray reread;
    LoadParameterSets(again, reread);
    EXPECT_EQ(reread.GetSize(), 3);
    // This list is local to the test, so the fixture's destructor does not free its sets.
    DeleteParameterSets(reread);
}

TEST_F(LayerXMLEditTest, UnreadableFileIsNotSavedOver)
{
    // Cut off in the middle of a tag, so it cannot be parsed. Saving has to report this once and
    // leave the bytes exactly as they were, since writing would destroy whatever the user could
    // still recover.
    const std::string damaged = "<Root><Layer Name=\"A\"><Params";
    Open(damaged.c_str());
    Run([](CLayerXMLEditDlg& editor) {
        editor.PressButton(IDC_XML_NEW_LAYER);
        editor.PressButton(IDC_XML_SAVE);
    });
    EXPECT_EQ(Read(Path()), damaged);
    EXPECT_EQ(ui.CountContaining("cannot be read as XML"), 1u);
    EXPECT_EQ(ui.CountContaining("saved successfully"), 0u);
}

namespace {

/// The editor with the view component holding an image of one band (value 7 everywhere, on
/// x 1000..1200, y 500..600) that the last identify found.
class LayerXMLEditIdentifyTest : public LayerXMLEditTest
{
protected:
    LayerXMLEditIdentifyTest()
    {
        GDALAllRegister();
        // The view is one shared instance, so anything left from an earlier test is shut down
        // before the component is registered and given its layer.
        CArcObjectsView::Instance().Shutdown();
        RegisterArcObjectsViewComponent();
        const std::string path = temp / "tile.tif";
        GDALDriver* driver = GetGDALDriverManager()->GetDriverByName("GTiff");
        std::unique_ptr<GDALDataset> dataset(driver->Create(path.c_str(), 20, 10, 1, GDT_Byte, nullptr));
        std::vector<GByte> band(200, 7);
        EXPECT_EQ(dataset->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 20, 10, band.data(), 20, 10, GDT_Byte, 0, 0,
                                                      nullptr),
                  CE_None);
        // Destroying the dataset closes it and writes the pixels out, which must happen before the
        // view opens the same file.
        dataset.reset();
        // World file: pixels of 10 by 10, with the centre of the upper left one at 1005, 595. The
        // left edge is 1005 - 5 = 1000 and the right 1000 + 20 * 10 = 1200; the top is 595 + 5 =
        // 600 and the bottom 600 - 10 * 10 = 500.
        std::ofstream(temp / "tile.tfw") << "10\n0\n0\n-10\n1005\n595\n";
        CAORasterFileLayerInfo info;
        info.FileName(path.c_str());
        info.SetUseSpatialReference(FALSE);
        EXPECT_TRUE(CArcObjectsView::Instance().AddLayer(info, layer));
        // A box of 20 by 20 around 1100, 550, the middle of the image, so the identify is sure to
        // meet the band.
        EXPECT_TRUE(CArcObjectsView::Instance().GenerateIdentifyResults(1090, 540, 1110, 560));
    }
    // Shuts the view down before the base class's members are destroyed, among them the folder
    // that holds the image.
    ~LayerXMLEditIdentifyTest() override { CArcObjectsView::Instance().Shutdown(); }

    CArcObjectsLayer layer;
};

// Returns the texts in box order, because the tests also check which entry comes first.
std::vector<std::string> Entries(CComboBoxEx& box)
{
    std::vector<std::string> entries;
    for (int i = 0; i < box.GetCount(); ++i) {
        CString text;
        box.GetLBText(i, text);
        entries.push_back(text.GetString());
    }
    return entries;
}

} // namespace

TEST_F(LayerXMLEditIdentifyTest, NewLayerOffersTheIdentifyLayersWithoutElement)
{
    struct Case
    {
        const char* file;
        std::vector<std::string> offered;
        const char* chosen; // the new "Layer" element's name
    };
    // In the first case "tile" has no element yet, so it is offered and OK takes it without
    // typing. In the second it has one, so the box is empty and OK adds a layer with an empty
    // name.
    const Case cases[] = {
        {kTwoLayers, {"tile"}, "tile"},
        {"<Root><Layer Name=\"tile\"/></Root>", {}, ""}, // already there: nothing to offer
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Open(c.file);
        std::vector<std::string> offered;
        // Registered anew on each pass because it captures that pass's own list by reference.
        ui.ScriptDialog("CNewLayerDlg", [&offered](CDialog& dialog) {
            offered = Entries(Box(dialog, IDC_XML_LAYERS));
            dialog.PressButton(IDOK);
        });
        // Starts as a text that neither case expects, so a script that never ran cannot pass for
        // the empty name.
        CString chosen = "none";
        Run([&chosen](CLayerXMLEditDlg& editor) {
            EXPECT_TRUE(editor.PressButton(IDC_XML_NEW_LAYER));
            const CXMLLayerArray& layers = editor.GetLayers();
            // A new layer is appended, so it is the last one.
            chosen = layers.GetAt(layers.GetSize() - 1)->GetName();
        });
        EXPECT_EQ(offered, c.offered);
        EXPECT_EQ(chosen, c.chosen);
        DeleteParameterSets(sets);
    }
}

TEST_F(LayerXMLEditIdentifyTest, ParameterDialogOffersTheFieldsOfTheIdentifiedFeatures)
{
    Open(kTwoLayers);
    // The dialog opens twice, for the new parameter and for the edit, and each opening adds two
    // lists. Indexes 0 and 1 belong to the new parameter, 2 and 3 to the edited one.
    std::vector<std::vector<std::string>> offered; // id box, value box, per run
    ui.ScriptDialog("CParametersDlg", [&offered](CDialog& dialog) {
        offered.push_back(Entries(Box(dialog, IDC_PARAMETER_ID)));
        offered.push_back(Entries(Box(dialog, IDC_PARAMETER_VALUE)));
        dialog.PressButton(IDOK);
    });
    Run([](CLayerXMLEditDlg& editor) {
        // A new parameter takes the first field offered as its id and as its value.
        EXPECT_TRUE(editor.PressButton(IDC_XML_NEW_PARAMETER));
        auto& list = *static_cast<CListCtrl*>(editor.GetDlgItem(IDC_XML_PARAMETERS));
        ASSERT_EQ(list.GetItemCount(), 3);
        // Both columns take the field's name; the pixel value 7 is not what the dialog offers.
        EXPECT_EQ(list.GetItemText(2, 0), "Band 1");
        EXPECT_EQ(list.GetItemText(2, 1), "Band 1");
        // Editing a parameter offers its own id and value first.
        list.ClickItem(1);
        EXPECT_TRUE(editor.PressButton(IDC_XML_EDIT_PARAMETER));
    });
    // Stops the test here if a dialog did not open, since the indexing below would then run past
    // the end.
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0], (std::vector<std::string>{"Band 1"}));
    EXPECT_EQ(offered[1], (std::vector<std::string>{"Band 1"}));
    // The parameter's current id comes first, so pressing OK without a choice keeps it; the
    // identified field follows.
    EXPECT_EQ(offered[2], (std::vector<std::string>{"k", "Band 1"}));
    EXPECT_EQ(offered[3], (std::vector<std::string>{"\"v\"", "Band 1"}));
}
