// The built .vst3 bundle seen from the host side, through JUCE's own VST3 hosting:
// what the host is told, and what standard validation tools put a plug-in through.
#include <gtest/gtest.h>
#include <cmath>
#include <juce_audio_processors/juce_audio_processors.h>
#include "AppTestSupport.h"
#include "Vst3StateSupport.h"
#include "plugin/PluginProcessor.h"

namespace
{
using namespace Vst3State;

// The bundle is scanned once, on the first call, and each later call gets a reference to that same
// stored result. When the scan does not yield exactly one plug-in, the stored description is a
// default one with an empty name, which the fixture's SetUp turns into a failure for each test.
const juce::PluginDescription& description()
{
    static const auto d = []
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> found;
        format.findAllTypesForFile (found, LIRAVA_VST3_BUNDLE);
        // Returned by value because found owns its descriptions and deletes them when the lambda
        // ends.
        return found.size() == 1 ? *found[0] : juce::PluginDescription();
    }();
    return d;
}

// The check here is an EXPECT, since a fatal gtest assertion can't be used in a function that
// returns a value. The result may therefore be null, and callers assert on it before they use it.
std::unique_ptr<juce::AudioPluginInstance> instantiate (double sampleRate = 48000.0, int blockSize = 512)
{
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (description(), sampleRate, blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

// The host side takes only normalised values, so the plain value is mapped linearly onto 0..1:
// Output at -3.5 in -12..12 becomes 8.5 / 24, about 0.354. The range comes from the caller and has
// to match the plug-in's own. A failed name lookup leaves this helper only; the calling test runs
// on.
void setPlain (juce::AudioPluginInstance& instance, const juce::String& name, float minimum, float maximum, float plain)
{
    auto* p = parameterNamed (instance, name);
    ASSERT_NE (p, nullptr) << name;
    p->setValueNotifyingHost ((plain - minimum) / (maximum - minimum));
}

// Normalised values of the first 13 parameters in index order, so a parameter's
// getParameterIndex() is also its place in the vector. That order is what
// ShowsTheThirteenPublicParametersFirstAndNoPrivateOne pins down.
std::vector<float> publicValues (juce::AudioPluginInstance& instance)
{
    std::vector<float> values;
    for (int i = 0; i < 13; ++i)
        values.push_back (instance.getParameters()[i]->getValue());
    return values;
}

class Vst3HostTest : public ::testing::Test
{
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test goes on to instantiate
    // from an empty description.
    void SetUp() override { ASSERT_EQ (description().name, "Lirava Beta") << "bundle not found at " << LIRAVA_VST3_BUNDLE; }
};
} // namespace

TEST_F (Vst3HostTest, DescribesItselfAsAStereoInstrument)
{
    const auto& d = description();
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_EQ (d.category, "Instrument|Synth");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.version, "1.2.5");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);

    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "Lirava Beta");
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());
    EXPECT_DOUBLE_EQ (instance->getTailLengthSeconds(), 0.0);
    // JUCE's hosting lists programs only behind a program-change parameter, which a one-program
    // plug-in has not: the names a host shows are checked on the controller (BuiltPlugin tests).
    EXPECT_EQ (instance->getNumPrograms(), 0);
}

TEST_F (Vst3HostTest, ShowsTheThirteenPublicParametersFirstAndNoPrivateOne)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    const auto params = instance->getParameters();
    // Has to stop the test here, because the loop below dereferences the first 13 entries without
    // a further check.
    ASSERT_GE (params.size(), 13);

    struct Row { const char* name; const char* label; const char* text; };
    // Nothing has been set on this instance yet, so the third column is the text of each default
    // value. The row order is the expected parameter order.
    const Row rows[] = {
        { "Singing Style", "", "0" }, { "Formant", "%", "50" }, { "Attack", "%", "50" }, { "Air", "%", "50" },
        { "Transpose", "semitones", "0" }, { "Fine Tune", "cents", "0" }, { "Pitchbend Range", "", "2" },
        { "Power", "%", "65" }, { "Vibrato Auto", "%", "50" }, { "Vibrato Manual", "%", "0" },
        { "Presence", "%", "10" }, { "Output", "dB", "0.0" }, { "Guide Tone", "", "On" },
    };
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (rows[i].name);
        EXPECT_EQ (params[i]->getName (100), rows[i].name);
        EXPECT_EQ (params[i]->getLabel(), rows[i].label);
        EXPECT_EQ (params[i]->getCurrentValueAsText(), rows[i].text);
        EXPECT_TRUE (params[i]->isAutomatable());
    }

    // Whatever follows is JUCE's own: its bypass switch and its MIDI controller stand-ins.
    const juce::StringArray privateNames { "Pitch Shift", "Kero", "Fuzzy", "Timing", "Keep Voicing", "Voice", "Style", "Vibrato" };
    // Runs zero times when the host adds no parameters of its own.
    for (int i = 13; i < params.size(); ++i)
    {
        const auto name = params[i]->getName (100);
        EXPECT_TRUE (name == "Bypass" || name.startsWith ("MIDI CC ")) << name;
        EXPECT_FALSE (privateNames.contains (name)) << name;
    }
}

