/*
 * Leaves a scope normally, by an early return and by an exception, and checks what the two guards
 * did on the way out. CScopeGuard runs its action on all three exits, CUndoOnThrow on the
 * exception alone.
 */
#include "platform/ScopeGuard.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

enum class Exit { Normal, EarlyReturn, Throw };

// Sets flag to 1 for the length of a scope left the given way; what the guards saw.
struct Seen
{
    int flagAfter;
    int undone;
};

Seen Leave(Exit exit)
{
    int flag = 0;
    int undone = 0;
    auto body = [&] {
        flag = 1;
        const CScopeGuard restore([&] { flag = 0; });
        // Declared last, so destroyed first: on a throw the undo runs while flag is still 1.
        const CUndoOnThrow undo([&] { ++undone; });
        if (exit == Exit::EarlyReturn)
            return;
        if (exit == Exit::Throw)
            throw std::runtime_error("failed");
    };
    try {
        body();
    } catch (const std::runtime_error&) {
    }
    return {flag, undone};
}

} // namespace

TEST(CScopeGuard, RestoresOnEveryExitAndUndoesOnlyOnAThrow)
{
    struct Case
    {
        Exit exit;
        int undone;
    };
    for (const Case& c : {Case{Exit::Normal, 0}, Case{Exit::EarlyReturn, 0}, Case{Exit::Throw, 1}}) {
        const Seen seen = Leave(c.exit);
        EXPECT_EQ(seen.flagAfter, 0) << static_cast<int>(c.exit);
        EXPECT_EQ(seen.undone, c.undone) << static_cast<int>(c.exit);
    }
}

// Asking just whether an exception is in flight would give 1 here, since "outer" is unwinding. The
// guard must tell an exception that leaves its own scope from one that was already under way when
// it was made.
TEST(CUndoOnThrow, AGuardMadeWhileAnotherExceptionUnwindsStillTellsItsOwnExit)
{
    int undone = 0;
    struct Unwinding
    {
        int& undone;
        ~Unwinding()
        {
            // Runs during unwinding: this scope itself ends normally.
            const CUndoOnThrow undo([this] { ++undone; });
        }
    };
    try {
        Unwinding unwinding{undone};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(undone, 0);
}
