// The core test main's check of threads, seen from outside: a core test that starts a thread of
// its own and is not on tools/testsupport/core/threaded-tests.txt fails, and says so.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace
{
// Run only as the child below (a suite ending in "Child" is left out of every other run).
TEST (UnlistedThreadChild, StartsAThreadOfItsOwn)
{
    std::thread ([] {}).join();
}

TEST (CoreTestMainRules, AnUnlistedTestThatStartsAThreadFails)
{
#if LIRAVA_SANITIZER_BUILD
    GTEST_SKIP() << "built under a sanitizer: the interposer is off";
#endif
    const std::string command = "LIRAVA_TEST_CHILD_ROLE=unlisted-thread /proc/" + std::to_string (getpid())
                              + "/exe --gtest_filter=UnlistedThreadChild.StartsAThreadOfItsOwn 2>&1";
    auto* pipe = popen (command.c_str(), "r");
    ASSERT_NE (pipe, nullptr);
    std::string output;
    std::array<char, 4096> buffer {};
    for (size_t n; (n = fread (buffer.data(), 1, buffer.size(), pipe)) > 0;)
        output.append (buffer.data(), n);
    const auto status = pclose (pipe);
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 0) << output;
    EXPECT_NE (output.find ("this test starts threads (1) but is not on"), std::string::npos) << output;
    EXPECT_NE (output.find ("[  FAILED  ] UnlistedThreadChild.StartsAThreadOfItsOwn"), std::string::npos) << output;
}
} // namespace
