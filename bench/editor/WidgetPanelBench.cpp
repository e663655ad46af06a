// What an open editor's widgets cost: an editor-sized window of the kit's widgets (knobs of the
// three sizes attached to the processor's parameters, knobs with MIDI-controller support, the
// level meter, drop-downs, icon, accordion and switch buttons, a spin box, a status message and a
// list box) on the display,
// with the meter reading the processor's level pair. The message thread's CPU time per second,
// and the share of it spent painting, while idle, while a stand-in audio thread moves the levels,
// and after the window is closed. Not a test: run by hand or by scripts/bench.sh under Xvfb (see
// bench/README.md). Arguments: [seconds per phase (10)]
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <memory>
#include <thread>
#include <vector>

#include "engine/ParameterIds.h"
#include "plugin/PluginProcessor.h"
#include "BinaryData.h"
#include "ui/editor/ControlBindings.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LiravaKnob.h"
#include "ui/kit/LiravaKnobWithMidiCCSupport.h"
#include "ui/kit/LiravaListBox.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaSpinbox.h"
#include "ui/kit/LiravaStatusMessage.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/LiravaTinyDropDownButton.h"

namespace
{
using namespace Zel::lrva;

/** The calling thread's CPU time in user space (painting, timers, JUCE's loop) and in the kernel
    (its wake-ups, X traffic). */
std::pair<double, double> threadUserAndSystemSeconds()
{
    // RUSAGE_THREAD is Linux's per-thread counter, so the reading belongs to whichever thread
    // calls. Both readings of a phase must be taken on the same thread, or their difference means
    // nothing.
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    const auto seconds = [] (const timeval& t) { return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6; };
    // A timeval splits the time in two: 2 s and 250000 us become 2.25.
    return { seconds (usage.ru_utime), seconds (usage.ru_stime) };
}

/** How often the calling thread has gone to sleep and been woken (voluntary context switches). */
long threadWakeUps()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    // Counts only the times the thread gave up the core by itself, as when it blocks waiting for
    // an event; being preempted is a separate counter and is left out.
    return usage.ru_nvcsw;
}

double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// CPU time of all the process's threads together, so it can grow faster than wall time. It
// includes the calling thread, whose share end() takes off to get the other threads' part.
double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

/** The editor-sized window: paints the editor's background and times every paint pass from its
    own paint to its paintOverChildren (the children paint in between). */
class Panel : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        // Read before the background is filled, so the fill counts as painting too.
        passStart = threadCpuSeconds();
        g.fillAll (getLookAndFeel().findColour (LiravaLook::editorBackgroundColourId));
    }

    void paintOverChildren (juce::Graphics&) override
    {
        // Everything the thread did since paint() is added, the children's painting included. CPU
        // time is used rather than wall time, so a pass that is preempted does not look dearer.
        paintSeconds += threadCpuSeconds() - passStart;
        ++passes;
    }

    // Running totals that are never reset: a phase takes its figures as the difference between two
    // readings, which is why begin() and end() must be given the same panel.
    double paintSeconds = 0.0;
    int passes = 0;

private:
    // Holds a meaningful value only between paint() and the paintOverChildren() of the same pass.
    double passStart = 0.0;
};

