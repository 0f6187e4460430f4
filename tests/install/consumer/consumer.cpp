// Uses the installed library the way a host does: starts it, checks the data folder it found,
// makes a layer with an object group, opens it again and shuts the library down.
//
//   consumer EXPECTED_DATA_FOLDER WORK_FOLDER
#include "frame/BuildInfo.h"
#include "frame/Lithoscape.h"
#include "frame/StatLayerTypes.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/OVDirectoryInfo.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// Prints the reason, shuts the library down and returns 1, so that main can leave with a single
// return after InitLithoscape. The usage error comes before the library is started and therefore
// does not go through here.
int Fail(const char* what, const CString& detail = CString())
{
    std::fprintf(stderr, "consumer: %s %s\n", what, detail.GetString());
    TermLithoscape();
    return 1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: consumer EXPECTED_DATA_FOLDER WORK_FOLDER\n");
        return 2;
    }
    InitLithoscape();
    std::error_code error;
    // Both paths are brought to canonical form before they are compared, so that a symbolic link
    // or ".." in one of them makes no difference. The weak form also accepts parts that do not
    // exist.
    const auto expected = std::filesystem::weakly_canonical(argv[1], error);
    const auto found = std::filesystem::weakly_canonical(COVDirectoryInfo::DataDirectory().GetString(), error);
    if (found != expected)
        return Fail("the data folder is", COVDirectoryInfo::DataDirectory());
    // The first lookup loads the table from the data folder; an empty name for id 1 means that
    // nothing usable was read.
    if (CStatLayerTypes::GetLayerTypes().GetNameFromId(1).IsEmpty())
        return Fail("no layer types were read from", COVDirectoryInfo::DataDirectory());

    std::filesystem::create_directories(argv[2], error);
    CTCoordSys utm15;
    // EPSG 32615 is WGS 84 / UTM zone 15N.
    utm15.initFromEPSG(32615);
    std::string folder;
    {
        // The block ends this reference's life before the layer is opened again below. The folder
        // path, copied into a string, is what carries over.
        CLyrDocReference reference;
        CORVException failure;
        if (!reference.Create(argv[2], "", "Wells", "Well Data", utm15, nullptr, &failure))
            return Fail("could not create a layer:", failure.GetMessageText());
        CLyrDoc& document = *reference.GetLyrDoc();
        folder = document.GetLayerPath().GetString();
        CEntityDesc desc(MakeEntityTypeKey(2, 1), "Wells", "Well locations", 0);
        auto* table = new CTableDesc;
        table->AddField(CFieldDesc("Name", 8, 40));
        desc.SetTableDesc(table);
        if (!document.CreateObjectGroup(stDefault, &desc, "Wells", 1, true))
            return Fail("could not add an object group");
    }
    CLyrDocReference reader;
    CORVException failure;
    if (!reader.Open(folder.c_str(), 0, &failure, 1))
        return Fail("could not open the layer again:", failure.GetMessageText());
    if (reader.GetLyrDoc()->GetObjectGroupCount() != 1)
        return Fail("the layer lost its object group");
    // The reader itself lives until main returns, which is after the shutdown, so it is made
    // invalid before TermLithoscape runs.
    reader.MakeInvalid();
    std::printf("Lithoscape %s: data in %s, layer in %s\n", LITHOSCAPE_VERSION_STRING,
                COVDirectoryInfo::DataDirectory().GetString(), folder.c_str());
    TermLithoscape();
    return 0;
}
