// A layer made for the exporter tests: wells with statuses, contour lines, a filled fault
// polygon, posted texts with their postings, an annotation circle in the layer's
// drawing-object store and a group of a four-digit major code; and helpers around exports.
#pragma once

#include "formats/LayerExport.h"
#include "frame/ProcessObjects.h"
#include "layerdocs/LyrDoc.h"
#include "layerdocs/LyrDocReference.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/cobrant/TCoordSys.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityDesc.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"
#include "siblings/entivel/SDOInterface.h"
#include "siblings/entivel/Symbology.h"
#include "siblings/entivel/TableDesc.h"
#include "siblings/entivel/TextAttributes.h"
#include "siblings/glimmet/ORVException.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/trelloc/SDO.h"
#include "support/FakeClock.h"
#include "support/Golden.h"
#include "support/ScriptedUI.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace exportfix {

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary);
    out << content;
}

inline CTCoordSys System(int epsg)
{
    CTCoordSys system;
    system.initFromEPSG(epsg);
    return system;
}

/// Compares a file with its golden copy in tests/formats/golden, byte for byte
/// (support/Golden.h says how golden files are rewritten).
inline ::testing::AssertionResult MatchesGolden(const std::string& actualPath, const std::string& goldenName)
{
    const std::string golden = std::string(LITHOSCAPE_TEST_SOURCE_DIR) + "/formats/golden/" + goldenName;
    return MatchesGoldenFile(golden, actualPath, [](const std::string& goldenPath, const std::string& made) {
        const std::string actual = ReadFile(made);
        const std::string expected = ReadFile(goldenPath);
        if (actual == expected)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << made << " differs from " << goldenPath << "\n--- actual ---\n"
                                             << actual << "\n--- expected ---\n"
                                             << expected;
    });
}

/// A table with the given fields (name, type, width, decimals).
inline CTableDesc* Table(const char* name, std::initializer_list<std::tuple<const char*, const char*, int, int, int>> fields)
{
    auto* table = new CTableDesc(name);
    for (const auto& [column, longName, type, width, decimals] : fields)
        table->AddField(CFieldDesc(column, longName, type, width, decimals));
    return table;
}

/// Automatic labels are posted-text descriptions of render type 13: registered while it lives.
struct AutoLabelKind
{
    AutoLabelKind() { CSymbolDesc::RegisterKind(13, [] { return std::make_unique<CRenderPostText>("Labels"); }); }
    ~AutoLabelKind() { CSymbolDesc::RegisterKind(13, nullptr); }
    AutoLabelKind(const AutoLabelKind&) = delete;
    AutoLabelKind& operator=(const AutoLabelKind&) = delete;
};

class LayerExportTest : public ::testing::Test
{
protected:
    LayerExportTest()
    {
        Reset();
        mo::RegisterMapObjects();
    }
    ~LayerExportTest() override { Reset(); }

    static void Reset()
    {
        CProcessObjects::DestroyAll();
        COVProjectInfo::ClearProject();
    }

    /// Makes the layer "name" of the layer type with the storage system, lets fill add its
    /// groups and entities at write level, and lets it go so that its files are stored.
    std::string MakeLayer(const std::string& name, const char* type, const CTCoordSys& system,
                          const std::function<void(CLyrDoc&)>& fill)
    {
        CLyrDocReference reference;
        CORVException error;
        EXPECT_TRUE(reference.Create(temp.String().c_str(), "", name.c_str(), type, system, nullptr, &error))
            << error.GetMessageText().GetString();
        if (CLyrDoc* doc = reference.GetLyrDoc())
            fill(*doc);
        return temp / name;
    }

    static CSheet* AddGroup(CLyrDoc& doc, CEntityDesc& desc)
    {
        EXPECT_TRUE(doc.CreateObjectGroup(stDefault, &desc, nullptr, 1, true)) << desc.GetName().GetString();
        CObjectGroupData* group = doc.FindObjectGroupData(desc.GetTypeKey());
        return group ? group->GetSheet() : nullptr;
    }

    /// The layer's drawing-object store, as the annotation groups keep it: open, and pointed at
    /// the layer folder. Objects added to it are written by Save.
    static CSDOStructuredStorageInterface* AnnotationStore(CLyrDoc& doc)
    {
        CSDOStructuredStorageInterface* store = doc.GetSDOInterface();
        EXPECT_NE(store, nullptr);
        if (store && !store->IsOpen() &&
            !store->Open(doc.GetLayerPath(), CSDOStructuredStorageInterface::kDefaultStorageName)) {
            EXPECT_TRUE(store->Create(doc.GetLayerPath(), CSDOStructuredStorageInterface::kDefaultStorageName,
                                      doc.GetCoordSys()));
        }
        return store;
    }

    /// Gives desc automatic labels (render type 13, see AutoLabelKind) of its "Name" field in
    /// the lettering.
    static void AddNameLabels(CEntityDesc& desc, const CTextAttributes& lettering)
    {
        std::unique_ptr<CSymbolDesc> labels = CSymbolDesc::Create(13);
        auto* posted = dynamic_cast<CRenderPostText*>(labels.get());
        ASSERT_NE(posted, nullptr);
        CPostTextDesc name(1, "Name");
        name.SetTextAttributes(&lettering);
        posted->Add(name);
        desc.SetRenderDesc(*labels);
    }

    /// Adds two drawn triangles to the store, one at x 500000 and one at x 501000.
    static void AddDrawnTriangles(CSDOStructuredStorageInterface& store)
    {
        for (double x : {500000.0, 501000.0}) {
            CSDOPolygon polygon;
            polygon.SetPointList({{x, 4000000}, {x + 10, 4000000}, {x + 10, 4000010}});
            store.Add(&polygon);
        }
    }

    /// A new entity of the description with parts of (x, y) points and text attributes.
    static CEntity* Make(const CEntityDesc& desc, const std::vector<std::vector<std::pair<double, double>>>& parts,
                         std::initializer_list<std::pair<const char*, const char*>> values = {})
    {
        CEntity* entity = CEntityMgr().NewEntity(&desc);
        for (size_t p = 0; p < parts.size(); ++p)
            for (const auto& [x, y] : parts[p])
                entity->AddNode(x, y, 0.0, static_cast<int>(p));
        for (const auto& [field, value] : values)
            EXPECT_TRUE(entity->SetAttrValue(field, value)) << field;
        return entity;
    }

    static long AddAll(CLyrDoc& doc, std::vector<CEntity*> made)
    {
        CEntities list(1);
        for (CEntity* entity : made)
            list.AddTail(entity);
        return doc.AddEntities(list);
    }

    ScopedTempFolder temp;
    ScopedScriptedUI ui;
    ScopedFakeClock clock;
};

} // namespace exportfix
