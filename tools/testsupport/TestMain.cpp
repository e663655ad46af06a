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

#include <chrono>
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

/** gtest's filter patterns: '*' any run, '?' any one character. */
bool matchesPattern (const char* pattern, const char* name)
{
    if (*pattern == 0)
        return *name == 0;
    if (*pattern == '*')
        return matchesPattern (pattern + 1, name) || (*name != 0 && matchesPattern (pattern, name + 1));
    return *name != 0 && (*pattern == '?' || *pattern == *name) && matchesPattern (pattern + 1, name + 1);
}

/** The patterns of the list: one a line, "#" starts a comment; run under ThreadSanitizer or not, all count here. */
std::vector<std::string> readThreadedList (bool& readable)
{
    std::vector<std::string> patterns;
    std::ifstream in (LIRAVA_THREADED_TESTS_LIST);
    readable = in.good();
    for (std::string line; std::getline (in, line);)
    {
        line = line.substr (0, line.find ('#'));
        const auto first = line.find_first_not_of (" \t-"); // "-": threaded, left out of the stage
        if (first == std::string::npos)
            continue;
        patterns.push_back (line.substr (first, line.find_last_not_of (" \t") - first + 1));
    }
    return patterns;
}

class AppRuleListener final : public LiravaTest::RuleListener
{
public:
    void checkTestStart (const ::testing::TestInfo&) override { firstThread = LiravaTest::startedThreadCount(); }

    void checkTestEnd (const ::testing::TestInfo& info) override
    {
        // Where the interposer is off (the sanitizer builds) no thread is recorded, and the plain build checks.
        if (! LiravaTest::isRealtimeInterposerActive() || LiravaTest::startedThreadsOverflowed())
            return;
        const auto name = std::string (info.test_suite_name()) + "." + info.name();
        if (isOnThreadedList (name))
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
            ADD_FAILURE() << "this test starts threads (" << describe (own) << ") but is not on " << LIRAVA_THREADED_TESTS_LIST
                          << (listReadable ? "" : " (which could not be read)")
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

    bool isOnThreadedList (const std::string& name)
    {
        if (! listRead)
        {
            patterns = readThreadedList (listReadable);
            listRead = true;
        }
        for (const auto& p : patterns)
            if (matchesPattern (p.c_str(), name.c_str()))
                return true;
        return false;
    }

    int firstThread = 0;
    bool listRead = false, listReadable = false;
    std::vector<std::string> patterns;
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
