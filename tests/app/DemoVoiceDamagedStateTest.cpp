// Component states with NaN, infinity or text JUCE reads as another number ("5abc") in a parameter,
// restored into the built .vst3 the way a host hands them over, under every spelling of the
// parameters block's root: no parameter and no saved value takes a value that is not finite, the
// next save holds each parameter once as the number in use, the voice still sings, and a valid state restored
// afterwards sings as it does in a fresh instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>

#include "plugin/HostState.h"
#include "plugin/PluginParameters.h"
#include "tests/app/DemoVoiceHostSupport.h"

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

/** The public parameters at the valid state's values (plain units), none at its default. */
const std::map<juce::String, double>& validValues()
{
    static const std::map<juce::String, double> values {
        { "SingingStyle", 1.0 }, { "Formant", 60.0 }, { "Attack", 40.0 }, { "Air", 59.0 }, { "Transpose", 2.0 },
        { "FineTune", -20.0 }, { "PitchbendRange", 5.0 }, { "Power", 70.0 }, { "Vibrato Auto", 30.0 },
        { "Vibrato Manual", 10.0 }, { "Presence", 30.0 }, { "Output", -3.7 }, { "GuideTone", 0.0 },
    };
    return values;
}

/** The parameters member of a component state: a root of the given spelling, the valid values,
    and the given values written as they stand. */
juce::String stateText (const juce::String& root, const std::map<juce::String, juce::String>& overrides = {})
{
    juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + " version=\"2\">";
    for (const auto& [id, value] : validValues())
    {
        const auto given = overrides.find (id);
        xml << "<PARAM id=\"" << id << "\" value=\"" << (given != overrides.end() ? given->second : juce::String (value)) << "\"/>";
    }
    xml << "</" << root << ">";

    juce::MemoryOutputStream block;
    block.write ("VC2!", 4);
    block.writeInt ((int) xml.getNumBytesAsUTF8());
    block << xml;
    block.writeByte (0);

    auto* object = new juce::DynamicObject();
    object->setProperty (Zel::lrva::HostState::parametersMember, block.getMemoryBlock().toBase64Encoding());
    object->setProperty (Zel::lrva::HostState::editorStateMember, "");
    object->setProperty (Zel::lrva::HostState::voicebankStateMember, "");
    return juce::JSON::toString (juce::var (object), false);
}

/** Hands the bytes to the plug-in's component as its state, as JUCE's hosting passes a project's state on. */
void restoreComponentState (Vst3TestHost& host, const juce::String& text)
{
    juce::XmlElement container ("VST3PluginState");
    container.createNewChildElement ("IComponent")
        ->addTextElement (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()).toBase64Encoding());
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (container, block);
    host.getInstance()->setStateInformation (block.getData(), (int) block.getSize());
}

/** What the plug-in saves for its parameters now: each id's values, in child order. */
std::map<juce::String, std::vector<double>> savedParameters (Vst3TestHost& host)
{
    std::map<juce::String, std::vector<double>> saved;
    juce::MemoryBlock block;
    host.getInstance()->getStateInformation (block);
    const auto container = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    auto* component = container != nullptr ? container->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock bytes;
    if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
        return saved;

    // The plug-in's own text ends where JUCE's private section begins, with a zero byte.
    const auto* text = static_cast<const char*> (bytes.getData());
    const auto length = (int) (std::find (text, text + bytes.getSize(), '\0') - text);
    juce::MemoryBlock parameters;
    if (! Zel::lrva::HostState::decodeBlock (juce::JSON::parse (juce::String::fromUTF8 (text, length))
                                                 .getProperty (Zel::lrva::HostState::parametersMember, {}).toString(),
                                             parameters))
        return saved;

    // Every element below the root, at any depth; a value only when its whole text is one number
    // (JUCE reads "5abc" as 5, but a save that holds it does not hold the value in use).
    const std::function<void (const juce::XmlElement&)> collect = [&] (const juce::XmlElement& element)
    {
        for (auto* child : element.getChildIterator())
        {
            const auto valueText = child->getStringAttribute ("value");
            char* end = nullptr;
            const auto value = std::strtod (valueText.toRawUTF8(), &end);
            saved[child->getStringAttribute ("id")].push_back (valueText.isNotEmpty() && *end == 0 ? value : std::nan (""));
            collect (*child);
        }
    };
    if (const auto xml = juce::AudioProcessor::getXmlFromBinary (parameters.getData(), (int) parameters.getSize()))
        collect (*xml);
    return saved;
}

