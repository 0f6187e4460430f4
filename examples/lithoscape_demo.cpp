// A small host of the library: makes a layer in the folder given on the command line, adds
// object groups to it, closes it, opens it again read-only and prints what it holds.
//
//   lithoscape_demo FOLDER
#include "frame/Lithoscape.h"
#include "frame/StatLayerTypes.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/glimmet/ORVException.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

const char* const kLayerName = "Wells";
const char* const kLayerType = "Well Data";

void PrintLayer(const CLyrDoc& document)
{
    const CLayerAttributes& attributes = document.GetAttributes();
    std::printf("Layer          %s\n", document.GetLayerName().GetString());
    std::printf("  folder       %s\n", document.GetLayerPath().GetString());
    std::printf("  type         %u (%s)\n", document.GetLayerTypeId(),
                CStatLayerTypes::GetLayerTypes().GetNameFromId(document.GetLayerTypeId()).GetString());
    std::printf("  description  %s\n", document.GetLayerDescription().GetString());
    std::printf("  created      %s by %s\n", document.GetCreatedDate().Format("%Y-%m-%d %H:%M:%S").GetString(),
                document.GetCreatedBy().GetString());
    std::printf("  modified     %s by %s\n", document.GetModifiedDate().Format("%Y-%m-%d %H:%M:%S").GetString(),
                document.GetModifiedBy().GetString());
    std::printf("  coordinates  %s\n", document.GetCoordSys() ? document.GetCoordSys()->getName().GetString() : "none");
    std::printf("  enabled      %s\n", document.GetEnabled() ? "yes" : "no");
    std::printf("  release      %s build %u\n", attributes.GetReleaseNumber().GetString(), document.GetBuildNumber());
    std::printf("  access level %d (read-only)\n", static_cast<int>(document.GetLayerAccess()));
    std::printf("  object groups: %u\n", document.GetObjectGroupCount());
    for (WORD i = 0; i < document.GetObjectGroupCount(); ++i) {
        const CObjectGroupData* group = document.GetObjectGroup(i);
        const CEntityDesc* desc = group->GetEntityDesc();
        std::printf("    %u. %-20s type %u-%u  %s\n", i + 1, group->GetGroupName().GetString(),
                    desc ? desc->GetTypeKey() >> 16 : 0, desc ? desc->GetTypeKey() & 0xFFFF : 0,
                    desc ? desc->GetDescription().GetString() : "");
    }
}

// Adds a group of a point or line type with a small attribute table; reports the outcome.
void AddGroup(CLyrDoc& document, WORD major, WORD minor, const char* name, const char* description, int geometry)
{
    CEntityDesc desc(MakeEntityTypeKey(major, minor), name, description, geometry);
    auto* table = new CTableDesc;
    table->AddField(CFieldDesc("Name", 8, 40));
    table->AddField(CFieldDesc("Depth", 5, 12, 2));
    desc.SetTableDesc(table);
    if (document.CreateObjectGroup(stDefault, &desc, name, 1, true))
        std::printf("added object group %s\n", name);
    else
        std::printf("object group %s was not added: its sheet could not make its data files\n", name);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string parent = argv[1];
    std::error_code error;
    std::filesystem::create_directories(parent, error);

    InitLithoscape();
    CTCoordSys utm15;
    utm15.initFromEPSG(32615);

    std::string folder;
    {
        CLyrDocReference reference;
        CORVException failure;
        if (!reference.Create(parent.c_str(), "", kLayerName, kLayerType, utm15, nullptr, &failure)) {
            std::fprintf(stderr, "could not create the layer: %s\n", failure.GetMessageText().GetString());
            TermLithoscape();
            return 1;
        }
        CLyrDoc& document = *reference.GetLyrDoc();
        folder = document.GetLayerPath().GetString();
        std::printf("created layer %s in %s (access level %d)\n", kLayerName, folder.c_str(),
                    static_cast<int>(document.GetLayerAccess()));
        document.GetAttributes().SetLayerDescription("Wells of the demonstration project");
        AddGroup(document, 2, 1, "Wells", "Well locations", 0);
        AddGroup(document, 5, 1, "Faults", "Fault traces", 1);
        // Letting go of the reference closes the layer and writes its layer file.
    }
    std::printf("closed the layer\n\n");

    CLyrDocReference reader;
    CORVException failure;
    if (!reader.Open(folder.c_str(), 0, &failure, 1)) {
        std::fprintf(stderr, "could not open the layer again: %s\n", failure.GetMessageText().GetString());
        TermLithoscape();
        return 1;
    }
    std::printf("opened the layer again, read-only\n");
    PrintLayer(*reader.GetLyrDoc());
    reader.MakeInvalid();
    TermLithoscape();
    return 0;
}
