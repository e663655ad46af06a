/*
 * Checks where the settings folder lies and what asking for it does to the disk. Asking for the
 * folder alone makes nothing, while the two file getters make it with its parents but leave the
 * file itself unmade. The tests steer the location through LIRAVA_SETTINGS_DIR, set to scratch
 * paths; only the check of the default place clears it, and that one just compares paths.
 */
#include <gtest/gtest.h>

#include "settings/SettingsFiles.h"
#include "tests/app/SettingsTestSupport.h"

using namespace Zel::lrva;
using namespace Zel::lrva::testing;

TEST (SettingsFiles, FolderIsBelowUserApplicationDataUnlessOverridden)
{
    {
        // The block ends this object before the variable is cleared below; a later end would let
        // its destructor change the variable during the second half.
        ScopedSettingsFolder folder ("not/made/yet");
        EXPECT_EQ (getSettingsFolder(), folder.get());
        EXPECT_FALSE (folder.get().exists()) << "asking for the folder must not create it";
    }

    ::unsetenv ("LIRAVA_SETTINGS_DIR");
    const auto expected = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                              .getChildFile ("Tessaly/LiravaBeta");
    EXPECT_EQ (getSettingsFolder(), expected);

    // An empty variable counts as unset.
    ScopedEnvironment empty ("LIRAVA_SETTINGS_DIR", "");
    EXPECT_EQ (getSettingsFolder(), expected);
}

TEST (SettingsFiles, FileGettersCreateTheFolderAndItsParents)
{
    struct Case
    {
        const char* name;
        juce::File (*getter)();
    };

    for (const auto& c : { Case { "global.dat", getGlobalSettingsFile }, Case { "editor.dat", getEditorSettingsFile } })
    {
        SCOPED_TRACE (c.name);
        ScopedSettingsFolder folder ("a/b/c");
        const auto file = c.getter();

        EXPECT_EQ (file, folder.get().getChildFile (c.name));
        EXPECT_TRUE (folder.get().isDirectory());
        EXPECT_FALSE (file.exists()) << "only the folder is made";
    }
}

TEST (SettingsFiles, FolderThatCannotBeMadeStillGivesTheChildFile)
{
    ScratchFolder scratch;
    const auto blocker = scratch.get().getChildFile ("plain-file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));

    // A regular file where a parent folder should be: the folder cannot be made, even as root.
    ScopedEnvironment environment ("LIRAVA_SETTINGS_DIR", blocker.getChildFile ("settings").getFullPathName());
    const auto file = getGlobalSettingsFile();

    EXPECT_EQ (file, blocker.getChildFile ("settings/global.dat"));
    EXPECT_FALSE (file.getParentDirectory().isDirectory());
}
