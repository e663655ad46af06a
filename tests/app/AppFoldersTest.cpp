/*
 * Checks that the settings and voicebank getters read the environment variables at each call,
 * which is what lets ScopedAppFolders redirect them, and that creating the settings folder is left
 * to the file getters.
 */
#include <gtest/gtest.h>
#include "AppTestSupport.h"
#include "settings/SettingsFiles.h"
#include "voicebank/LoadingService.h"

using namespace Zel::lrva;

TEST (AppFolders, FoldersFollowTheEnvironmentOrTheSystemDefaults)
{
    LiravaTest::ScopedAppFolders folders;
    EXPECT_EQ (getSettingsFolder(), folders.settings);
    EXPECT_EQ (Zel::VoiceBank::getVoiceBankRootFolder ("Tessaly", "LiravaBeta"), folders.voicebanks);

    // A relative path could land anywhere; it is ignored like an unset variable.
    ::setenv ("LIRAVA_SETTINGS_DIR", "relative/settings", 1);
    ::setenv ("LIRAVA_VOICEBANK_ROOT", "", 1);
    // ScopedAppFolders still holds the values from before the test, so its destructor also undoes
    // the two overrides above.
    EXPECT_EQ (getSettingsFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                        .getChildFile ("Tessaly/LiravaBeta"));
    EXPECT_EQ (Zel::VoiceBank::getVoiceBankRootFolder ("Tessaly", "LiravaBeta"),
               juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                   .getChildFile ("Application Support/Tessaly/LiravaBeta/voicebanks"));
}

TEST (AppFolders, OnlyTheFileGettersCreateTheFolder)
{
    LiravaTest::ScopedAppFolders folders;
    // ScopedAppFolders creates just the root above this folder, so the check fails if the getter
    // made the folder itself.
    EXPECT_FALSE (getSettingsFolder().exists());
    EXPECT_EQ (getEditorSettingsFile(), folders.settings.getChildFile ("editor.dat"));
    EXPECT_TRUE (folders.settings.isDirectory());
    EXPECT_FALSE (getEditorSettingsFile().exists());
    EXPECT_EQ (getGlobalSettingsFile(), folders.settings.getChildFile ("global.dat"));
}
