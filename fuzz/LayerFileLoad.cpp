// Feeds arbitrary bytes to the layer-file reader: the attribute section with its object
// groups and entity descriptions, then the tagged sheet list with one sheet record per group
// and the read-only status. Nothing may crash, hang or leak; the only way out of a bad file is
// the archive's own exceptions (or the "schema too old" code). A file that loads is stored
// again, which must not fail in any other way either.
//
// With LITHOSCAPE_FUZZ_WRITE_SEEDS=<folder> set, the target instead reads <folder>/two_groups,
// turns its first group into a group of an external data source whose entity description
// carries ArcSDE connection settings (the description's version-2 record), writes the layer
// file again as <folder>/external_sde_group; likewise arcgis_groups (every group an ArcGIS
// layer's) and pies_group (the first group a group of pies); then exits.
#include "layerdocs/LyrDoc.h"
#include "formats/ArcObjectsLayerInfo.h"
#include "layerdocs/ObjectGroupData.h"
#include "sheets/Sheet.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/File.h"
#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Answers every box with its default button and cancels every dialog, without output.
class SilentUserInterface final : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override { return {request.defaultId}; }
    void RunModalDialog(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
};

class FuzzDoc : public CLyrDoc
{
public:
    FuzzDoc() { SetQuietLoad(true); }

    void Load(const uint8_t* data, size_t size)
    {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        // A path that names no file: nothing is copied beside it.
        file.SetFilePath("/nonexistent-layer-folder/Layer.vsl");
        CArchive ar(&file, CArchive::load);
        m_Attributes.Load(ar, pfAll);
        SerializeSheets(ar);
    }

    void Store(CMemFile& file)
    {
        file.SetFilePath("/nonexistent-layer-folder/Layer.vsl");
        CArchive ar(&file, CArchive::store);
        m_Attributes.Store(ar);
        SerializeSheets(ar);
        ar.Close();
    }

    // Makes the first group an external data source's group with ArcSDE settings.
    void MakeExternalSdeGroup()
    {
        // Storing makes a record of the group's new kind for a group without a sheet.
        DeleteSheets();
        CObjectGroupData* group = m_Attributes.GetObjectGroups().GetHead();
        group->SetSheetType(stExternal);
        CSDEConnectionInfo sde;
        sde.SetServer("gisserver");
        sde.SetInstance("5151");
        sde.SetDatabase("wells");
        sde.SetUser("reader");
        sde.SetVersion("SDE.DEFAULT");
        group->GetEntityDesc()->SetSDEConnectionInfo(&sde);
    }

    // Makes the first group a group of pies (its record carries an empty pie definition).
    void MakePiesGroup()
    {
        DeleteSheets();
        m_Attributes.GetObjectGroups().GetHead()->SetSheetType(stPies);
    }

    // Makes every group an ArcGIS layer's group with a file layer description of its own.
    void MakeArcGisGroups()
    {
        DeleteSheets();
        CAOFileLayerInfo info;
        info.FileName("/data/wells.shp");
        CObjectGroupDataList& groups = m_Attributes.GetObjectGroups();
        for (POSITION pos = groups.GetHeadPosition(); pos;) {
            CObjectGroupData* group = groups.GetNext(pos);
            group->SetSheetType(stArcObjects);
            CSheet* sheet = CreateSheetObject(group->GetEntityTypeKey(), stArcObjects, true, &info);
            sheet->SetRecordFields(m_Attributes.GetDataPath(), group->GetGroupName(), stArcObjects,
                                   group->GetEntityDesc());
            group->SetSheet(sheet);
        }
    }
};

SilentUserInterface g_ui;

void WriteSeeds(const std::string& folder)
{
    std::ifstream in(folder + "/two_groups", std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto write = [&](const char* name, void (FuzzDoc::*change)()) {
        FuzzDoc doc;
        doc.Load(bytes.data(), bytes.size());
        (doc.*change)();
        CMemFile file;
        doc.Store(file);
        std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.GetData()), static_cast<std::streamsize>(file.GetLength()));
    };
    write("external_sde_group", &FuzzDoc::MakeExternalSdeGroup);
    write("arcgis_groups", &FuzzDoc::MakeArcGisGroups);
    write("pies_group", &FuzzDoc::MakePiesGroup);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    AfxSetUserInterface(&g_ui);
    if (const char* folder = std::getenv("LITHOSCAPE_FUZZ_WRITE_SEEDS")) {
        WriteSeeds(folder);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    FuzzDoc doc;
    bool loaded = false;
    try {
        doc.Load(data, size);
        loaded = true;
    } catch (CException* e) {
        e->Delete();
    } catch (unsigned long) {
        // A record older than the oldest schema read.
    }
    if (loaded) {
        try {
            CMemFile file;
            doc.Store(file);
        } catch (CException* e) {
            e->Delete();
        }
    }
    return 0;
}
