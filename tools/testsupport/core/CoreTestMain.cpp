// Test entry point for the core suites: gtest's own, with the suite's rules (TestRunRules.h).
#include "tools/testsupport/TestRunRules.h"

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append (new LiravaTest::RuleListener());
    return RUN_ALL_TESTS();
}
