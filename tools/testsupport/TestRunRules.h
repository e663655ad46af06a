#pragma once
// Rules every test binary's main applies, so a check that stops checking cannot pass quietly:
// in a CI run (CI=true) a skip fails unless its reason is one of the few accepted below, and so
// does a weaker branch a test takes for want of a display or of pointer input. Outside CI both
// are printed and the test passes, as before.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#ifndef LIRAVA_SANITIZER_BUILD
 #error "the build says whether it is a sanitizer build (LIRAVA_SANITIZER_BUILD)"
#endif

namespace LiravaTest
{

/** A skip a CI run accepts: a fact of the machine or of the build, never of the test. The reason is
    found in the skip's message. */
struct AcceptedSkip
{
    const char* reason;
    bool onlyInSanitizerBuilds;
    const char* why;
};

// The one place where skips are accepted. Add to it only with a reason that holds on a CI machine.
inline constexpr AcceptedSkip acceptedSkips[] = {
    { "built under a sanitizer: the interposer is off", true,
      "the sanitizers bring their own allocator and lock interceptors; the plain build counts, and fails when it cannot" },
    { "counting hooks are off under the sanitizers", true, "as above" },
    { "too slow under the sanitizers", true, "the production-size fixture runs in the plain build" },
    { "no AVX2 here", false, "the AVX2 kernels cannot run on a processor without it; the portable ones run everywhere" },
    { "needs AVX2", false, "as above" },
    { "needs instructions this processor lacks", false, "a kernel tier the processor cannot run; the lower tiers run" },
};

inline bool isCiRun()
{
    const char* ci = std::getenv ("CI");
    return ci != nullptr && (std::strcmp (ci, "true") == 0 || std::strcmp (ci, "1") == 0);
}

inline const AcceptedSkip* acceptedSkipFor (const std::string& message)
{
    for (const auto& skip : acceptedSkips)
        if (message.find (skip.reason) != std::string::npos && (LIRAVA_SANITIZER_BUILD || ! skip.onlyInSanitizerBuilds))
            return &skip;
    return nullptr;
}

/** Says that the running test takes a weaker branch for want of what the machine lacks (a display,
    libXtst's pointer input): a failure in a CI run, a printed line otherwise. */
inline void noteWeakerBranch (const std::string& missing)
{
    if (isCiRun())
        ADD_FAILURE() << "a CI run must not take the weaker branch: " << missing;
    else
        std::cout << "[ WEAKER   ] " << missing << "\n";
}

/** Forwards every event to the result printer it replaces, after its own work on it, so that a
    failure it adds at a test's end is printed with that test. */
class RuleListener : public ::testing::TestEventListener
{
public:
    RuleListener()
    {
        auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
        printer.reset (listeners.Release (listeners.default_result_printer()));
    }

    /** Called at each test's end, before the printer hears of it; may add failures. */
    virtual void checkTestEnd (const ::testing::TestInfo&) {}
    virtual void checkTestStart (const ::testing::TestInfo&) {}

    void OnTestStart (const ::testing::TestInfo& info) override
    {
        lastSkip.clear();
        checkTestStart (info);
        forward ([&] (auto& p) { p.OnTestStart (info); });
    }

    void OnTestPartResult (const ::testing::TestPartResult& result) override
    {
        if (result.skipped())
            lastSkip = result.message() != nullptr ? result.message() : "";
        forward ([&] (auto& p) { p.OnTestPartResult (result); });
    }

    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        if (isCiRun() && info.result()->Skipped() && acceptedSkipFor (lastSkip) == nullptr)
            ADD_FAILURE() << "a CI run accepts no skip but those in tools/testsupport/TestRunRules.h; this one said: "
                          << (lastSkip.empty() ? "(nothing)" : lastSkip);
        checkTestEnd (info);
        forward ([&] (auto& p) { p.OnTestEnd (info); });
    }

    void OnTestProgramStart (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnTestProgramStart (u); }); }
    void OnTestIterationStart (const ::testing::UnitTest& u, int i) override { forward ([&] (auto& p) { p.OnTestIterationStart (u, i); }); }
    void OnEnvironmentsSetUpStart (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnEnvironmentsSetUpStart (u); }); }
    void OnEnvironmentsSetUpEnd (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnEnvironmentsSetUpEnd (u); }); }
    void OnTestSuiteStart (const ::testing::TestSuite& s) override { forward ([&] (auto& p) { p.OnTestSuiteStart (s); }); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
    void OnTestCaseStart (const ::testing::TestCase& s) override { forward ([&] (auto& p) { p.OnTestCaseStart (s); }); }
    void OnTestCaseEnd (const ::testing::TestCase& s) override { forward ([&] (auto& p) { p.OnTestCaseEnd (s); }); }
#endif
    void OnTestDisabled (const ::testing::TestInfo& info) override { forward ([&] (auto& p) { p.OnTestDisabled (info); }); }
    void OnTestSuiteEnd (const ::testing::TestSuite& s) override { forward ([&] (auto& p) { p.OnTestSuiteEnd (s); }); }
    void OnEnvironmentsTearDownStart (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnEnvironmentsTearDownStart (u); }); }
    void OnEnvironmentsTearDownEnd (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnEnvironmentsTearDownEnd (u); }); }
    void OnTestIterationEnd (const ::testing::UnitTest& u, int i) override { forward ([&] (auto& p) { p.OnTestIterationEnd (u, i); }); }
    void OnTestProgramEnd (const ::testing::UnitTest& u) override { forward ([&] (auto& p) { p.OnTestProgramEnd (u); }); }

private:
    template <typename Fn>
    void forward (Fn&& fn)
    {
        if (printer != nullptr)
            fn (*printer);
    }

    std::unique_ptr<::testing::TestEventListener> printer;
    std::string lastSkip;
};

/** Adds a negative pattern to the --gtest_filter in force ("A:B-C" becomes "A:B-C:extra"). */
inline void excludeFromFilter (const std::string& pattern)
{
    auto filter = ::testing::GTEST_FLAG (filter);
    filter += filter.find ('-') == std::string::npos ? "-" : ":";
    filter += pattern;
    ::testing::GTEST_FLAG (filter) = filter;
}

} // namespace LiravaTest
