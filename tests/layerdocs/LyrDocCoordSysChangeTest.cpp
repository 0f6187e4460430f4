// A change of a layer's coordinate system over several object groups is one unit: killed at any
// step, the next open (or the next change) finishes or undoes it, tells the user which, and
// leaves every group, the layer file and "Layer.prj" in one system.
#include "LyrDocFixture.h"

#include "formats/RunProgram.h"
#include "layerdocs/CoordSysChangeJournal.h"
#include "layerdocs/ObjectGroupData.h"
#include "platform/mapobjects/MoObjectFactory.h"
#include "platform/mfc/File.h"
#include "platform/win/Messages.h"
#include "platform/win/Window.h"
#include "siblings/entivel/Entity.h"
#include "siblings/entivel/EntityMgr.h"
#include "support/ForkedRun.h"

#include <cmath>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <map>
#include <vector>

namespace lyrdoc_coord_sys_change_test {

namespace {

namespace fs = std::filesystem;

class ChangingDoc : public CLyrDoc
{
public:
    explicit ChangingDoc(const std::string& layerFile) : CLyrDoc(layerFile.c_str()) {}
    using CLyrDoc::Create;
    using CLyrDoc::FlushVsl;
    using CLyrDoc::Open;
    using CLyrDoc::SetLayerAccess;
};

CTCoordSys System(int epsg)
{
    CTCoordSys system;
    EXPECT_EQ(system.initFromEPSG(epsg), 0) << epsg;
    return system;
}

// Geographic coordinates on the OSGB 1936 datum and the same places on the British National
// Grid (the transverse Mercator example of the EPSG guidance, and the grid's true origin).
constexpr double kLon = 0.5, kLat = 50.5, kEast = 577274.99, kNorth = 69740.50;
constexpr double kOriginLon = -2.0, kOriginLat = 49.0, kOriginEast = 400000.0, kOriginNorth = -100000.0;

const DWORD kGroupKeys[] = {MakeEntityTypeKey(10, 1), MakeEntityTypeKey(10, 2), MakeEntityTypeKey(10, 3)};

// The steps of a change of three groups, counted from 1.
enum KillStep : int
{
    kAfterJournal = 1,
    kAfterGroup1 = 2,
    kAfterGroup2 = 3,
    kAfterGroup3 = 4,
    kAfterLayerFile = 5,
    kAfterProjection = 6,
    kAfterFinish = 7,
};

int g_killAt = 0;
int g_steps = 0;
HWND g_killWindow = nullptr;
constexpr UINT kKillMessage = 0x7FF0;

void KillAtStep(CoordSysChangeStep)
{
    if (++g_steps == g_killAt)
        ::raise(SIGKILL);
}

// Posts the kill request after the first group moved: the next message pump, the progress of
// the second group's rewrite, delivers it while the new files are half made beside the old.
void KillInSecondGroup(CoordSysChangeStep step)
{
    if (step == CoordSysChangeStep::GroupMoved && ++g_steps == 1)
        ::PostMessage(g_killWindow, kKillMessage);
}

class CLyrDocCoordSysChangeTest : public LyrDocTest
{
protected:
    CLyrDocCoordSysChangeTest()
    {
        mo::RegisterMapObjects();
        folder = temp / "Field";
        fs::create_directory(folder);
        layerFile = (fs::path(folder) / "Layer.vsl").string();
        ChangingDoc document(layerFile);
        EXPECT_TRUE(document.Create("Field", layerFile.c_str(), nullptr, 3, System(4277)));
        EXPECT_TRUE(document.SetLayerAccess(mpLayerWrite, true));
        EXPECT_TRUE(document.FlushVsl());
        for (DWORD key : kGroupKeys) {
            std::unique_ptr<CEntityDesc> desc(CEntityMgr().CopyEntityDesc(key));
            EXPECT_TRUE(document.CreateObjectGroup(stDefault, desc.get(), nullptr, 1, true));
            CEntities made(1);
            CEntity* example = CEntityMgr().NewEntity(CEntityMgr().LookupEntityDesc(key));
            example->AddNode(kLon, kLat, 0.0);
            example->AddNode(kOriginLon, kOriginLat, 0.0);
            if (key == MakeEntityTypeKey(10, 3))
                example->AddNode(kLon, kOriginLat, 0.0);
            example->SetAttrValue("Name", "example");
            made.AddTail(example);
            EXPECT_EQ(document.AddEntities(made), 1);
            made.Clear();
        }
        EXPECT_TRUE(document.SetLayerAccess(mpLayerClosed, true));
        before = GroupFiles();
    }

    // The files of the three groups' sets, by name.
    std::map<std::string, std::string> GroupFiles() const
    {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("10-", 0) == 0)
                files[name] = ReadWholeFile(entry.path().string());
        }
        return files;
    }

