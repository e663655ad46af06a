// The built standalone app ended by a signal (a desktop logging out, a terminal closed, Ctrl-C)
// in the middle of a drag: it quits as a closed window does, with exit code 0, the plug-in state
// in its own settings and the unsent usage events in the settings folder.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "tests/app/ConsentTestSupport.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/LegalDocument.h"

#include <juce_data_structures/juce_data_structures.h>

namespace
{
namespace Keys = Zel::lrva::GlobalSettingsKeys;
using Zel::lrva::GlobalSettingsFile;

/** Every document answered yes at its current version: the editor shows, usage events are kept. */
void writeAnsweredConsent (const juce::File& globalDat)
{
    ASSERT_TRUE (globalDat.getParentDirectory().createDirectory());
    auto values = LiravaTest::everyDocumentAnswered();
    const auto bytes = GlobalSettingsFile::encode (values);
    ASSERT_TRUE (globalDat.replaceWithData (bytes.getData(), bytes.getSize()));
}

struct SignalledRun
{
    int exitCode = -1;
    juce::String output;
};

/** Starts the built app with HOME at `home` on a screen of its own, presses the pointer on its
    window and drags, sends the signal with the button still down, and waits for the app to end. */
SignalledRun runAndSignal (const juce::File& home, const char* signalName)
{
    const juce::String script = R"sh(
        app="$0"; signal="$1"
        "$app" > "$HOME/app.log" 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 300); do
            kill -0 "$pid" 2> /dev/null || break
            window="$(xdotool search --name "^Lirava Beta$" 2> /dev/null | head -1)" || true
            [ -n "$window" ] && break
            sleep 0.2
        done
        if [ -z "$window" ]; then
            kill -KILL "$pid" 2> /dev/null; wait "$pid" 2> /dev/null
            cat "$HOME/app.log"; echo "no window"; exit 0
        fi
        # Time for the analytics set-up the first instance posts to queue its start-up event.
        sleep 2
        xdotool mousemove --window "$window" 390 420 mousedown 1 mousemove --window "$window" 400 360 mousemove --window "$window" 410 300
        sleep 0.3
        kill -"$signal" "$pid"
        for _ in $(seq 300); do
            kill -0 "$pid" 2> /dev/null || break
            sleep 0.1
        done
        kill -0 "$pid" 2> /dev/null && { echo "still running 30 s after the signal"; kill -KILL "$pid"; }
        wait "$pid"; code=$?
        xdotool mouseup 1 2> /dev/null || true
        cat "$HOME/app.log"
        echo "lirava-exit-code=$code"
        exit 0)sh";

    juce::ChildProcess process;
    const juce::StringArray command { "env", "HOME=" + home.getFullPathName(),
                                      "LIRAVA_SETTINGS_DIR=" + home.getChildFile ("settings").getFullPathName(),
                                      "LIRAVA_VOICEBANK_ROOT=" + home.getChildFile ("voicebanks").getFullPathName(),
                                      "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                      "bash", "-c", script, LIRAVA_STANDALONE_APP, signalName };
    SignalledRun run;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "the app did not start";
        return run;
    }

    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    if (const auto at = run.output.lastIndexOf ("lirava-exit-code="); at >= 0)
        run.exitCode = run.output.substring (at + 17).getIntValue();
    return run;
}

TEST (StandaloneQuitSignal, EachQuitSignalSavesTheStateAndTheUnsentEventsAndEndsWithZero)
{
    for (const auto* signalName : { "TERM", "INT", "HUP" })
    {
        SCOPED_TRACE (signalName);
        Zel::lrva::testing::ScratchFolder home;
        const auto settings = home.get().getChildFile ("settings");
        writeAnsweredConsent (settings.getChildFile ("global.dat"));
        // No service named: nothing can be sent, so every event is still unsent at the end.

        const auto run = runAndSignal (home.get(), signalName);

        EXPECT_EQ (run.exitCode, 0) << run.output;

        const auto appSettings = home.get().getChildFile (".config/Lirava Beta.settings");
        EXPECT_TRUE (appSettings.existsAsFile() && juce::PropertiesFile (appSettings, {}).getValue ("filterState").isNotEmpty())
            << "the plug-in state\n" << run.output;

        juce::StringArray names;
        if (const auto events = juce::XmlDocument::parse (settings.getChildFile ("analytics_events.xml")))
            for (const auto* event : events->getChildIterator())
                names.add (event->getStringAttribute ("name"));
        EXPECT_TRUE (names.contains ("startup")) << names.joinIntoString (",");
        EXPECT_TRUE (names.contains ("shutdown")) << names.joinIntoString (",");
    }
}
} // namespace
