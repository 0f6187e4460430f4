// Automatic well thematics: status symbols from the well-symbol library and the colours of the
// ten operators with the most wells.
#include "LyrDocFixture.h"

#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "siblings/entivel/ColourRamp.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/entivel/RenderDescs.h"

#include <filesystem>

namespace {

constexpr DWORD kWellSurface = MakeEntityTypeKey(2000, 4);

class ThematicDoc : public CLyrDoc
{
public:
    explicit ThematicDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::SetLayerAccess;
};

class CLyrDocThematicTest : public LyrDocTest
{
protected:
    // The project's database system: British National Grid, outside Canada.
    explicit CLyrDocThematicTest(int databaseEpsg = 27700)
    {
        mo::RegisterMapObjects();
        COVProjectSettings settings;
        settings.path = (temp / "Project").c_str();
        settings.name = "Basin";
        settings.databaseCoordSys.initFromEPSG(databaseEpsg);
        COVProjectInfo::SetProject(settings);
        std::filesystem::create_directory(temp / "Wells");
        layerFile = temp / "Wells/Layer.vsl";
        document = std::make_unique<ThematicDoc>(layerFile);
        EXPECT_TRUE(document->Create("Wells", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(kWellSurface));
        EXPECT_TRUE(document->CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
    }
    ~CLyrDocThematicTest() override
    {
        entities.Clear();
        document.reset();
    }
    void AddWell(const char* id, const char* status, const char* op)
    {
        CEntity* entity = CEntityMgr().NewEntity(Desc());
        entity->AddNode(500000.0, 3000000.0, 0.0);
        entity->SetAttrValue("WellId", id);
        entity->SetAttrValue("WellStatus", status);
        entity->SetAttrValue("Operator", op);
        entities.AddTail(entity);
        CEntities one(0);
        one.AddTail(entity);
        ASSERT_EQ(document->AddEntities(one), 1);
    }
    CEntityDesc* Desc() { return document->FindObjectGroupData(kWellSurface)->GetEntityDesc(); }
    const CRenderThematic* Thematic()
    {
        return dynamic_cast<const CRenderThematic*>(Desc()->GetRenderDesc(mpRenderThematic));
    }

    std::string layerFile;
    std::unique_ptr<ThematicDoc> document;
    CEntities entities{1};
};

} // namespace

TEST(CLyrDocRankOperators, MostWellsFirstThenByName)
{
    const std::map<CString, long> wells = {{"NULL", 9},  {"Other", 9}, {"Zeta", 3}, {"alpha", 3},
                                           {"Alpha", 3}, {"Beta", 5},  {"Gamma", 1}};
    const auto ranking = CLyrDoc::RankOperators(wells);
    std::vector<std::string> names;
    for (const auto& [name, count] : ranking)
        names.push_back(name.GetString());
    // Equal counts by text, case-sensitive: upper case before lower case.
    EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Alpha", "Zeta", "alpha", "Gamma"}));
    EXPECT_EQ(ranking[0].second, 5);
}

TEST_F(CLyrDocThematicTest, StatusSymbolsAndTopTenOperators)
{
    // Twelve operators: "Op01" has 12 wells, down to "Op12" with 1; "Op05" and "Op05b" tie.
    int well = 0;
    const char* statuses[] = {"OIL", "GAS", "WEIRD", ""};
    std::vector<std::pair<std::string, int>> operators;
    for (int i = 1; i <= 11; ++i)
        operators.emplace_back((i < 10 ? "Op0" : "Op") + std::to_string(i), 13 - i);
    operators.emplace_back("Op05b", 8); // ties with Op05, ranks after it
    for (const auto& [name, wells] : operators)
        for (int k = 0; k < wells; ++k) {
            const std::string id = "W" + std::to_string(++well);
            AddWell(id.c_str(), statuses[well % 4], name.c_str());
        }
    AddWell("W1", "OIL", "Op11"); // a second record of a well: the well counts once, as Op11's

    document->SetupSpecialThematicRendering();

    const CRenderThematic* thematic = Thematic();
    ASSERT_NE(thematic, nullptr);
    EXPECT_TRUE(Desc()->IsMapTipOn());
    EXPECT_EQ(std::string(thematic->GetField(true)), "WellStatus");
    ASSERT_GE(thematic->GetDatumCount(), 5);
    EXPECT_EQ(std::string(thematic->GetDatumAt(0)->GetValue()), "Apply To All");
    EXPECT_EQ(std::string(thematic->GetDatumAt(1)->GetValue()), "NULL");
    EXPECT_EQ(std::string(thematic->GetDatumAt(2)->GetValue()), "Other");
    const long total = well + 1;
    long nulls = 0, weird = 0;
    for (int w = 1; w <= well; ++w) {
        nulls += w % 4 == 3;
        weird += w % 4 == 2;
    }
    EXPECT_EQ(thematic->GetDatumAt(1)->GetCount(), nulls);
    EXPECT_EQ(thematic->GetDatumAt(2)->GetCount(), weird); // no symbol for WEIRD: counted as Other
    long statusTotal = 0;
    for (int i = 1; i < thematic->GetDatumCount(); ++i)
        statusTotal += thematic->GetDatumAt(i)->GetCount();
    EXPECT_EQ(statusTotal, total);
    EXPECT_EQ(thematic->GetDatumAt(3)->GetSize(), 350.0); // project depths in feet

    // The operator spectrum: ten ranked operators, the rest under Other.
    EXPECT_TRUE(thematic->UsesFieldSpectrum());
    const CFieldSpectrum& spectrum = thematic->GetFieldSpectrum();
    EXPECT_EQ(std::string(spectrum.GetField(true)), "Operator");
    ASSERT_EQ(spectrum.GetDatumCount(), 12);
    const char* ranked[] = {"Op01", "Op02", "Op03", "Op04", "Op05", "Op05b", "Op06", "Op07", "Op08", "Op09"};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(std::string(spectrum.GetDatumAt(i + 2)->GetValue()), ranked[i]) << i;
    EXPECT_EQ(spectrum.GetDatumAt(2)->GetColor(), 0x0000FFu);
    EXPECT_EQ(spectrum.GetDatumAt(11)->GetColor(), 0xFFCCCCu);
    // Per group the counts are records: Op01's twelve, and Other the records of Op10 and Op11.
    EXPECT_EQ(spectrum.GetDatumAt(2)->GetCount(), 12);
    EXPECT_EQ(spectrum.GetDatumAt(1)->GetCount(), 3 + 2 + 1);
    EXPECT_TRUE(std::filesystem::exists(temp / "Project/Data/Top Ten Operators.fts"));
    EXPECT_TRUE(Desc()->GetRenderDesc(mpRenderThematic)->IsEnabled());
}

// UTM zone 15N covers part of Canada: its storage path names it, so the Canadian library is used.
class CLyrDocCanadianThematicTest : public CLyrDocThematicTest
{
protected:
    CLyrDocCanadianThematicTest() : CLyrDocThematicTest(32615) {}
};

TEST_F(CLyrDocCanadianThematicTest, CanadianWellSymbols)
{
    CString path = COVProjectInfo::DatabaseCoordinateSystem().getStoragePath();
    ASSERT_GE(path.MakeUpper().Find("CANADA"), 0);
    AddWell("W1", "CASED", "Acme");
    AddWell("W2", "OIL", "Acme");
    document->SetupSpecialThematicRendering();
    const CRenderThematic* thematic = Thematic();
    ASSERT_NE(thematic, nullptr);
    ASSERT_EQ(thematic->GetDatumCount(), 4);
    EXPECT_EQ(std::string(thematic->GetDatumAt(3)->GetValue()), "CASED");
    EXPECT_EQ(thematic->GetDatumAt(2)->GetCount(), 1); // OIL has no Canadian symbol
}

TEST_F(CLyrDocThematicTest, NothingBelowLevelThree)
{
    AddWell("W1", "OIL", "Acme");
    ASSERT_TRUE(document->SetLayerAccess(mpLayerRead, true));
    const int before = Desc()->GetRenderDescCount();
    document->SetupSpecialThematicRendering();
    EXPECT_EQ(Desc()->GetRenderDescCount(), before);
    EXPECT_FALSE(Desc()->IsMapTipOn());
}