    // Whatever a change leaves in the folder while it runs.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.find(".~") != std::string::npos || name == CCoordSysChangeJournal::GetFileName() ||
                name.find(".tmp") != std::string::npos)
                found.push_back(name);
        }
        return found;
    }

    // Changes the layer to the British National Grid in a child process that observer may kill.
    ForkedResult ChangeInChild(CCoordSysChangeJournal::StepObserver observer)
    {
        return RunForked([&] {
            ChangingDoc document(layerFile);
            if (!document.Open(layerFile.c_str(), 0, 0) || !document.SetLayerAccess(mpLayerWrite, true))
                return 10;
            CHostWnd killer([](CHostWnd&, UINT message, WPARAM, LPARAM) -> LRESULT {
                if (message == kKillMessage)
                    ::raise(SIGKILL);
                return 0;
            });
            killer.CreateHost("killer");
            g_killWindow = killer.GetSafeHwnd();
            g_steps = 0;
            CCoordSysChangeJournal::SetStepObserver(observer);
            const DWORD code = document.SetCoordSys(System(27700));
            CCoordSysChangeJournal::SetStepObserver(nullptr);
            return code == 0 ? 0 : 11;
        });
    }

    // Opens the layer as the next user would and checks that it is whole in one system: every
    // group's sheet, its records, the layer file and "Layer.prj". Returns that system.
    CTCoordSys OpenAndCheck()
    {
        ChangingDoc document(layerFile);
        EXPECT_TRUE(document.Open(layerFile.c_str(), 0, 0));
        EXPECT_TRUE(document.SetLayerAccess(mpLayerRead, true));
        EXPECT_NE(document.GetCoordSys(), nullptr);
        if (!document.GetCoordSys())
            return CTCoordSys();
        const CTCoordSys system = *document.GetCoordSys();
        const bool moved = system == System(27700);
        EXPECT_TRUE(moved || system == System(4277));

        for (DWORD key : kGroupKeys) {
            SCOPED_TRACE(key);
            CObjectGroupData* group = document.FindObjectGroupData(key);
            CSheet* sheet = group ? group->GetSheet() : nullptr;
            EXPECT_NE(sheet, nullptr);
            if (!sheet)
                continue;
            EXPECT_TRUE(sheet->GetCoordSys() && *sheet->GetCoordSys() == system);
            CEntities found(1);
            sheet->CollectEntities(found, nullptr);
            EXPECT_EQ(found.GetCount(), 1);
            // The example place, and the true origin on lines and polygons (rings may be stored
            // in the other direction).
            std::vector<std::pair<double, double>> places{{moved ? kEast : kLon, moved ? kNorth : kLat}};
            if (key != kGroupKeys[0])
                places.emplace_back(moved ? kOriginEast : kOriginLon, moved ? kOriginNorth : kOriginLat);
            for (CEntity* entity : found) {
                for (const auto& [x, y] : places) {
                    bool there = false;
                    for (int i = 0; i < entity->NodeCount(); ++i)
                        if (const CNode* node = entity->GetNode(i))
                            there = there || (std::abs(node->GetX() - x) < 0.01 && std::abs(node->GetY() - y) < 0.01);
                    EXPECT_TRUE(there) << x << " " << y << " at node 0: " << entity->GetNode(0)->GetX() << " "
                                       << entity->GetNode(0)->GetY();
                }
            }
            found.Clear();
        }

        CLayerAttributes stored;
        EXPECT_TRUE(CLyrDoc::LoadAttributes(layerFile.c_str(), stored, pfAll));
        EXPECT_TRUE(stored.GetCoordSys() && *stored.GetCoordSys() == system);
        CString wkt;
        EXPECT_TRUE(system.createEBNFString(wkt));
        EXPECT_EQ(ReadWholeFile((fs::path(folder) / "Layer.prj").string()), wkt.GetString());
        return system;
    }

    std::string folder;
    std::string layerFile;
    std::map<std::string, std::string> before;
};

