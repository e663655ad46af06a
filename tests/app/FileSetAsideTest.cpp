// A file the program cannot read is moved aside whole, under a name nobody's file holds.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "util/FileSetAside.h"

namespace
{
using Zel::lrva::testing::ScratchFolder;
using Zel::Utility::setAsideName;
using Zel::Utility::setAsideUnreadable;

TEST (FileSetAside, MovesTheBytesAsideUnderTheFirstFreeNumberAndKeepsEveryTakenOne)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("global.dat");

    EXPECT_EQ (setAsideName (file, 1).getFileName(), "global.dat.unreadable");
    // The first name has no number; from the second on, the number follows the whole file name,
    // extension included.
    EXPECT_EQ (setAsideName (file, 2).getFileName(), "global.dat(2).unreadable");

    // Targets pile up in the one scratch folder, so `taken` names are occupied when a round
    // starts: with 2 taken, the third name is expected.
    for (int taken = 0; taken < 3; ++taken)
    {
        SCOPED_TRACE (taken);
        // Different text each round, so an overwritten earlier file would show in the loop below.
        const juce::String bytes = "damaged " + juce::String (taken);
        ASSERT_TRUE (file.replaceWithText (bytes));

        const auto target = setAsideUnreadable (file, "It cannot be read.");

        EXPECT_EQ (target, setAsideName (file, taken + 1));
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (target.loadFileAsString(), bytes);

        // Names count from 1 but rounds from 0: name 2 holds "damaged 1".
        for (int earlier = 1; earlier <= taken; ++earlier)
            EXPECT_EQ (setAsideName (file, earlier).loadFileAsString(), "damaged " + juce::String (earlier - 1));
    }
}

TEST (FileSetAside, AFileThatCannotBeMovedIsLeftAsItIsAndSaidSo)
{
    ScratchFolder scratch;
    const auto missing = scratch.get().getChildFile ("absent.xml");

    // A source that does not exist makes the move fail, reported as an empty juce::File.
    EXPECT_EQ (setAsideUnreadable (missing, "It cannot be read."), juce::File());
    EXPECT_FALSE (setAsideName (missing, 1).exists());
}
} // namespace
