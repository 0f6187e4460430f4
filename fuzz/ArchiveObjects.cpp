// Feeds arbitrary bytes to CArchive::ReadObject, which makes objects of any serializable class
// of the library by the name the data gives and lets them read themselves: nothing may crash,
// hang or leak. Objects are read until the data gives out; each is deleted once read.
//
// With LITHOSCAPE_FUZZ_WRITE_SEEDS=<folder> set, the target instead writes a few archives of
// objects made by the library (pie definitions, ArcGIS layer descriptions) into that folder
// and exits.
#include "formats/ArcObjectsLayerInfo.h"
#include "platform/mfc/Archive.h"
#include "platform/mfc/Collections.h"
#include "platform/mfc/Exception.h"
#include "platform/mfc/File.h"
#include "platform/win/Dialog.h"
#include "platform/win/UIService.h"
#include "renderers/PieFactory.h"
#include "renderers/PieWedge.h"
#include "siblings/entivel/SDEConnectionInfo.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <memory>
#include <new>
#include <set>

namespace {

// Adds an object read to the set, and the elements of an object list, which does not own them.
void Collect(CObject* object, std::set<CObject*>& read)
{
    if (!object || !read.insert(object).second)
        return;
    if (auto* list = dynamic_cast<CObList*>(object))
        for (POSITION pos = list->GetHeadPosition(); pos;)
            Collect(list->GetNext(pos), read);
}

// Answers every box with its default button and cancels every dialog, without output.
class SilentUserInterface final : public IUserInterface
{
public:
    MessageBoxAnswer ShowMessageBox(const MessageBoxRequest& request) override { return {request.defaultId}; }
    void RunModalDialog(CDialog& dialog) override { dialog.EndDialog(IDCANCEL); }
};

SilentUserInterface g_ui;

void WriteArchive(const std::string& path, std::initializer_list<const CObject*> objects)
{
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        for (const CObject* object : objects)
            ar.WriteObject(object);
        ar.Close();
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.GetData()), static_cast<std::streamsize>(file.GetLength()));
}

void WriteSeeds(const std::string& folder)
{
    CPieFactory pies;
    for (DWORD color : {0x0000FFu, 0x00FF00u}) {
        auto* wedge = new CWedgeInfo;
        wedge->SetFieldSerialized(color == 0x0000FFu ? "OIL" : "GAS");
        wedge->SetColor(color);
        wedge->SetOperator(">");
        wedge->SetFilter("0");
        pies.AddWedge(wedge);
    }
    WriteArchive(folder + "/pie_factory", {&pies});

    CAOFileLayerInfo file;
    file.FileName("/data/wells.shp");
    CAORasterFileLayerInfo raster;
    CAOCADFileLayerInfo cad;
    CAOLYRFileLayerInfo lyr;
    CAOSDELayerInfo sde;
    CSDEConnectionInfo settings;
    settings.SetServer("gisserver");
    settings.SetInstance("5151");
    settings.SetUser("reader");
    sde.SetConnectionInfo(&settings);
    sde.LayerName("GIS.WELLS");
    WriteArchive(folder + "/arcgis_layer_infos", {&file, &raster, &cad, &lyr, &sde});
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
    if (size > (1u << 18))
        return 0;
    // Later objects may refer back to earlier ones: each distinct object is deleted once, after
    // the archive is done.
    std::set<CObject*> read;
    try {
        CMemFile file(const_cast<BYTE*>(data), static_cast<UINT>(size));
        CArchive ar(&file, CArchive::load);
        for (int i = 0; i < 64 && file.GetPosition() < file.GetLength(); ++i)
            Collect(ar.ReadObject(nullptr), read);
    } catch (CException* e) {
        e->Delete();
    } catch (const std::bad_alloc&) {
    }
    for (CObject* object : read)
        delete object;
    return 0;
}