TEST_F(CLyrDocCoordSysChangeTest, AKillAtEveryStepIsSettledByTheNextOpen)
{
    struct Case
    {
        int step;
        bool finished;        // the change stands after the open
        const char* caption;  // what the user is told; null: nothing
    };
    const Case cases[] = {
        {kAfterJournal, false, "Warning!"},     {kAfterGroup1, false, "Warning!"},
        {kAfterGroup2, false, "Warning!"},      {kAfterGroup3, false, "Warning!"},
        {kAfterLayerFile, true, "Information"}, {kAfterProjection, true, "Information"},
        {kAfterFinish, true, nullptr},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.step);
        // Every case starts from the layer in its old system.
        ASSERT_EQ(GroupFiles(), before);
        ui.Clear();
        g_killAt = test.step;
        const ForkedResult run = ChangeInChild(&KillAtStep);
        ASSERT_TRUE(run.finished);
        ASSERT_EQ(run.signal, SIGKILL) << "exit code " << run.exitCode;
        if (test.step < kAfterFinish) {
            EXPECT_TRUE(fs::exists(fs::path(folder) / CCoordSysChangeJournal::GetFileName()));
        }

        const CTCoordSys settled = OpenAndCheck();
        EXPECT_EQ(settled == System(27700), test.finished);
        EXPECT_TRUE(Leftovers().empty()) << Leftovers().front();
        if (test.caption) {
            ASSERT_EQ(ui.Shown().size(), 1u);
            EXPECT_EQ(ui.Shown()[0].caption, test.caption);
            EXPECT_NE(ui.Shown()[0].text.Find("'Field'"), -1) << ui.Shown()[0].text.GetString();
            EXPECT_NE(ui.Shown()[0].text.Find(test.finished ? "has been completed" : "has been undone"), -1);
        } else {
            EXPECT_TRUE(ui.Shown().empty());
        }
        // An undone change leaves the groups' files exactly as they were.
        if (!test.finished) {
            EXPECT_EQ(GroupFiles(), before);
        }

        if (test.finished) {
            // Back to the start for the next case, through the library itself.
            ChangingDoc document(layerFile);
            ASSERT_TRUE(document.Open(layerFile.c_str(), 0, 0));
            ASSERT_TRUE(document.SetLayerAccess(mpLayerWrite, true));
            ASSERT_EQ(document.SetCoordSys(System(4277)), 0u);
            ASSERT_TRUE(document.SetLayerAccess(mpLayerClosed, true));
            before = GroupFiles();
        }
    }
}

TEST_F(CLyrDocCoordSysChangeTest, AKillInTheMiddleOfAGroupsRewriteIsUndone)
{
    const ForkedResult run = ChangeInChild(&KillInSecondGroup);
    ASSERT_TRUE(run.finished);
    ASSERT_EQ(run.signal, SIGKILL) << "exit code " << run.exitCode;
    // The second group's new files were being written beside the old ones.
    bool halfMade = false;
    for (const auto& entry : fs::directory_iterator(folder))
        halfMade = halfMade || entry.path().filename().string().find(".~reproject") != std::string::npos;
    EXPECT_TRUE(halfMade);

    EXPECT_EQ(OpenAndCheck(), System(4277));
    EXPECT_TRUE(Leftovers().empty());
    EXPECT_EQ(GroupFiles(), before);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Warning!");
}

