// The editing tools hold back a deviated well that the project database lists as proposed.
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "siblings/kestrane/OVProjectInfo.h"
#include "siblings/stravel/ORVDataInitializer.h"
#include "support/TempFolder.h"
#include "tools/PointToolStrategies.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <memory>
#include <sstream>

namespace {

// The using-declaration below makes SetSelEntity public here, so the test can plant a selected
// well directly instead of going through a mouse pick.
class SelectedWell : public CPTSMVSelEntity
{
public:
    SelectedWell() : CPTSMVSelEntity(nullptr) {}
    using CPTSMVSelEntity::SetSelEntity;
};

// A project whose database holds well D1 (proposed) and D2 (drilled).
class ProjectOfTwoWells
{
public:
    // The database is written and closed before SetProject names its folder, so the project never
    // points at a half-filled file. Schema and rows go to sqlite3_exec as one string, because it
    // runs several statements in sequence.
    ProjectOfTwoWells() : m_folder("proposed")
    {
        std::ifstream schema(std::string(LITHOSCAPE_DATA_DIR) + "/sample-project/schema.sql");
        std::stringstream sql;
        sql << schema.rdbuf()
            << "INSERT INTO WellHeader (\"Well ID\", \"Status\", \"Proposed\") VALUES ('D1', 'Location', 1), "
               "('D2', 'Oil', 0);";
        sqlite3* db = nullptr;
        sqlite3_open((m_folder / "Project.sqlite").c_str(), &db);
        EXPECT_EQ(sqlite3_exec(db, sql.str().c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
        COVProjectSettings settings;
        settings.path = m_folder.String().c_str();
        COVProjectInfo::SetProject(settings);
        CORVDataInitializer::Reset();
    }
    ~ProjectOfTwoWells()
    {
        // Runs before m_folder is destroyed, so the project is let go while its folder still
        // exists.
        CORVDataInitializer::Reset();
        COVProjectInfo::ClearProject();
    }

private:
    ScopedTempFolder m_folder;
};

} // namespace

TEST(CPTSMVSelEntityRestrictions, ProposedDeviatedWellIsRestricted)
{
    ProjectOfTwoWells project;
    const DWORD deviated = MakeEntityTypeKey(2000, 5);
    CEntityMgr mgr;
    std::unique_ptr<CEntity> well(mgr.NewEntity(mgr.LookupEntityDesc(deviated)));
    ASSERT_NE(well, nullptr);
    // Declared after the well, so it is destroyed first and its raw pointer never outlasts the
    // entity, which the unique_ptr owns.
    SelectedWell strategy;
    EXPECT_FALSE(strategy.GetEntityTypeRestricted(deviated, 6, 1)) << "no selected well";
    strategy.SetSelEntity(well.get());
    struct Case
    {
        const char* id;
        bool restricted;
    } const cases[] = {{"D1", true}, {"D2", false}, {"D3", false}};
    // The same entity is renamed for each case, so the answer must follow its current "Well ID".
    // D3 has no row in WellHeader, and an unknown well is not restricted.
    for (const Case& c : cases) {
        ASSERT_TRUE(well->SetAttrValue("Well ID", c.id));
        EXPECT_EQ(strategy.GetEntityTypeRestricted(deviated, 6, 1), c.restricted) << c.id;
        EXPECT_FALSE(strategy.GetEntityTypeRestricted(MakeEntityTypeKey(2000, 1), 6, 1)) << "another type";
    }
}
