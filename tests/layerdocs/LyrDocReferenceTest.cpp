#include "LyrDocFixture.h"

#include "layerdocs/LyrDocInstance.h"
#include "platform/mfc/File.h"
#include "support/ScriptedAccessMgr.h"

#include <sys/stat.h>

namespace {

using CLyrDocReferenceTest = LyrDocTest;

TEST_F(CLyrDocReferenceTest, CreatedLayerIsExclusiveAndWrittenWhenReleased)
{
    const std::string folder = temp / "Wells";
    {
        CLyrDocReference reference;
        CORVException error;
        ASSERT_TRUE(reference.Create(temp.String().c_str(), "", "  Wells ", "Well Data", Utm15(), nullptr, &error));
        EXPECT_EQ(reference.GetLayerStatus(), mpLayerExclusive);
        CLyrDoc* document = reference.GetLyrDoc();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetLayerAccess(), mpLayerExclusive);
        EXPECT_EQ(document->GetHonorUserDeletedPosts(), 0);
        EXPECT_EQ(document->GetHonorUserMovedPosts(), 0);
        EXPECT_EQ(document->GetHonorUserManuallyAddedPosts(), 0);
        EXPECT_EQ(document->GetLayerTypeId(), 2u);
        // Stores stay deferred while the new layer is exclusive.
        EXPECT_FALSE(std::filesystem::exists(folder + "/Layer.vsl"));
    }
    EXPECT_TRUE(std::filesystem::exists(folder + "/Layer.vsl"));
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 0);

    DWORD typeId = 0;
    EXPECT_TRUE(CLyrDoc::GetType((folder + "/Layer.vsl").c_str(), typeId));
    EXPECT_EQ(typeId, 2u);
}

TEST_F(CLyrDocReferenceTest, TwoReferencesShareOneDocumentAtTheHigherStatus)
{
    const std::string folder = MakeLayer();
    CLyrDocReference first;
    CLyrDocReference second;
    ASSERT_TRUE(first.Open(folder.c_str(), 0, nullptr, 0));
    // Another spelling of the same folder finds the same document.
    ASSERT_TRUE(second.Open((folder + "/../Wells/.").c_str(), 0, nullptr, 1));
    EXPECT_EQ(first.GetLyrDoc(), second.GetLyrDoc());
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 1);
    EXPECT_EQ(first.GetLayerStatus(), mpLayerVslRead);
    EXPECT_EQ(second.GetLayerStatus(), mpLayerRead);
    CLyrDoc* document = first.GetLyrDoc();
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);

    ASSERT_TRUE(first.MakeExclusive(0));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerWrite);
    ASSERT_TRUE(first.MakeInvalid());
    EXPECT_TRUE(first.IsLayerInvalid());
    EXPECT_EQ(first.GetLyrDoc(), nullptr);
    EXPECT_EQ(second.GetLyrDoc(), document);
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);

    ASSERT_TRUE(second.MakeInvalid());
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 0);
    EXPECT_TRUE(ui.Shown().empty()) << ui.Texts().front();
}

TEST_F(CLyrDocReferenceTest, StatusStackReturnsTheDocumentToTheSavedLevel)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reader;
    CLyrDocReference writer;
    ASSERT_TRUE(reader.Open(folder.c_str(), 0, nullptr, 1));
    ASSERT_TRUE(writer.Open(folder.c_str(), 0, nullptr, 1));
    CLyrDoc* document = writer.GetLyrDoc();

    EXPECT_EQ(writer.GetNextPopStatus(), mpLayerRead);
    EXPECT_FALSE(writer.RemovePopStatus());
    EXPECT_EQ(writer.PopStatus(), 0);

    writer.PushStatus();
    ASSERT_TRUE(writer.MakeExclusive(0));
    EXPECT_EQ(document->GetLayerAccess(), mpLayerWrite);
    EXPECT_EQ(writer.GetNextPopStatus(), mpLayerRead);
    EXPECT_EQ(writer.PopStatus(), 1);
    EXPECT_EQ(writer.GetLayerStatus(), mpLayerRead);
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);

    // A removed entry is not gone back to, and later pushes overwrite it.
    writer.PushStatus();
    writer.PushStatus();
    EXPECT_TRUE(writer.RemovePopStatus());
    ASSERT_TRUE(writer.MakeVslWrite());
    writer.PushStatus();
    EXPECT_EQ(writer.GetNextPopStatus(), mpLayerVslWrite);
    EXPECT_EQ(writer.PopStatus(), 1);
    EXPECT_EQ(writer.PopStatus(), 1);
    EXPECT_EQ(writer.GetLayerStatus(), mpLayerRead);
    EXPECT_EQ(writer.PopStatus(), 0);
}

