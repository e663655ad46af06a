// Files the program may not read (no read permission): each is set aside whole before anything is
// written in its place, never written over. The owner of a test run may read anything when that
// is the superuser, so the reads run in a second process under an unprivileged user.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "plugin/standalone/StandaloneSettingsFile.h"
#include "settings/GlobalSettingsFile.h"
#include "util/FileSetAside.h"

#include <cstdlib>
#include <functional>
#include <unistd.h>

namespace
{
constexpr const char* unreadablePathVariable = "LIRAVA_TEST_UNREADABLE_FILE";

juce::MemoryBlock unreadableBytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Runs one role of UnreadableFilesChild as the user "nobody" (or as this user when that is
    not the superuser already); its output when it fails. */
::testing::AssertionResult runAsAnotherUser (const juce::String& role, const juce::File& file)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    // No display: the other user may not use this one, and the helper draws nothing.
    juce::StringArray command { "env", "-u", "DISPLAY", juce::String (Zel::lrva::testing::childRoleVariable) + "=" + role,
                                juce::String (unreadablePathVariable) + "=" + file.getFullPathName(), "HOME=/nonexistent" };
    if (::geteuid() == 0)
        command.addArray ({ "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups" });
    command.addArray ({ self, "--gtest_filter=UnreadableFilesChild." + role });

    juce::ChildProcess child;
    if (! child.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return ::testing::AssertionFailure() << "the helper did not start";
    const auto output = child.readAllProcessOutput();
    if (! child.waitForProcessToFinish (60000) || child.getExitCode() != 0 || ! output.contains ("[  PASSED  ] 1 test."))
        return ::testing::AssertionFailure() << output;
    return ::testing::AssertionSuccess();
}

TEST (UnreadableFiles, AFileThatMayNotBeReadIsSetAsideWholeBeforeAnythingIsWritten)
{
    struct Case
    {
        const char* role; ///< what the helper does with the file
        const char* name;
        std::function<void (const juce::File&)> write;
    };

    const std::vector<Case> cases {
        { "WriteAnAnswer", "global.dat", [] (const juce::File& f) {
              juce::StringPairArray values (false);
              values.set ("hasAcceptedToEULA", "1");
              values.set ("analyticsUserId", "0f8fad5b-d9cb-469f-a165-70867728950e");
              const auto bytes = Zel::lrva::GlobalSettingsFile::encode (values);
              ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize())); } },
        { "CheckTheStandaloneSettings", "Lirava Beta.settings", [] (const juce::File& f) {
              juce::PropertiesFile properties (f, {});
              properties.setValue ("lirava-marker", "kept");
              ASSERT_TRUE (properties.save()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Zel::lrva::testing::ScratchFolder scratch;
        ASSERT_EQ (::chmod (scratch.get().getFullPathName().toRawUTF8(), 0777), 0) << "the helper renames in it";
        const auto file = scratch.get().getChildFile (c.name);
        c.write (file);
        const auto before = unreadableBytesOf (file);
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);

        EXPECT_TRUE (runAsAnotherUser (c.role, file));

        const auto setAside = Zel::Utility::setAsideName (file, 1);
        EXPECT_EQ (unreadableBytesOf (setAside), before) << "set aside byte for byte";
    }
}

// Helper roles, run by the test above under another user.
TEST (UnreadableFilesChild, WriteAnAnswer)
{
    const juce::File file (juce::String (std::getenv (unreadablePathVariable)));
    ASSERT_TRUE (Zel::lrva::GlobalSettingsFile::update (file, [] (juce::StringPairArray& values) { values.set ("hasAcceptedToPrivacyPolicy", "1"); }));
    juce::StringPairArray now (false);
    EXPECT_EQ (Zel::lrva::GlobalSettingsFile::read (file, now), Zel::lrva::GlobalSettingsFile::ReadResult::intact);
}

TEST (UnreadableFilesChild, CheckTheStandaloneSettings)
{
    const juce::File file (juce::String (std::getenv (unreadablePathVariable)));
    const auto outcome = Zel::Utility::StandaloneSettingsFile::check (file);
    EXPECT_EQ (outcome.kind, Zel::Utility::StandaloneSettingsFile::Outcome::Kind::setAside) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("cannot be opened (Permission denied)")) << outcome.message;
}
} // namespace