TEST_F (Vst3HostTest, ParameterTextsAsTheHostReadsThem)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    struct Case { const char* name; float minimum, maximum, plain; const char* text; };
    // Mostly range ends, plus signed values in between: Transpose 7 travels as 19 / 24 and has to
    // come back as "+7", with its plus sign. All cases run on one instance, each overwriting what
    // the one before it set.
    const Case cases[] = {
        { "Output", -12, 12, 12, "12.0" },      { "Output", -12, 12, -3.5f, "-3.5" },
        { "Transpose", -12, 12, 7, "+7" },      { "Transpose", -12, 12, -12, "-12" },
        { "Fine Tune", -100, 100, 100, "+100" }, { "Power", 0, 100, 100, "100" },
        { "Singing Style", 0, 127, 127, "127" }, { "Pitchbend Range", 0, 12, 12, "12" },
        { "Guide Tone", 0, 1, 0, "Off" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.name) + " " + juce::String (c.plain));
        setPlain (*instance, c.name, c.minimum, c.maximum, c.plain);
        EXPECT_EQ (parameterNamed (*instance, c.name)->getCurrentValueAsText(), c.text);
    }
}

TEST_F (Vst3HostTest, FullStateRoundTripsInBothDirections)
{
    auto first = instantiate();
    auto second = instantiate();
    ASSERT_TRUE (first != nullptr && second != nullptr);
    // Read before anything is set or restored, so it can serve as the baseline for both instances.
    const auto defaults = publicValues (*second);

    struct Setting
    {
        const char* name;
        float minimum, maximum, plain;
    };
    // Checked against what was set, not against the instance it came from: a setter the plug-in
    // ignored would otherwise round-trip its default and pass.
    const auto expectValues = [&] (juce::AudioPluginInstance& instance, const std::vector<Setting>& settings, const char* what)
    {
        SCOPED_TRACE (what);
        // Starting from the defaults means that parameters missing from settings are checked too:
        // they must not have moved. Transpose at -5, for example, replaces its entry with 7 / 24,
        // about 0.292.
        auto expected = defaults;
        for (const auto& s : settings)
        {
            const auto* p = parameterNamed (instance, s.name);
            ASSERT_NE (p, nullptr) << s.name;
            expected[(size_t) p->getParameterIndex()] = (s.plain - s.minimum) / (s.maximum - s.minimum);
        }
        const auto values = publicValues (instance);
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR (values[i], expected[i], 1e-4f) << instance.getParameters()[(int) i]->getName (100);
    };

    std::vector<Setting> settings { { "Formant", 0, 100, 80 },    { "Transpose", -12, 12, -5 },      { "Output", -12, 12, 4.5f },
                                    { "Guide Tone", 0, 1, 0 },     { "Singing Style", 0, 127, 17 }, { "Pitchbend Range", 0, 12, 7 } };
    for (const auto& s : settings)
        setPlain (*first, s.name, s.minimum, s.maximum, s.plain);
    for (const auto& s : settings)
        ASSERT_NE (defaults[(size_t) parameterNamed (*first, s.name)->getParameterIndex()],
                   (s.plain - s.minimum) / (s.maximum - s.minimum)) << s.name << ": a value that is its default shows nothing";
    expectValues (*first, settings, "set on the first");

    juce::MemoryBlock state;
    first->getStateInformation (state);
    second->setStateInformation (state.getData(), (int) state.getSize());
    expectValues (*second, settings, "restored into the second");

    // Set on the second instance only, after its restore. The way back must then bring the first
    // these two values and still carry the six it sent out.
    const std::vector<Setting> more { { "Air", 0, 100, 3 }, { "Vibrato Manual", 0, 100, 40 } };
    for (const auto& s : more)
        setPlain (*second, s.name, s.minimum, s.maximum, s.plain);
    settings.insert (settings.end(), more.begin(), more.end());
    juce::MemoryBlock back;
    second->getStateInformation (back);
    first->setStateInformation (back.getData(), (int) back.getSize());
    expectValues (*first, settings, "and back into the first");
}