// One phase's result. The percentages are of one core over the phase's wall time: 0.2 s of CPU
// time in 10 s is 2 %. Painting is a part of the message thread's figure, not an addition to it,
// and the other threads' figure can pass 100. end() fills the members by position, so their order
// must match the list there.
struct Figures
{
    double messageThreadPercent, userPercent, systemPercent, paintPercent, otherThreadsPercent;
    int paintsPerSecond, wakeUpsPerSecond;
};

} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 10.0;

    // Settings and voicebanks of its own, so the processor touches nothing of the user's.
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-widget-bench-" + juce::Uuid().toString());
    root.getChildFile ("settings").createDirectory();
    root.getChildFile ("voicebanks").createDirectory();
    ::setenv ("LIRAVA_SETTINGS_DIR", root.getChildFile ("settings").getFullPathName().toRawUTF8(), 1);
    ::setenv ("LIRAVA_VOICEBANK_ROOT", root.getChildFile ("voicebanks").getFullPathName().toRawUTF8(), 1);

    // Declared outside the block below because it is returned after the block ends. The block's
    // end destroys the widgets, the processor and JUCE's runtime before the settings folder is
    // deleted.
    int status = 0;
    {
        // First in the block and so destroyed last: the components and the processor below need
        // JUCE's message manager while they are being torn down.
        juce::ScopedJuceInitialiser_GUI juceRuntime;
        if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        {
            std::printf ("no display: run under xvfb-run\n");
            return 1;
        }

        // Declared before the panel, the bindings and the meter, so it outlives them; they refer
        // to it or to its parameters.
        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        auto& parameters = processor->getParameters();
        // The panel does not own the widgets added to it by reference. Those declared after it are
        // destroyed first, and each JUCE component takes itself out of its parent as it goes.
        Panel panel;
        panel.setSize (780, 560);

        // The kit's own widgets, laid out roughly as the editor's sections hold them.
        std::vector<std::unique_ptr<LiravaKnob>> knobs;
        std::vector<std::unique_ptr<LiravaKnobWithMidiCCSupport>> midiKnobs;
        // Each binding refers to a slider inside one of the knobs above, so the bindings have to
        // go before the knobs do.
        std::vector<std::unique_ptr<SliderBinding>> attachments;
        const auto attach = [&] (juce::Slider& slider, const juce::Identifier& id)
        {
            // The id must name a parameter the processor has, since the lookup's result is
            // dereferenced at once.
            attachments.push_back (std::make_unique<SliderBinding> (*parameters.getParameter (id.toString()), slider));
        };

        // The id is held by reference, so it must outlive the table. The bounds are x, y, width
        // and height within the panel.
        struct Plain { const juce::Identifier& id; const char* caption; KnobType type; juce::Rectangle<int> bounds; };
        const Plain plain[] = {
            { ParamID::Formant, "Formant", Medium, { 20, 240, 90, 110 } },
            { ParamID::Attack, "Attack", Medium, { 120, 240, 90, 110 } },
            { ParamID::Air, "Air", Medium, { 220, 240, 90, 110 } },
            { ParamID::Transpose, "Transpose", Small, { 20, 380, 70, 92 } },
            { ParamID::FineTune, "Fine Tune", Small, { 100, 380, 70, 92 } },
            { ParamID::Power, "Power", Large, { 330, 20, 200, 196 } },
            { ParamID::VibratoAuto, "Vibrato Auto", Medium, { 330, 240, 90, 110 } },
            { ParamID::Presence, "Presence", Medium, { 430, 240, 90, 110 } },
        };
        for (const auto& p : plain)
        {
            auto knob = std::make_unique<LiravaKnob>();
            knob->setKnobType (p.type);
            knob->getNameLabel().setText (p.caption, juce::dontSendNotification);
            knob->setBounds (p.bounds);
            attach (knob->getSlider(), p.id);
            panel.addAndMakeVisible (*knob);
            // Moving the pointer leaves the knob where it is on the heap, so the panel's child
            // pointer and the binding's slider reference stay valid even when the vector grows.
            knobs.push_back (std::move (knob));
        }

        // The offset goes to the knob's constructor and the controller number to
        // setMidiController(). Power is also in the table above, so two sliders are bound to that
        // one parameter.
        struct Midi { const juce::Identifier& id; const char* caption; int offset, controller; juce::Rectangle<int> bounds; };
        const Midi midi[] = {
            { ParamID::Power, "Power", 0, 11, { 540, 240, 90, 110 } },
            { ParamID::VibratoManual, "Vibrato Manual", 0, 1, { 540, 380, 90, 110 } },
            { ParamID::Output, "Output", 6, 7, { 620, 380, 90, 110 } },
        };
        for (const auto& m : midi)
        {
            auto knob = std::make_unique<LiravaKnobWithMidiCCSupport> (m.offset);
            knob->setKnobType (Medium);
            knob->getNameLabel().setText (m.caption, juce::dontSendNotification);
            knob->setMidiChannel (0);
            knob->setMidiController (m.controller);
            knob->setBounds (m.bounds);
            attach (knob->getSlider(), m.id);
            panel.addAndMakeVisible (*knob);
            midiKnobs.push_back (std::move (knob));
        }

        LevelMeter meter (*processor);
        meter.setBounds (714, 8, 58, 540);
        panel.addAndMakeVisible (meter);

        // The rest of the kit: buttons, list box, spin box, status message, switch and drop-downs.
        LiravaDropDownButton singer, style;
        singer.setButtonText ("Alice");
        style.setButtonText ("Soft");
        LiravaTinyDropDownButton lyric;
        lyric.setButtonText ("la");
        LiravaIconButton settings (juce::ImageCache::getFromMemory (BinaryData::image_icon_settings_button_normal_png,
                                                                   BinaryData::image_icon_settings_button_normal_pngSize));
        LiravaAccordionButton accordion;
        accordion.setButtonText ("Vibrato");
        LiravaSwitchButton guideTone;
        LiravaSpinbox pitchBend;
        pitchBend.getComboBox().addItemList ({ "0", "1", "2", "12" }, 1);
        // Ids are counted from 1 here, not from 0: "0" has id 1, "1" has 2, "2" has 3 and "12" has
        // 4, so this selects "2".
        pitchBend.getComboBox().setSelectedId (3);
        LiravaStatusMessage statusMessage;
        statusMessage.setMessage ("Ready");
        statusMessage.setProgressType (LiravaStatusMessage::done);
        statusMessage.setProgressVisible (true);
        LiravaListBox singers;
        juce::PopupMenu rows;
        // The ids start at 1 because a JUCE popup menu keeps 0 for "nothing chosen".
        for (int i = 1; i <= 8; ++i)
            rows.addItem (i, "Singer " + juce::String (i));
        juce::Array<juce::PopupMenu::Item> items;
        for (juce::PopupMenu::MenuItemIterator it (rows); it.next();)
            items.add (it.getItem());
        singers.setActionItemList (items);

        // Pointers to widgets on the stack, with the bounds each gets. The switch button keeps its
        // nominal size and is only moved.
        const std::pair<juce::Component*, juce::Rectangle<int>> kit[] = {
            { &singer, { 20, 20, 200, 28 } }, { &style, { 20, 56, 200, 28 } }, { &settings, { 230, 20, 24, 24 } },
            { &lyric, { 230, 56, 80, 20 } }, { &accordion, { 560, 20, 140, 30 } }, { &guideTone, LiravaSwitchButton::getNominalBounds().withPosition (560, 60) },
            { &pitchBend, { 200, 400, 120, 80 } }, { &statusMessage, { 200, 520, 300, 16 } }, { &singers, { 20, 92, 160, 136 } },
        };
        for (const auto& [component, bounds] : kit)
        {
            component->setBounds (bounds);
            panel.addAndMakeVisible (*component);
        }

        // A stand-in audio thread: blocks of 10 ms publishing levels, silent or moving.
        std::atomic<bool> moving { false }, stop { false };
        // Written once, as the audio thread ends, and read after the join, when the value is
        // final.
        std::atomic<double> audioThreadCpu { 0.0 };
        std::thread audio ([&]
        {
            // Nominal time in seconds: it gains 0.01 a turn however long the sleep really took. It
            // also runs on during silence, so the levels resume further along the curve instead of
            // starting over.
            double t = 0.0;
            while (! stop.load())
            {
                if (moving.load())
                {
                    // Swings between 0 and 0.5 at 0.7 Hz, one swing in about 1.43 s; at t = 0 it
                    // is 0.25.
                    const auto envelope = (float) (0.25 * (1.0 + std::sin (2.0 * juce::MathConstants<double>::pi * 0.7 * t)));
                    // Follows the envelope at 1.6 times its height with a faster ripple of up to
                    // 0.05 on top, so it is never below the envelope and reaches 0.85 at most (0.5
                    // * 1.6 + 0.05).
                    const auto peak = (float) std::min (1.5, envelope * 1.6 + 0.05 * std::abs (std::sin (31.0 * t)));
                    processor->publishOutputLevels (envelope, peak);
                }
                else
                {
                    processor->publishOutputLevels (0.0f, 0.0f);
                }
                t += 0.01;
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
            }
            // Has to be read here, on the thread itself, because the clock is that of the calling
            // thread.
            audioThreadCpu = threadCpuSeconds();
        });

        // One phase: from begin to end of a stretch of JUCE's own blocking message loop (the loop a
        // host or the standalone app runs; the tests' runDispatchLoopUntil polls every millisecond).
        struct Start
        {
            // The single set of starting readings, overwritten by each begin(). Phases therefore
            // cannot overlap: every begin() needs its end() before the next one.
            int passes;
            double paint, thread, user, system, process, wall;
            long wakeUps;
        } start {};
        const auto begin = [&] (Panel& window)
        {
            const auto [user, system] = threadUserAndSystemSeconds();
            // Filled by position, in the order of the members of Start.
            start = { window.passes, window.paintSeconds, threadCpuSeconds(), user, system, processCpuSeconds(),
                      juce::Time::getMillisecondCounterHiRes(), threadWakeUps() };
        };
        const auto end = [&] (Panel& window)
        {
            const auto wall = (juce::Time::getMillisecondCounterHiRes() - start.wall) / 1000.0;
            const auto thread = threadCpuSeconds() - start.thread;
            const auto [user, system] = threadUserAndSystemSeconds();
            const auto process = processCpuSeconds() - start.process;
            // For a 10 s phase in which the message thread used 0.3 s and the whole process 0.5 s,
            // this gives 3 % for the message thread and 2 % for the others. Passes and wake-ups
            // are divided by the wall time actually measured, since a timer may fire later than
            // asked.
            return Figures { 100.0 * thread / wall, 100.0 * (user - start.user) / wall, 100.0 * (system - start.system) / wall,
                             100.0 * (window.paintSeconds - start.paint) / wall, 100.0 * (process - thread) / wall,
                             (int) std::lround ((window.passes - start.passes) / wall),
                             (int) std::lround ((double) (threadWakeUps() - start.wakeUps) / wall) };
        };
        const auto open = [] (Panel& window)
        {
            window.setTopLeftPosition (40, 40);
            window.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            window.setVisible (true);
        };

        // The baseline: same size, same background fill and same pass timing as the widget panel,
        // but no children. Its message thread figure is subtracted at the end to leave the
        // widgets' own cost.
        Panel empty;
        empty.setSize (panel.getWidth(), panel.getHeight());
        Figures noWindow {}, emptyWindow {}, idle {}, idleWithoutStatus {}, movingLevels {}, movingWithoutStatus {}, closed {};
        const auto phaseMs = (int) (seconds * 1000.0);

        // Each step waits its time in the loop, then acts: settle, measure, change what is shown.
        struct Step { int waitMs; std::function<void()> action; };
        // The steps alternate between begin() and end(), so the wait of an end() step is the
        // length of the phase measured. What is shown changes only after a phase has been read,
        // and the wait before the next begin() keeps the cost of opening or closing a window out
        // of it. At 10 s per phase the run takes 78 s: seven phases and 8 s of settling. The last
        // action stops the loop, without which runDispatchLoop() would not return.
        const std::vector<Step> steps = {
            { 1000, [&] { moving = true; begin (panel); } },                          // the processor, no window
            { phaseMs, [&] { noWindow = end (panel); open (empty); } },
            { 1500, [&] { begin (empty); } },                                         // an empty editor-sized window
            { phaseMs, [&] { emptyWindow = end (empty); empty.removeFromDesktop(); moving = false; open (panel); } },
            { 1500, [&] { begin (panel); } },                                         // the widgets, silence
            { phaseMs, [&] { idle = end (panel); statusMessage.setVisible (false); } },
            { 1000, [&] { begin (panel); } },                                         // the same without the status message
            { phaseMs, [&] { idleWithoutStatus = end (panel); statusMessage.setVisible (true); moving = true; } },
            { 1000, [&] { begin (panel); } },                                         // the widgets, levels moving
            { phaseMs, [&] { movingLevels = end (panel); statusMessage.setVisible (false); } },
            { 1000, [&] { begin (panel); } },                                         // the same without the status message
            { phaseMs, [&] { movingWithoutStatus = end (panel); statusMessage.setVisible (true); panel.removeFromDesktop(); } },
            { 1000, [&] { begin (panel); } },                                         // closed
            { phaseMs, [&] { closed = end (panel); juce::MessageManager::getInstance()->stopDispatchLoop(); } },
        };
        std::function<void (size_t)> runStep = [&] (size_t i)
        {
            // The callback runs on the message thread, which is the thread begin() and end() must
            // read. The index is copied because this call has returned by the time the timer
            // fires; the rest is captured by reference and lives until the loop is over.
            juce::Timer::callAfterDelay (steps[i].waitMs, [&, i]
            {
                steps[i].action();
                // The next delay starts only once this action is done, so a slow action pushes
                // later steps back instead of cutting into their waits.
                if (i + 1 < steps.size())
                    runStep (i + 1);
            });
        };
        // Only sets the first timer; nothing happens until the loop below runs.
        runStep (0);
        juce::MessageManager::getInstance()->runDispatchLoop();
        // Asked while the meter still exists and after the panel has been off the desktop for a
        // whole phase, so it shows whether the timer stops on closing and not merely on
        // destruction.
        const auto meterStopped = ! meter.isTicking();

        // The thread sees the flag after its current sleep of 10 ms. It must be joined before the
        // processor and the atomics it uses are destroyed, and a std::thread destroyed unjoined
        // ends the program.
        stop = true;
        audio.join();
        // Unbinds the sliders while both they and the parameters still exist.
        attachments.clear();

        std::printf ("| %d s per phase | message thread, %% of a core | of it user / kernel | painting | paint passes per second | wake-ups per second | other threads |\n",
                     (int) seconds);
        std::printf ("| --- | ---: | ---: | ---: | ---: | ---: | ---: |\n");
        const std::pair<const char*, Figures> rowsOut[] = { { "processor, no window", noWindow },
                                                            { "empty editor-sized window", emptyWindow },
                                                            { "widget panel open, idle (silence)", idle },
                                                            { "the same, the status message hidden", idleWithoutStatus },
                                                            { "widget panel open, levels moving", movingLevels },
                                                            { "the same, the status message hidden", movingWithoutStatus },
                                                            { "widget panel closed (off the desktop), levels moving", closed } };
        for (const auto& [name, f] : rowsOut)
            std::printf ("| %s | %.2f | %.2f / %.2f | %.3f | %d | %d | %.2f |\n", name, f.messageThreadPercent, f.userPercent, f.systemPercent,
                         f.paintPercent, f.paintsPerSecond, f.wakeUpsPerSecond, f.otherThreadsPercent);
        // A difference in points of a core's percentage: 3.0 for the panel and 0.5 for the empty
        // window leave 2.5.
        const auto share = [&emptyWindow] (const Figures& f) { return f.messageThreadPercent - emptyWindow.messageThreadPercent; };
        std::printf ("\nthe widgets' own share (the panel less the empty window), %% of a core: idle %.2f, levels moving %.2f; "
                     "without the status message (whose spinner repaints it every frame) %.2f and %.2f\n",
                     share (idle), share (movingLevels), share (idleWithoutStatus), share (movingWithoutStatus));
        // The audio thread's seconds cover the whole run, settling times included, so they are not
        // comparable with a single phase's percentage.
        std::printf ("\nother threads: the process's CPU time less the message thread's (the stand-in audio thread, %.3f s in all, and the processor's idle threads)\n",
                     audioThreadCpu.load());
        std::printf ("meter timer after closing: %s\n", meterStopped ? "stopped" : "still running");
        // The exit code reflects this one check, so a calling script can see a meter that goes on
        // ticking; the measured times never make the run fail.
        status = meterStopped ? 0 : 1;
    }

    root.deleteRecursively();
    return status;
}
