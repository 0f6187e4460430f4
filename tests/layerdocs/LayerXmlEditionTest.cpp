// The XML layer editor and its parameter sets belong to the current edition: the earlier one
// finds no sets and refuses to open the editor, leaving the parameter file as it is.
#include "frame/Edition.h"
#include "layerdocs/LayerXMLEditDlg.h"
#include "layerdocs/XMLDocument.h"
#include "layerdocs/XMLParameterSet.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace layer_xml_edition_test {

namespace {

constexpr const char* kParameters = R"(<Root>
  <Layer Name="A"><Params Name="S1" Url="http://a/1"><param Name="well" Value="UWI"/></Params><Params Name="S2" Url="http://a/2"/></Layer>
</Root>)";

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

TEST(XmlLayerEditorEdition, SetsAndEditorAreTheCurrentEditionsOnly)
{
    ScopedTempFolder temp;
    ScopedScriptedUI ui;
    const std::string path = temp / "LayerParams.xml";
    std::ofstream(path) << kParameters;
    CXMLDocument document(path.c_str(), "");
    CXMLParameterSetArray sets;
    LoadParameterSets(document, sets);
    const bool current = !Edition::IsEarlier();
    EXPECT_EQ(sets.GetSize(), current ? 2 : 0);

    bool shown = false;
    ui.ScriptDialog("CLayerXMLEditDlg", [&shown](CDialog& dialog) {
        shown = true;
        dialog.PressButton(IDCANCEL);
    });
    {
        CLayerXMLEditDlg editor;
        editor.m_pXMLDoc = &document;
        editor.m_pParameterSets = &sets;
        EXPECT_EQ(editor.DoModal(), IDCANCEL);
    }
    EXPECT_EQ(shown, current);
    EXPECT_EQ(ui.CountContaining("This edition of the library has no XML layer editor."), current ? 0u : 1u);
    EXPECT_EQ(Read(path), kParameters);
    DeleteParameterSets(sets);
}

} // namespace layer_xml_edition_test