TEST_F (Vst3HostTest, DamagedStateFromTheHostChangesNothing)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    // Moved off its default of 50, so that a damaged state which reset the parameters would show
    // up as a change as well.
    setPlain (*instance, "Formant", 0, 100, 33);
    const auto before = publicValues (*instance);

    // In order: text that isn't JSON, JSON whose strings start with a negative and a very large
    // number, JSON cut off inside a string, and no bytes at all. The lengths leave out the
    // terminating zero.
    const juce::MemoryBlock payloads[] = {
        juce::MemoryBlock ("not json at all", 15),
        juce::MemoryBlock ("{\"PARAMETERS\": \"-7.AAAA\", \"EDITOR_STATE\": \"2147483647.A\"}", 57),
        juce::MemoryBlock ("{\"PARAMETERS\": \"99.AB", 21),
        juce::MemoryBlock(),
    };
    for (const auto& payload : payloads)
    {
        // The wrapping is well formed, so the damage sits in the component state alone. The
        // "garbage" call after the loop has no wrapping at all.
        const auto block = hostStateCarrying (payload);
        instance->setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (publicValues (*instance), before);
    }
    instance->setStateInformation ("garbage", 7);
    EXPECT_EQ (publicValues (*instance), before);

    // The same carrier does reach the plug-in: a good state restores.
    AudioPluginAudioProcessor local;
    // A processor created directly in the test, not through the host, supplies a valid state. It
    // has no host wrapping yet, so it goes through hostStateCarrying like the damaged ones.
    auto* formant = local.getParameters().getParameter ("Formant");
    formant->setValueNotifyingHost (formant->convertTo0to1 (77.0f));
    juce::MemoryBlock good;
    local.getStateInformation (good);
    const auto block = hostStateCarrying (good);
    instance->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_NEAR (parameterNamed (*instance, "Formant")->getValue(), 0.77f, 1e-6f);
}

TEST_F (Vst3HostTest, SurvivesRepeatedInstantiation)
{
    // Cycles 0, 3, 6 and 9 also process a block; cycles 1, 5 and 9 hold a second instance alive
    // beside the first. The remaining cycles only create and destroy.
    for (int cycle = 0; cycle < 12; ++cycle)
    {
        auto instance = instantiate (44100.0, 256);
        ASSERT_NE (instance, nullptr);
        if (cycle % 3 == 0)
        {
            instance->prepareToPlay (44100.0, 256);
            juce::AudioBuffer<float> audio (2, 256);
            juce::MidiBuffer midi;
            instance->processBlock (audio, midi);
            instance->releaseResources();
        }
        if (cycle % 4 == 1)
        {
            auto other = instantiate();
            ASSERT_NE (other, nullptr);
        }
    }
    // Tasks still posted run here, after the last instance is gone, and so within this test.
    LiravaTest::runPostedTasks();
}

TEST_F (Vst3HostTest, ProcessesOddBlockSizesAndRatesWithOnlyTheGuideTone)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    for (const double rate : { 8000.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
    {
        // 1031 is the largest block size in the list below, so no block exceeds what was prepared.
        // The same instance is prepared anew for each rate.
        instance->prepareToPlay (rate, 1031);
        for (const int blockSize : { 1, 7, 64, 333, 1031, 0 })
        {
            SCOPED_TRACE (juce::String (rate) + " Hz, " + juce::String (blockSize));
            juce::AudioBuffer<float> audio (2, blockSize);
            // The buffer starts at 0.75, far above the limit checked below, so samples the plug-in
            // leaves unwritten fail the test.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.75f, blockSize);
            juce::MidiBuffer midi;
            // Half the block size is always a valid position: 0 for a block of 1, 515 for 1031. An
            // empty block has no position for an event.
            if (blockSize > 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), blockSize / 2);

            instance->processBlock (audio, midi);
            // The voice is silent; only the guide tone of the held note may sound, at -18 dB at most.
            EXPECT_LE (audio.getMagnitude (0, blockSize), 0.12589254f * 1.001f);
            // Checked sample by sample because comparisons with NaN are false, so a magnitude
            // search can miss one.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    ASSERT_TRUE (std::isfinite (audio.getSample (ch, i)));
            // The buffer carries MIDI in and out, so the note-on must be gone after the call.
            EXPECT_TRUE (midi.isEmpty());
        }
        instance->releaseResources();
    }
}

TEST_F (Vst3HostTest, AnswersBusArrangementQueries)
{
    auto instance = instantiate();
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getBusCount (true), 0);
    ASSERT_EQ (instance->getBusCount (false), 1);

    using Set = juce::AudioChannelSet;
    juce::AudioProcessor::BusesLayout layout;
    // These calls only ask whether a layout would be accepted; none is applied. The layout's input
    // list stays empty, matching the zero input buses above.
    for (const auto& [set, accepted] : { std::pair { Set::stereo(), true }, std::pair { Set::mono(), true },
                                          std::pair { Set::create5point1(), false }, std::pair { Set::quadraphonic(), false } })
    {
        layout.outputBuses = { set };
        EXPECT_EQ (instance->checkBusesLayoutSupported (layout), accepted) << set.getDescription();
    }

    // The layout is switched only while the instance is not prepared: before prepareToPlay here,
    // and after releaseResources on the way back to stereo.
    layout.outputBuses = { Set::mono() };
    ASSERT_TRUE (instance->setBusesLayout (layout));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 1);
    instance->prepareToPlay (48000.0, 128);
    juce::AudioBuffer<float> mono (1, 128);
    mono.clear();
    juce::MidiBuffer midi;
    instance->processBlock (mono, midi);
    // With no note held there is no guide tone either, so the expected level is exactly zero,
    // without a tolerance.
    EXPECT_EQ (mono.getMagnitude (0, 128), 0.0f);
    instance->releaseResources();

    layout.outputBuses = { Set::stereo() };
    ASSERT_TRUE (instance->setBusesLayout (layout));
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}