TEST_F(CLyrDocCoordSysChangeTest, ASuccessfulChangeWritesLayerPrjAtOnceForGdal)
{
    ChangingDoc document(layerFile);
    ASSERT_TRUE(document.Open(layerFile.c_str(), 0, 0));
    ASSERT_TRUE(document.SetLayerAccess(mpLayerWrite, true));
    ASSERT_EQ(document.SetCoordSys(System(27700)), 0u);
    EXPECT_TRUE(ui.Shown().empty());
    EXPECT_TRUE(Leftovers().empty());

    // Before the layer is closed or opened again, "Layer.prj" names the new system.
    const std::string prj = ReadWholeFile((fs::path(folder) / "Layer.prj").string());
    CString wkt;
    ASSERT_TRUE(System(27700).createEBNFString(wkt));
    EXPECT_EQ(prj, wkt.GetString());
    EXPECT_EQ(prj.rfind("PROJCS[", 0), 0u) << "an ESRI WKT";

    if (!fixtures::HaveProgram("ogrinfo"))
        GTEST_SKIP() << "ogrinfo is not installed";
    // GDAL takes it as the projection file of a set.
    const fs::path copy = temp / "Copy";
    fs::create_directory(copy);
    CSheet* sheet = document.FindObjectGroupData(kGroupKeys[0])->GetSheet();
    const std::string base = sheet->GetGroupName().GetString();
    for (const char* extension : {".shp", ".shx", ".dbf"})
        fs::copy_file(fs::path(folder) / (base + extension), copy / (std::string("set") + extension));
    fs::copy_file(fs::path(folder) / "Layer.prj", copy / "set.prj");
    const fixtures::RunResult info = fixtures::RunProgram({"ogrinfo", "-ro", "-so", "-al", (copy / "set.shp").string()});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_NE(info.out.find("British"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Transverse Mercator"), std::string::npos) << info.out;
}

TEST_F(CLyrDocCoordSysChangeTest, AChangeWhoseLayerFileCouldNotBeStoredIsSettledByTheNextChange)
{
    ChangingDoc document(layerFile);
    ASSERT_TRUE(document.Open(layerFile.c_str(), 0, 0));
    ASSERT_TRUE(document.SetLayerAccess(mpLayerWrite, true));
    {
        // Another program holds the layer file: the store at the end of the change fails.
        CFile holder;
        ASSERT_TRUE(holder.Open(layerFile.c_str(), CFile::modeRead | CFile::shareExclusive));
        ui.AnswerCaption("Error Opening Layer Document", IDCANCEL);
        EXPECT_NE(document.SetCoordSys(System(27700)), 0u);
    }
    EXPECT_TRUE(fs::exists(fs::path(folder) / CCoordSysChangeJournal::GetFileName()));
    ui.Clear();

    // The next change first makes the change that the document holds stand, then moves on.
    ASSERT_EQ(document.SetCoordSys(System(4277)), 0u);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Information");
    EXPECT_NE(ui.Shown()[0].text.Find("has been completed"), -1);
    EXPECT_TRUE(Leftovers().empty());
    ASSERT_TRUE(document.SetLayerAccess(mpLayerClosed, true));
    ui.Clear();
    EXPECT_EQ(OpenAndCheck(), System(4277));
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CLyrDocCoordSysChangeTest, AChangeStillUnderWayKeepsOthersOutUntilItsProcessIsGone)
{
    // A child stops inside its change, holding the journal's lock, until it is killed.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(60); // never outlives a test that failed before killing it
        ChangingDoc document(layerFile);
        if (document.Open(layerFile.c_str(), 0, 0) && document.SetLayerAccess(mpLayerWrite, true)) {
            CCoordSysChangeJournal::SetStepObserver([](CoordSysChangeStep step) {
                if (step == CoordSysChangeStep::GroupMoved)
                    for (;;)
                        ::pause();
            });
            document.SetCoordSys(System(27700));
        }
        ::_exit(1);
    }
    struct KillOnExit
    {
        pid_t pid;
        ~KillOnExit()
        {
            if (pid > 0 && ::kill(pid, SIGKILL) == 0)
                ::waitpid(pid, nullptr, 0);
        }
    } killOnExit{child};
    const fs::path journal = fs::path(folder) / CCoordSysChangeJournal::GetFileName();
    // The journal is ready once its last line is.
    for (int wait = 0; wait < 2000 && ReadWholeFile(journal.string()).find("\nready\n") == std::string::npos; ++wait)
        ::usleep(5000);
    ASSERT_NE(ReadWholeFile(journal.string()).find("\nready\n"), std::string::npos);

    {
        ChangingDoc document(layerFile);
        EXPECT_FALSE(document.Open(layerFile.c_str(), 0, 0));
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_NE(ui.Shown()[0].text.Find("is being changed"), -1);
    }
    EXPECT_TRUE(fs::exists(journal)) << "a change under way is not touched";

    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    killOnExit.pid = -1;
    ui.Clear();
    EXPECT_EQ(OpenAndCheck(), System(4277));
    EXPECT_EQ(GroupFiles(), before);
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(CLyrDocCoordSysChangeTest, JournalsCutShortOrUnknownAreHandledWithoutLosingFiles)
{
    const fs::path journal = fs::path(folder) / CCoordSysChangeJournal::GetFileName();
    const std::string pointSet = before.begin()->first; // a file of the first group's set
    struct Case
    {
        const char* name;
        std::string text;
        bool copyMade;       // a copy listed in the journal was made beside its file
        bool removed;        // the journal goes
        const char* message; // part of what the user is told
    };
    const Case cases[] = {
        {"made but empty", "", false, true, "before any object group had moved"},
        {"header cut short", "Lithoscape coordinate sys", false, true, "before any object group had moved"},
        {"copies listed, not ready", "Lithoscape coordinate system change 1\ncopy . " + pointSet + "\n", true, true,
         "before any object group had moved"},
        {"another version", "Lithoscape coordinate system change 9\nready\n", false, false, "could not be checked"},
        {"damaged", "Lithoscape coordinate system change 1\nfrom zz\nto zz\nready\n", false, false,
         "could not be checked"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        ui.Clear();
        {
            std::ofstream out(journal, std::ios::binary);
            out << test.text;
        }
        const fs::path copy = fs::path(folder) / (pointSet + ".~coordsys");
        if (test.copyMade)
            fs::copy_file(fs::path(folder) / pointSet, copy);

        EXPECT_EQ(OpenAndCheck(), System(4277));
        EXPECT_EQ(GroupFiles(), before);
        EXPECT_EQ(fs::exists(journal), !test.removed);
        EXPECT_FALSE(fs::exists(copy));
        ASSERT_EQ(ui.Shown().size(), 1u);
        EXPECT_NE(ui.Shown()[0].text.Find(test.message), -1) << ui.Shown()[0].text.GetString();
        fs::remove(journal);
    }
}

} // namespace

} // namespace lyrdoc_coord_sys_change_test
