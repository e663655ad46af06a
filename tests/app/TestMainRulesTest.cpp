// The test main's check of threads, seen from outside: a test that starts a thread of its own and
// is not on tools/testsupport/threaded-tests.txt fails, and says what to do.
#include "SettingsTestSupport.h"

#include "tools/testsupport/RealtimeGuard.h"

#include <thread>

namespace
{
// Run only as the child below (a suite ending in "Child" is left out of every other run, and on
// the threaded list with every helper: the child is given a list without it).
TEST (UnlistedThreadChild, StartsAThreadOfItsOwn)
{
    std::thread ([] {}).join();
}

TEST (TestMainRules, AnUnlistedTestThatStartsAThreadFails)
{
    LIRAVA_REQUIRE_REALTIME_INTERPOSER();
    // The child runs against a list that does not name it (the real one names every helper).
    const juce::TemporaryFile list (".txt");
    ASSERT_TRUE (list.getFile().replaceWithText ("SomeOtherSuite.*\n"));
    const Zel::lrva::testing::ScopedEnvironment listVariable ("LIRAVA_THREADED_TESTS_LIST", list.getFile().getFullPathName());
    juce::ChildProcess child;
    ASSERT_TRUE (Zel::lrva::testing::startChild (child, "UnlistedThreadChild.StartsAThreadOfItsOwn", "unlisted-thread"));
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (child.waitForProcessToFinish (60000)) << output;
    EXPECT_NE (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("this test starts threads (unnamed) but is not on")) << output;
    EXPECT_TRUE (output.contains ("[  FAILED  ] UnlistedThreadChild.StartsAThreadOfItsOwn")) << output;
}
} // namespace