/** How a bad value comes out: NaN as the default, infinities at the ends of the range. */
struct BadValue
{
    const char* text;
    double (*expected) (const juce::RangedAudioParameter&);
};
const BadValue badValues[] = {
    { "nan", [] (const juce::RangedAudioParameter& p) { return (double) p.convertFrom0to1 (p.getDefaultValue()); } },
    { "inf", [] (const juce::RangedAudioParameter& p) { return (double) p.getNormalisableRange().end; } },
    { "-inf", [] (const juce::RangedAudioParameter& p) { return (double) p.getNormalisableRange().start; } },
};

/** Finite as text and as a double, infinite once narrowed to a parameter's float. */
const BadValue beyondFloat[] = {
    { "1e39", [] (const juce::RangedAudioParameter& p) { return (double) p.getNormalisableRange().end; } },
    { "-1e300", [] (const juce::RangedAudioParameter& p) { return (double) p.getNormalisableRange().start; } },
};

/** Text JUCE reads as another number than it spells (the number it reads, legalised, is the value). */
template <int read>
double legalised (const juce::RangedAudioParameter& p)
{
    const auto& range = p.getNormalisableRange();
    return (double) range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) read));
}
const BadValue damagedText[] = {
    { "0x10", legalised<0> },
    { "1.#INF", legalised<1> },
    { "5abc", legalised<5> },
};

// The exact spelling takes the whole update; the others are adopted as they stand.
const char* const rootSpellings[] = { "Parameters", "parameters", "PARAMETERS", "ParameterS" };

struct DemoVoiceDamagedState : SessionTest
{
};

TEST_F (DemoVoiceDamagedState, NoRootSpellingLetsABadValueIntoAParameter)
{
    Vst3TestHost host;
    juce::String error;
    ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, rate, 512, error)) << error;

    std::map<juce::String, std::unique_ptr<juce::RangedAudioParameter>> reference;
    for (auto& p : Zel::lrva::PluginParameter_v2::createPublicParameterList())
        reference[p->getParameterID()] = std::move (p);

    std::vector<BadValue> values (std::begin (badValues), std::end (badValues));
    values.insert (values.end(), std::begin (beyondFloat), std::end (beyondFloat));
    values.insert (values.end(), std::begin (damagedText), std::end (damagedText));

    for (const auto* root : rootSpellings)
        for (const auto& [id, validValue] : validValues())
            for (const auto& bad : values)
            {
                SCOPED_TRACE (juce::String (root) + ", " + id + " = " + bad.text);
                restoreComponentState (host, stateText ("Parameters"));
                restoreComponentState (host, stateText (root, { { id, bad.text } }));

                for (auto* p : host.getInstance()->getParameters())
                {
                    const auto v = p->getValue();
                    EXPECT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << p->getName (64) << " reads " << v;
                }

                const auto saved = savedParameters (host);
                for (const auto& [otherId, otherValue] : validValues())
                {
                    const auto found = saved.find (otherId);
                    ASSERT_NE (found, saved.end()) << otherId;
                    ASSERT_EQ (found->second.size(), 1u) << otherId;
                    const auto expected = otherId == id ? bad.expected (*reference[otherId]) : otherValue;
                    EXPECT_NEAR (found->second[0], expected, 1e-5) << otherId;
                }

                // Nothing of it is left once the valid state is back.
                restoreComponentState (host, stateText ("Parameters"));
                for (const auto& [otherId, otherValue] : validValues())
                {
                    const auto found = savedParameters (host)[otherId];
                    ASSERT_EQ (found.size(), 1u) << otherId;
                    EXPECT_NEAR (found[0], otherValue, 1e-5) << otherId;
                }
            }
}

