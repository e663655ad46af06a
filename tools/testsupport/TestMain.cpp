// Test entry point for the JUCE-side suites: JUCE's GUI and message
// machinery must exist for processors, value trees and components.
// It also holds the suite to its rules (TestRunRules.h), and checks that every test that starts a
// thread of its own is one the ThreadSanitizer stage runs: the list that stage takes is
// tools/testsupport/threaded-tests.txt, and a test that starts a thread without being on it fails.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "tools/testsupport/RealtimeGuard.h"
#include "tools/testsupport/TestRunRules.h"
#include "tools/testsupport/ThreadedTestList.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#ifndef LIRAVA_THREADED_TESTS_LIST
 #error "the build names the list of threaded tests (LIRAVA_THREADED_TESTS_LIST)"
#endif

namespace
{
// Shared threads, started once by whichever test first needs them and kept for the process: they
// carry no test's work of its own (JUCE's timer thread; the engine's release of what stopped
// builds held; the settings files' writer, which every shown editor's closing asks).
constexpr const char* sharedThreads[] = { "JUCE Timer", "Frame release", "Settings write" };

class AppRuleListener final : public LiravaTest::RuleListener
{
public:
    void checkTestStart (const ::testing::TestInfo&) override { firstThread = LiravaTest::startedThreadCount(); }

    void checkTestEnd (const ::testing::TestInfo& info) override
    {
        // Where the interposer is off no thread is recorded: accepted in the sanitizer builds only,
        // as the real-time counts are (TestRunRules.h); anywhere else an unlisted thread would pass.
        if (! LiravaTest::isRealtimeInterposerActive())
        {
            if (LiravaTest::isRealtimeInterposerExpected())
                ADD_FAILURE() << "the thread record is off in a build that must record: a thread this test starts goes unchecked";
            return;
        }
        if (LiravaTest::startedThreadsOverflowed())
            return; // past the table's thousands of starts (a whole run in one process): unchecked from there
        const auto name = std::string (info.test_suite_name()) + "." + info.name();
        if (list.contains (name))
            return;

        std::map<std::string, int> own; // name, how many
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (2); // a loaded machine starts threads late
        for (int i = firstThread; i < LiravaTest::startedThreadCount(); ++i)
        {
            auto t = LiravaTest::startedThread (i);
            // A new thread has its creator's name until it names itself (JUCE's do as they start).
            while (! t.ended && (t.tid == 0 || std::strcmp (t.name, t.creatorName) == 0)
                   && std::chrono::steady_clock::now() < deadline)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                t = LiravaTest::startedThread (i);
            }
            if (t.ended && t.tid == 0)
                continue; // never started
            bool shared = false;
            for (const auto* sharedName : sharedThreads)
                shared = shared || std::strcmp (t.name, sharedName) == 0;
            if (! shared)
                ++own[std::strcmp (t.name, t.creatorName) == 0 ? std::string ("unnamed") : "\"" + std::string (t.name) + "\""];
        }
        if (! own.empty())
            ADD_FAILURE() << "this test starts threads (" << describe (own) << ") but is not on " << list.describe()
                          << ", so ThreadSanitizer never runs it: add the test or its suite there";
    }

private:
    static std::string describe (const std::map<std::string, int>& names)
    {
        std::string text;
        for (const auto& [name, count] : names)
            text += (text.empty() ? "" : ", ") + name + (count > 1 ? " x" + std::to_string (count) : "");
        return text;
    }

    int firstThread = 0;
    // The rule's own test names another list in its child's environment.
    LiravaTest::ThreadedTestList list { std::getenv ("LIRAVA_THREADED_TESTS_LIST") != nullptr ? std::getenv ("LIRAVA_THREADED_TESTS_LIST")
                                                                                             : LIRAVA_THREADED_TESTS_LIST };
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Helpers run by tests are no tests of their own: listed, run and registered (by CTest) only
    // where their caller asks for them. A helper suite's name ends in "Child"; the screenshot tool
    // writes where LIRAVA_SCREENSHOT_DIR says.
    if (std::getenv ("LIRAVA_TEST_CHILD_ROLE") == nullptr)
        LiravaTest::excludeFromFilter ("*Child.*");
    if (std::getenv ("LIRAVA_SCREENSHOT_DIR") == nullptr)
        LiravaTest::excludeFromFilter ("DevToolsScreenshots.*");

    ::testing::UnitTest::GetInstance()->listeners().Append (new AppRuleListener());
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