TEST_F(CLyrDocReferenceTest, FailedOpenAlwaysFillsTheCallersError)
{
    const std::string folder = MakeLayer();
    // A layer file the user may not write: the refusal is shown, and the error tells it too.
    std::filesystem::permissions(folder + "/Layer.vsl", std::filesystem::perms::owner_read);
    CLyrDocReference reference;
    CORVException error;
    EXPECT_FALSE(reference.Open(folder.c_str(), 0, &error, 0));
    EXPECT_FALSE(ui.Shown().empty());
    EXPECT_TRUE(error.IsSet());
    EXPECT_FALSE(error.GetMessageText().IsEmpty());
}

TEST_F(CLyrDocReferenceTest, OpenRunsEveryCheckAndTheLastCodeWins)
{
    const std::string folder = MakeLayer();
    const std::string notALayer = temp / "Empty";
    std::filesystem::create_directory(notALayer);

    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    CLyrDoc* held = reference.GetLyrDoc();

    CORVException error;
    EXPECT_FALSE(reference.Open(notALayer.c_str(), 0, &error, 0));
    EXPECT_EQ(error.GetCode(), orv::kNotALayer);
    EXPECT_EQ(reference.GetLyrDoc(), held);
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 1);
    // A caller's error object is left to the caller.
    EXPECT_TRUE(ui.Shown().empty());

    EXPECT_FALSE(reference.Open(folder.c_str(), 0, &error, 0));
    EXPECT_EQ(error.GetCode(), orv::kReferenceInUse);

    // Without one the library tells the user.
    CLyrDocReference other;
    EXPECT_FALSE(other.Open(notALayer.c_str(), 0, nullptr, 0));
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].caption, "Error Opening Layer");
    EXPECT_EQ(ui.Shown()[0].icon, MessageIcon::Warning);
    EXPECT_EQ(ui.Shown()[0].text.Find("Could not open layer '"), 0);

    // A folder outside the open project is refused after the other checks.
    COVProjectSettings project;
    project.path = (temp / "Project").c_str();
    std::filesystem::create_directory(project.path.GetString());
    COVProjectInfo::SetProject(project);
    EXPECT_FALSE(other.Open(folder.c_str(), 0, &error, 0));
    EXPECT_EQ(error.GetCode(), orv::kPathNotInProject);
    EXPECT_FALSE(other.Open(notALayer.c_str(), 0, &error, 0));
    EXPECT_EQ(error.GetCode(), orv::kPathNotInProject);
}

TEST_F(CLyrDocReferenceTest, FrozenDocumentIsSharedOnlyWithCallersThatAllowIt)
{
    COVProjectSettings project;
    project.path = temp.String().c_str();
    project.host = "server";
    COVProjectInfo::SetProject(project);
    ScopedScriptedAccessMgr access;
    access.SetHolders({"ann", "rig7"});
    const std::string folder = MakeLayer();

    // Read access is refused, but the layer may be opened unloaded: the document waits frozen.
    access.Answer("GetReadAccess", FALSE);
    CLyrDocReference first;
    ASSERT_TRUE(first.Open(folder.c_str(), 1, nullptr, 1));
    CLyrDoc* document = first.GetLyrDoc();
    ASSERT_NE(document, nullptr);
    EXPECT_TRUE(document->IsLayerFrozen());
    EXPECT_EQ(document->GetLayerAccess(), mpLayerVslRead);
    EXPECT_EQ(document->GetFrozenLevel(), mpLayerRead);

    CLyrDocReference second;
    EXPECT_FALSE(second.Open(folder.c_str(), 0, nullptr, 0));
    EXPECT_EQ(second.GetLyrDoc(), nullptr);
    ASSERT_EQ(ui.CountContaining("Could not get initial read access to layer \"Wells\".  The layer is in use by "
                                 "ann on rig7."),
              1u);

    CLyrDocReference third;
    EXPECT_TRUE(third.Open(folder.c_str(), 1, nullptr, 0));
    EXPECT_EQ(third.GetLyrDoc(), document);
}

