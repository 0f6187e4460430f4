// The host's message logger: owned by the reference until the document made for it takes it
// over, deleted exactly once, and where the open and access paths write instead of asking.
#include "LyrDocFixture.h"
#include "TestSheet.h"

#include "frame/Edition.h"
#include "siblings/sorvik/MessageLogger.h"

#include <string>

namespace message_logger_hand_over_test {

namespace {

/// A logger that counts how often loggers of its kind were deleted.
class CountingLogger : public CMessageLogger
{
public:
    // The counter is held by reference, so it must outlive the logger. The tests pass the
    // fixture's member, which outlasts the locals of a test body.
    explicit CountingLogger(int& deleted, const char* file = nullptr) : CMessageLogger(file), m_deleted(deleted) {}
    ~CountingLogger() override { ++m_deleted; }

private:
    int& m_deleted;
};

// A new fixture is built for each test, so the count starts from 0 in each one.
class MessageLoggerHandOver : public LyrDocTest
{
protected:
    int deleted = 0;
};

TEST_F(MessageLoggerHandOver, DocumentKeepsReplacesAndClearsItsLogger)
{
    auto document = std::make_unique<TestDoc>(temp / "Layer.vsl");
    EXPECT_EQ(document->GetMessageLogger(), nullptr);

    auto* first = new CountingLogger(deleted);
    EXPECT_TRUE(document->SetMessageLogger(first));
    // Setting the logger already held succeeds and deletes nothing. Treated as a replacement, it
    // would leave the document pointing at a logger it had just deleted.
    EXPECT_TRUE(document->SetMessageLogger(first)) << "the same logger again";
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(document->GetMessageLogger(), first);

    auto* second = new CountingLogger(deleted);
    EXPECT_TRUE(document->SetMessageLogger(second));
    EXPECT_EQ(deleted, 1) << "the first logger goes";
    EXPECT_EQ(document->GetMessageLogger(), second);

    document->ClearMessageLogger();
    EXPECT_EQ(deleted, 2);
    EXPECT_EQ(document->GetMessageLogger(), nullptr);
    // Clearing has already taken the logger out of the document, so its destructor finds none to
    // delete and the count stays at 2.
    document.reset();
    EXPECT_EQ(deleted, 2) << "nothing further at destruction";
}

TEST_F(MessageLoggerHandOver, ALoggerHasOneOwner)
{
    auto document = std::make_unique<TestDoc>(temp / "Layer.vsl");
    auto* logger = new CountingLogger(deleted);
    ASSERT_TRUE(document->SetMessageLogger(logger));
    {
        CLyrDocReference reference;
        // A logger that has an owner is refused and stays with that owner; accepting it here would
        // have it deleted twice.
        EXPECT_FALSE(reference.SetMessageLogger(logger)) << "held by the document";
        auto* own = new CountingLogger(deleted);
        EXPECT_TRUE(reference.SetMessageLogger(own));
        auto* other = new TestDoc(temp / "Other.vsl");
        EXPECT_FALSE(other->SetMessageLogger(own)) << "held by the reference";
        // The refused logger never became this document's, so deleting the document leaves it
        // alone. The count of 1 checked below comes from the replacement only.
        delete other;
        EXPECT_TRUE(reference.SetMessageLogger(new CountingLogger(deleted)));
        EXPECT_EQ(deleted, 1) << "replacing the reference's logger deletes the old one";
    }
    // The first logger went when it was replaced, its successor with the reference. The document's
    // own logger is the third and goes at the reset.
    EXPECT_EQ(deleted, 2) << "the reference deletes the logger no document took";
    document.reset();
    EXPECT_EQ(deleted, 3);
}

TEST_F(MessageLoggerHandOver, TheDocumentMadeForTheReferenceTakesTheLogger)
{
    const std::string folder = MakeLayer();
    CLyrDocReference reference;
    auto* logger = new CountingLogger(deleted);
    ASSERT_TRUE(reference.SetMessageLogger(logger));
    ASSERT_TRUE(reference.Open(folder.c_str(), 0, nullptr, 0));
    ASSERT_NE(reference.GetLyrDoc(), nullptr);
    EXPECT_EQ(reference.GetLyrDoc()->GetMessageLogger(), logger);

    // A second reference shares the document: its logger stays its own.
    {
        CLyrDocReference second;
        ASSERT_TRUE(second.SetMessageLogger(new CountingLogger(deleted)));
        ASSERT_TRUE(second.Open(folder.c_str(), 0, nullptr, 0));
        EXPECT_EQ(second.GetLyrDoc()->GetMessageLogger(), logger);
    }
    // Only the second reference's logger went. The document and its logger live on because the
    // first reference still holds them.
    EXPECT_EQ(deleted, 1);
    reference.MakeInvalid();
    EXPECT_EQ(deleted, 2) << "the document's logger goes with the document";
}

TEST_F(MessageLoggerHandOver, AFailedOpenDeletesTheLoggerOnce)
{
    const std::string folder = MakeLayer();
    const std::string log = temp / "batch.log";
    {
        CLyrDocReference reference;
        ASSERT_TRUE(reference.SetMessageLogger(new CountingLogger(deleted, log.c_str())));
        // Another layer's file under the folder's name: the document cannot load it.
        std::ofstream(folder + "/Layer.vsl", std::ios::trunc) << "not a layer file";
        EXPECT_FALSE(reference.Open(folder.c_str(), 0, nullptr, 0));
        EXPECT_EQ(reference.GetLyrDoc(), nullptr);
        // Checked while the reference still exists and again after it: the failed open has already
        // deleted the logger, and the reference's destructor must not repeat that.
        EXPECT_EQ(deleted, 1);
    }
    EXPECT_EQ(deleted, 1);
}

} // namespace

} // namespace message_logger_hand_over_test
