// Test entry point for the core suites: gtest's own, with the suite's rules (TestRunRules.h), and
// the same check as the JUCE-side main's that every test starting a thread of its own is on the
// core's list of threaded tests, which the ThreadSanitizer stage runs.
#include "tools/testsupport/TestRunRules.h"
#include "tools/testsupport/ThreadedTestList.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>

#ifndef LIRAVA_CORE_THREADED_TESTS_LIST
 #error "the build names the core's list of threaded tests (LIRAVA_CORE_THREADED_TESTS_LIST)"
#endif

namespace
{
std::atomic<int> threadsStarted { 0 };
std::atomic<bool> recorderSeen { false };
} // namespace

#if ! LIRAVA_SANITIZER_BUILD
// Every thread start goes through here (std::thread's too). The sanitizers bring their own
// pthread_create: there nothing is recorded, and the rule below accepts that in those builds only.
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*start) (void*), void* argument)
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto real = reinterpret_cast<Create> (dlsym (RTLD_NEXT, "pthread_create"));
    recorderSeen.store (true, std::memory_order_relaxed);
    threadsStarted.fetch_add (1, std::memory_order_relaxed);
    return real (thread, attributes, start, argument);
}
#endif

namespace
{
class CoreRuleListener final : public LiravaTest::RuleListener
{
public:
    void checkTestStart (const ::testing::TestInfo&) override { first = threadsStarted.load(); }

    void checkTestEnd (const ::testing::TestInfo& info) override
    {
        const auto started = threadsStarted.load() - first;
        if (started == 0)
            return;
        const auto name = std::string (info.test_suite_name()) + "." + info.name();
        if (! list.contains (name))
            ADD_FAILURE() << "this test starts threads (" << started << ") but is not on " << list.describe()
                          << ", so ThreadSanitizer never runs it: add the test or its suite there";
    }

    /** Whether threads are recorded at all: a sanitizer build may go without, no other build. */
    static void checkRecorder()
    {
        std::thread ([] {}).join();
        if (! recorderSeen.load() && ! LIRAVA_SANITIZER_BUILD)
        {
            std::cerr << "the core tests' thread record sees no thread start in a build that must record: "
                         "an unlisted threaded test would pass unseen\n";
            std::exit (1);
        }
        threadsStarted.store (0);
    }

private:
    int first = 0;
    LiravaTest::ThreadedTestList list { LIRAVA_CORE_THREADED_TESTS_LIST };
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // Helpers run by tests are no tests of their own (a suite ending in "Child").
    if (std::getenv ("LIRAVA_TEST_CHILD_ROLE") == nullptr)
        LiravaTest::excludeFromFilter ("*Child.*");
    CoreRuleListener::checkRecorder();
    ::testing::UnitTest::GetInstance()->listeners().Append (new CoreRuleListener());
    return RUN_ALL_TESTS();
}