TEST_F(CLyrDocReferenceTest, CreateRefusalsMakeNoFolder)
{
    std::filesystem::create_directory(temp / "Missing-parent-sibling");
    temp.WriteFile("AFile", "x");
    struct Case
    {
        const char* parent;
        const char* name;
        const char* type;
        HRESULT code;
        const char* madeNothingAt;
    };
    const std::string root = temp.String();
    const std::string missing = temp / "NoSuchParent";
    const Case cases[] = {
        {root.c_str(), "Bad:Name", "Well Data", 0, "Bad:Name"},
        {root.c_str(), "Good", "No Such Type", orv::kUnknownLayerType, "Good"},
        {missing.c_str(), "Good", "Well Data", 3, "NoSuchParent"},
        {root.c_str(), "AFile", "Well Data", orv::kPathIsFile, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLyrDocReference reference;
        CORVException error;
        EXPECT_FALSE(reference.Create(c.parent, "", c.name, c.type, Utm15(), nullptr, &error));
        EXPECT_EQ(error.GetCode(), c.code);
        EXPECT_TRUE(reference.IsLayerInvalid());
        if (c.madeNothingAt) {
            EXPECT_FALSE(std::filesystem::exists(temp / c.madeNothingAt));
        }
    }
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 0);

    CLyrDocReference reference;
    CORVException error;
    EXPECT_FALSE(reference.Create(root.c_str(), "", "Bad:Name", "Well Data", Utm15(), nullptr, &error));
    EXPECT_EQ(error.GetMessageText().Find("'Bad:Name'\n\nis not a valid layer name.\n\n"), 0)
        << error.GetMessageText().GetString();
}

TEST_F(CLyrDocReferenceTest, CreatingOverALayerAsksOnceAndEmptiesTheFolderOnYes)
{
    const std::string folder = MakeLayer();
    temp.WriteFile("Wells/Old.dbf", "old");
    const auto before = FolderSnapshot(folder);

    ui.Answer(IDNO);
    CLyrDocReference refused;
    CORVException error;
    EXPECT_FALSE(refused.Create(temp.String().c_str(), "", "Wells", "Well Data", Utm15(), nullptr, &error));
    EXPECT_EQ(error.GetCode(), orv::kCancelled);
    EXPECT_EQ(FolderSnapshot(folder), before);
    ASSERT_EQ(ui.Shown().size(), 1u);
    EXPECT_EQ(ui.Shown()[0].text, CString("The layer ") + folder.c_str() + " exists.\r\nIs it OK to overwrite?");

    ui.Clear();
    ui.Answer(IDYES);
    CLyrDocReference accepted;
    ASSERT_TRUE(accepted.Create(temp.String().c_str(), "", "Wells", "Leases", Utm15(), nullptr, &error));
    EXPECT_FALSE(std::filesystem::exists(folder + "/Old.dbf"));
    EXPECT_EQ(accepted.GetLyrDoc()->GetLayerTypeId(), 8u);
    EXPECT_EQ(ui.Shown().size(), 1u);
}

TEST_F(CLyrDocReferenceTest, QuietDocumentsBelongToTheirCaller)
{
    const std::string folder = MakeLayer();
    CLyrDoc* quiet = CLyrDocMgr::LoadDocObjectQuiet((folder + "/Layer.vsl").c_str());
    ASSERT_NE(quiet, nullptr);
    EXPECT_EQ(quiet->GetLayerAccess(), mpLayerClosed);
    EXPECT_EQ(quiet->GetLayerCookie(), 0u);
    EXPECT_EQ(quiet->GetLayerTypeId(), 2u);
    CLyrDocMgr::DeleteDocObjectQuiet(quiet);

    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    CLyrDocMgr::DeleteDocObjectQuiet(reference.GetLyrDoc());
    EXPECT_EQ(reference.GetLyrDoc()->GetLayerAccess(), mpLayerVslRead);
    EXPECT_EQ(CLyrDocMgr::LoadDocObjectQuiet((temp / "Nothing/Layer.vsl").c_str()), nullptr);
}

