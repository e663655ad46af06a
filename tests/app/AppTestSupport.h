#pragma once
// Helpers shared by the JUCE-side tests: private settings and voicebank folders,
// and a message-loop pump for posted tasks.
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <cstdlib>

namespace LiravaTest
{

/** Points LIRAVA_SETTINGS_DIR and LIRAVA_VOICEBANK_ROOT at fresh temporary folders for one test.
    The name is unique across processes: CTest runs the tests in parallel. */
class ScopedAppFolders
{
public:
    ScopedAppFolders()
        // A unique name per instance: tests run as many processes at once.
        : root (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("lirava-test-" + juce::Uuid().toString()))
    {
        root.createDirectory();
        settings = root.getChildFile ("settings");
        voicebanks = root.getChildFile ("voicebanks");
        previousSettings = juce::SystemStats::getEnvironmentVariable ("LIRAVA_SETTINGS_DIR", {});
        previousVoicebanks = juce::SystemStats::getEnvironmentVariable ("LIRAVA_VOICEBANK_ROOT", {});
        ::setenv ("LIRAVA_SETTINGS_DIR", settings.getFullPathName().toRawUTF8(), 1);
        ::setenv ("LIRAVA_VOICEBANK_ROOT", voicebanks.getFullPathName().toRawUTF8(), 1);
    }

    ~ScopedAppFolders()
    {
        restore ("LIRAVA_SETTINGS_DIR", previousSettings);
        restore ("LIRAVA_VOICEBANK_ROOT", previousVoicebanks);
        root.deleteRecursively();
    }

    juce::File root, settings, voicebanks;

private:
    static void restore (const char* name, const juce::String& previous)
    {
        if (previous.isEmpty())
            ::unsetenv (name);
        else
            ::setenv (name, previous.toRawUTF8(), 1);
    }

    juce::String previousSettings, previousVoicebanks;
};

/** Test fixture with private folders. */
class AppTest : public ::testing::Test
{
protected:
    ScopedAppFolders folders;
};

/** Runs posted message-thread tasks. */
inline void runPostedTasks()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** Runs posted tasks in short slices until the condition holds; false when it still fails after timeoutMs. */
template <typename Condition>
bool runPostedTasksUntil (Condition&& condition, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    }
    return true;
}

} // namespace LiravaTest