TEST_F (DemoVoiceDamagedState, TheVoiceSingsThroughABadStateAndAValidOneAfterItSingsAsInAFreshInstance)
{
    Vst3TestHost fresh;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (fresh, rate));
    restoreComponentState (fresh, stateText ("Parameters"));
    const auto latency = waitUntilSinging (fresh);
    ASSERT_GT (latency, 0);
    const auto sung = fresh.render (partSeconds, 0.0, {});
    ASSERT_TRUE (allFinite (sung));
    ASSERT_GT (sung.getMagnitude (0, 0, sung.getNumSamples()), 0.01f);

    const auto samplesUnlikeTheFreshOnes = [&] (const juce::AudioBuffer<float>& audio) {
        int differing = 0;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sung.getNumSamples(); ++i)
                differing += sung.getSample (c, i) != audio.getSample (c, i) ? 1 : 0;
        return differing;
    };

    for (const auto* root : { "Parameters", "parameters" })
        for (const auto& bad : badValues)
        {
            SCOPED_TRACE (juce::String (root) + ", every parameter " + bad.text);
            std::map<juce::String, juce::String> everyOne;
            for (const auto& [id, value] : validValues())
                everyOne[id] = bad.text;

            // Restored over before anything is played: nothing of the bad state is left to hear.
            {
                Vst3TestHost host;
                ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
                restoreComponentState (host, stateText (root, everyOne));
                restoreComponentState (host, stateText ("Parameters"));
                ASSERT_EQ (waitUntilSinging (host), latency);
                EXPECT_EQ (samplesUnlikeTheFreshOnes (host.render (partSeconds, 0.0, {})), 0);
            }

            // Played first: the voice sings the bad state's legal values, then the valid state as the
            // fresh instance does (its oscillators run on from what it sang, so to the ear).
            Vst3TestHost host;
            ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
            restoreComponentState (host, stateText (root, everyOne));
            ASSERT_GT (waitUntilSinging (host), 0) << "the voice becomes ready";
            const auto damaged = host.render (partSeconds, 0.0, {});
            ASSERT_TRUE (allFinite (damaged));
            EXPECT_GT (damaged.getMagnitude (0, 0, damaged.getNumSamples()), 0.001f) << "and sings";

            restoreComponentState (host, stateText ("Parameters"));
            ASSERT_EQ (waitUntilSinging (host), latency);
            const auto again = host.render (partSeconds, 0.0, {});
            ASSERT_TRUE (allFinite (again));
            const auto heard = heardDifference (sung, again, rate, latency, 0.1, partSeconds, part(), part());
            // Onsets differ by a few dB from render to render; a bad state's Output (+12 or -12 dB
            // against -3.7) or Transpose left behind would be heard far beyond these.
            EXPECT_LT (heard.levelDb, 4.0);
            EXPECT_LT (heard.pitchCents, 5.0);
        }
}
} // namespace

// What the comparisons above rest on: a host's blocks before the voice is ready (as many as the
// build takes) leave nothing in what it then sings.
TEST_F (DemoVoiceDamagedState, BlocksBeforeTheVoiceIsReadyLeaveNothingInWhatItSings)
{
    Vst3TestHost fresh;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (fresh, rate));
    restoreComponentState (fresh, stateText ("Parameters"));
    const auto latency = waitUntilSinging (fresh);
    ASSERT_GT (latency, 0);
    const auto sung = fresh.render (partSeconds, 0.0, {});

    Vst3TestHost host;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, rate));
    restoreComponentState (host, stateText ("Parameters"));
    for (int i = 0; i < 3; ++i)
    {
        juce::AudioBuffer<float> block (2, 333);
        block.clear();
        juce::MidiBuffer none;
        host.getInstance()->processBlock (block, none);
    }
    ASSERT_EQ (waitUntilSinging (host), latency);
    const auto again = host.render (partSeconds, 0.0, {});
    int differing = 0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < sung.getNumSamples(); ++i)
            differing += sung.getSample (c, i) != again.getSample (c, i) ? 1 : 0;
    EXPECT_EQ (differing, 0);
}

// A host restores a project's state as soon as it makes the instance, while the voicebank scan may
// still run: the style the state names is the one that loads, however the two race.
TEST_F (DemoVoiceDamagedState, TheStyleOfAStateRestoredAtOnceIsTheOneThatLoads)
{
    Vst3TestHost host;
    juce::String error;
    ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, rate, 512, error)) << error;
    restoreComponentState (host, stateText ("Parameters")); // SingingStyle 1: the demo's second style
    host.setPart (hostPart());
    ASSERT_TRUE (host.attach());
    host.notifySequenceChanged();
    ASSERT_GT (waitUntilSinging (host), 0);

    const auto savedState = [&host] {
        juce::MemoryBlock block;
        host.getInstance()->getStateInformation (block);
        const auto container = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
        auto* component = container != nullptr ? container->getChildByName ("IComponent") : nullptr;
        juce::MemoryBlock bytes, selection;
        if (component == nullptr || ! bytes.fromBase64Encoding (component->getAllSubText()))
            return juce::String();
        const auto parsed = juce::JSON::parse (bytes.toString());
        if (! selection.fromBase64Encoding (parsed[Zel::lrva::HostState::voicebankStateMember].toString()))
            return juce::String();
        return selection.toString();
    };
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] {
        return savedState().contains (Zel::VoiceBank::Writer::DemoVoiceBank::straightStyleGuid);
    }, 10000)) << savedState();
}