TEST_F(CLyrDocReferenceTest, CheckedOutCopySharesTheDocumentOfItsServerLayer)
{
    const std::string server = MakeLayer("Server");
    const std::string local = temp / "Local";
    std::filesystem::create_directory(local);
    std::filesystem::copy_file(server + "/Layer.vsl", local + "/Layer.vsl");
    std::string audit = "\r\n***** Orvanta Mapstead Layer Check Out Audit File *****\r\n"
                        "Do not edit or rename.  Delete only when manually copying layer to server\r\n\r\n";
    for (const char* label : {"Check Out Project:", "Check Out Layer:", "Check Out User:", "Check Out Machine:",
                              "Check Out Time/Date:", "Last Save Time/Date:", "Check Out Folder:"})
        audit += std::string(label) + " \tx\r\n";
    audit += "Remote Layer Path: \t" + server + "\r\nRemote Machine: \t\r\n";
    temp.WriteFile("Local/Audit.txt", audit);
    EXPECT_EQ(CLyrDocMgr::CheckedOutLayerFile(local.c_str()), CString((server + "/Layer.vsl").c_str()));

    // Opened twice through the local copy: one document, found under the key it was filed under.
    CLyrDocReference first;
    CLyrDocReference second;
    ASSERT_TRUE(first.Open(local.c_str(), 0, nullptr, 0));
    ASSERT_TRUE(second.Open(local.c_str(), 0, nullptr, 0));
    EXPECT_EQ(first.GetLyrDoc(), second.GetLyrDoc());
    EXPECT_EQ(g_LyrDocMgr->GetInstanceCount(), 1);
    EXPECT_NE(g_LyrDocMgr->FindInstance((server + "/Layer.vsl").c_str()), nullptr);
}

} // namespace

namespace {

TEST_F(CLyrDocReferenceTest, GeometryUpdateAsksTheCurrentReferenceForWriteAccess)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 1));
    CLyrDoc* document = reference.GetLyrDoc();
    ASSERT_EQ(document->GetLayerAccess(), mpLayerRead);

    // Without a current reference the edit mode cannot be had.
    EXPECT_FALSE(CLyrDoc::ObtainGeometryUpdateAccess(document));
    EXPECT_EQ(ui.CountContaining("Edit mode cannot be obtained for layer."), 1u);
    EXPECT_EQ(document->GetLayerAccess(), mpLayerRead);

    // The current reference is asked, and its grant is enough.
    ui.Clear();
    document->SetCurReference(&reference);
    EXPECT_TRUE(CLyrDoc::ObtainGeometryUpdateAccess(document));
    EXPECT_EQ(reference.GetLayerStatus(), mpLayerWrite);
    EXPECT_TRUE(ui.Shown().empty());

    // A refusal is not answered with the edit-mode box: the refusal told the user already.
    ASSERT_TRUE(reference.MakeReadOnly());
    document->SetReadOnlyStatus(true, "frozen for review");
    EXPECT_FALSE(CLyrDoc::ObtainGeometryUpdateAccess(document));
    EXPECT_EQ(reference.GetLayerStatus(), mpLayerRead);
    EXPECT_EQ(ui.CountContaining("Edit mode cannot be obtained"), 0u);
    EXPECT_EQ(ui.CountContaining("to read only by"), 1u);
    document->SetReadOnlyStatus(false, "");
}

TEST_F(CLyrDocReferenceTest, ReleasedReferenceIsNoLongerTheCurrentOne)
{
    const std::string folder = MakeLayer();
    CLyrDocReference keeper;
    ASSERT_TRUE(keeper.Open(folder.c_str(), 0, nullptr, 1));
    CLyrDoc* document = keeper.GetLyrDoc();
    {
        CLyrDocReference passing;
        ASSERT_TRUE(passing.Open(folder.c_str(), 0, nullptr, 1));
        document->SetCurReference(&passing);
    }
    EXPECT_EQ(document->GetCurReference(), nullptr);
}

} // namespace
