// How long closing the editor holds the host's thread: the processor and its editor made as a
// host makes them, the editor shown on the display (run under Xvfb), the view scale changed so the
// editor-state file gets new bytes, then the editor deleted. Beside it, what the settings
// writer's thread still had to do when the deletion returned, and one write of the file on its
// own (a temporary file flushed to disk and renamed), which the host's thread used to add to
// the close. Not a test: run by hand or by
// scripts/bench.sh (see bench/README.md). Arguments: [repetitions (20)] [settings folder]
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/SettingsFileWriter.h"

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start) { return std::chrono::duration<double, std::milli> (Clock::now() - start).count(); }

void runFor (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

void print (const char* what, std::vector<double> times)
{
    std::sort (times.begin(), times.end());
    std::printf ("| %s | %.2f ms | %.2f ms | %.2f ms |\n", what, times.front(), times[times.size() / 2], times.back());
}
} // namespace

int main (int argc, char** argv)
{
    const int repetitions = argc > 1 ? std::max (1, std::atoi (argv[1])) : 20;

    // A settings folder of its own (or the one named: a disk whose flush is slow shows the difference).
    const auto root = argc > 2 ? juce::File (juce::String (argv[2]))
                               : juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-close-bench-" + juce::Uuid().toString());
    root.getChildFile ("settings").createDirectory();
    root.getChildFile ("voicebanks").createDirectory();
    ::setenv ("LIRAVA_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    ::setenv ("LIRAVA_VOICEBANK_ROOT", root.getChildFile ("voicebanks").getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::printf ("no display: run under xvfb-run\n");
            return 1;
        }

        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        std::vector<double> closes, leftovers, writes;
        for (int r = 0; r < repetitions; ++r)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
            editor->setTopLeftPosition (40, 40);
            editor->addToDesktop (0);
            editor->setVisible (true);
            for (int i = 0; i < 100 && ! editor->isShowing(); ++i)
                runFor (10);
            runFor (100);
            processor->getEditorState().setProperty (Zel::lrva::Editor::MainContentScaleRatio, r % 2 == 0 ? 1.1 : 0.9, nullptr);
            runFor (50);

            const auto start = Clock::now();
            editor.reset();
            closes.push_back (msSince (start));
            Zel::lrva::SettingsFileWriter::waitUntilWritten();
            leftovers.push_back (msSince (start) - closes.back());
            // The write itself, as the closing thread used to make it.
            processor->getEditorState().setProperty (Zel::lrva::Editor::MainContentScaleRatio, r % 2 == 0 ? 1.2 : 0.8, nullptr);
            const auto write = Clock::now();
            processor->saveEditorStateFile();
            writes.push_back (msSince (write));
            runFor (20);
        }
        std::printf ("| what | best | median | worst |\n|---|---|---|---|\n");
        print ("editor deleted (the host's thread)", closes);
        print ("the writer's work left once it returned", leftovers);
        print ("one write of editor.dat (what the close used to add)", writes);
        processor.reset();
    }
    if (argc <= 2)
        root.deleteRecursively();
    return status;
}
