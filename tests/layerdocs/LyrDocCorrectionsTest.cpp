// The document's entity corrections and their file "EntityCorrections.dat".
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "siblings/entivel/EntityCorrections.h"

#include <filesystem>
#include <fstream>

namespace {

// The key of (0, 402) is the number 402, hex 192, and so stands in the stored file as the bytes 92
// 01 00 00.
constexpr DWORD kPostedText = MakeEntityTypeKey(0, 402);  // a corrected type
constexpr DWORD kPoint = MakeEntityTypeKey(10, 1);        // not one

class CorrectionsDoc : public TestDoc
{
public:
    using TestDoc::TestDoc;
    using CLyrDoc::Load;
};

class CLyrDocCorrectionsTest : public LyrDocTest
{
protected:
    // The folder has to exist before a layer is created in it. Behaviour is static and outlives a
    // test, so it is reset here and again in the destructor.
    CLyrDocCorrectionsTest()
    {
        std::filesystem::create_directories(temp / "Fixes");
        layerFile = temp / "Fixes/Layer.vsl";
        CTestSheet::Behaviour() = {};
    }
    ~CLyrDocCorrectionsTest() override { CTestSheet::Behaviour() = {}; }

    std::unique_ptr<CorrectionsDoc> NewLayer()
    {
        auto document = std::make_unique<CorrectionsDoc>(layerFile);
        EXPECT_TRUE(document->Create("Fixes", layerFile.c_str(), nullptr, 3, Utm15()));
        EXPECT_TRUE(document->SetLayerAccess(mpLayerWrite, true));
        return document;
    }
    // A new document object on the same path, so whatever it holds came from the disk. The check
    // is an EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<CorrectionsDoc> Reload()
    {
        auto document = std::make_unique<CorrectionsDoc>(layerFile);
        EXPECT_TRUE(document->Load(layerFile.c_str()));
        return document;
    }
    std::string File() const { return temp / "Fixes/EntityCorrections.dat"; }

    std::string layerFile;
};

TEST_F(CLyrDocCorrectionsTest, CorrectedTypesAreStoredAndReadBack)
{
    {
        auto document = NewLayer();
        // Asking about a type without corrections gives null and must not leave an entry behind,
        // which the count of 0 shows.
        EXPECT_EQ(document->GetEntityCorrections(kPoint), nullptr);
        EXPECT_EQ(document->GetEntityCorrectionsMap().GetCount(), 0) << "no entry for a type without corrections";
        CEntityCorrections* corrections = document->GetEntityCorrections(kPostedText);
        ASSERT_NE(corrections, nullptr);
        EXPECT_EQ(document->GetEntityCorrections(kPostedText), corrections) << "made once";
        // The pointer leads to the object in the map, so a field set through it reaches the file
        // without handing the object back.
        corrections->m_nRetainMoved = 0;
        ASSERT_TRUE(document->Store());
        EXPECT_TRUE(std::filesystem::exists(File()));
        EXPECT_FALSE(std::filesystem::exists(File() + ".tmp"));
    }
    // Reserved word 1, count 1, then the type id and the set's own record.
    const std::string bytes = ReadWholeFile(File());
    ASSERT_GE(bytes.size(), 12u);
    // The explicit length of 12 keeps the zero bytes; without it the expected string would end
    // after its first byte.
    EXPECT_EQ(bytes.substr(0, 12), std::string("\x01\0\0\0\x01\0\0\0\x92\x01\0\0", 12));

    auto reloaded = Reload();
    EXPECT_TRUE(reloaded->GetEntityCorrectionsMap().IsRead());
    // Looks in the map itself, since GetEntityCorrections would make a missing entry and hide that
    // it was not read.
    CEntityCorrections* read = reloaded->GetEntityCorrectionsMap().Lookup(kPostedText);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->m_nRetainMoved, 0);
    EXPECT_TRUE(ui.Shown().empty());
}

TEST_F(CLyrDocCorrectionsTest, SettingCorrectionsReplacesTheHeldOnes)
{
    auto document = NewLayer();
    document->SetEntityCorrections(nullptr);
    EXPECT_EQ(document->GetEntityCorrectionsMap().GetCount(), 0);
    CEntityCorrections* held = document->GetEntityCorrections(kPostedText);
    // Replacing the held object with itself must not free it, or the map would keep a dangling
    // pointer.
    document->SetEntityCorrections(held);
    EXPECT_EQ(document->GetEntityCorrections(kPostedText), held) << "the same object changes nothing";
    // The document takes this object over, so the test does not delete it. Once it is set, held
    // may no longer be used.
    auto* fresh = new CEntityCorrections(kPostedText);
    document->SetEntityCorrections(fresh);
    EXPECT_EQ(document->GetEntityCorrections(kPostedText), fresh);
    EXPECT_EQ(document->GetEntityCorrectionsMap().GetCount(), 1);
    // The layer has no posted text group, yet the entry stays. Comparing with fresh shows that it
    // was not dropped and made anew.
    document->ClearUnwantedCorrections();
    EXPECT_EQ(document->GetEntityCorrections(kPostedText), fresh);
}

TEST_F(CLyrDocCorrectionsTest, EmptyMapDeletesTheFileAndDamageIsReported)
{
    {
        auto document = NewLayer();
        // The temporary stream closes at the end of the statement, so the file is complete and
        // released before Store runs.
        std::ofstream(File(), std::ios::binary) << "stale";
        ASSERT_TRUE(document->Store());
        EXPECT_FALSE(std::filesystem::exists(File())) << "nothing to keep";
    }
    // A count of one without its entry: the load says so and keeps nothing.
    std::ofstream(File(), std::ios::binary) << std::string("\x01\0\0\0\x01\0\0\0", 8);
    // Load still returns true: damaged corrections cost the corrections, not the layer.
    auto reloaded = Reload();
    EXPECT_EQ(reloaded->GetEntityCorrectionsMap().GetCount(), 0);
    EXPECT_FALSE(reloaded->GetEntityCorrectionsMap().IsRead());
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Error Loading Corrections");
    EXPECT_NE(ui.Shown()[0].text.Find("Your corrections may be lost."), -1);
}

TEST_F(CLyrDocCorrectionsTest, FailedStoreIsReportedAndKeepsWhatStoodThere)
{
    auto document = NewLayer();
    // Called for its side effect: without an entry the map would be empty, and Store would go to
    // delete the file instead of writing it.
    document->GetEntityCorrections(kPostedText);
    // The new file cannot take the place: a folder that is not empty stands there.
    std::filesystem::create_directory(File());
    std::ofstream(File() + "/inside", std::ios::binary) << "old";
    document->Store();
    EXPECT_EQ(ReadWholeFile(File() + "/inside"), "old");
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Error Saving Corrections");
    for (const auto& entry : std::filesystem::directory_iterator(temp / "Fixes"))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << entry.path();
    std::filesystem::remove_all(File());
}

} // namespace
