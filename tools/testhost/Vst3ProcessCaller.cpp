/*
 * Stands in for a VST3 host around a single process call: it gathers notes, parameter changes and
 * transport for one block, hands them to the plug-in with audio buffers, and keeps what comes back
 * until the next block. prepare has to succeed first, because it takes the processor, builds the
 * buffers from the bus arrangements and records the MIDI mapping. beginBlock then sets the length
 * that later offsets are clamped to, so events and changes have to follow it. process fills the
 * VST3 structures from these members; output and outputChanges read the results, which the next
 * beginBlock wipes.
 */
#include "tools/testhost/Vst3ProcessCaller.h"

#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Lirava::TestHost
{
namespace Vst = Steinberg::Vst;
using Steinberg::int32;
using Steinberg::tresult;
using Steinberg::kResultOk;
using Steinberg::kResultFalse;

namespace
{
/** The COM face of a host object that the host owns by value: never deleted through release. */
template <typename Interface, const Steinberg::TUID& interfaceId>
struct HostOwned : public Interface
{
    tresult PLUGIN_API queryInterface (const Steinberg::TUID wanted, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (wanted, interfaceId) || Steinberg::FUnknownPrivate::iidEqual (wanted, Steinberg::FUnknown_iid))
        {
            *obj = static_cast<Interface*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    // The counts are constant because the owning member or array decides the lifetime, so a
    // release by the plug-in cannot destroy the object. Equally, a pointer the plug-in keeps does
    // not keep the object alive.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// A non-null result carries the reference that queryInterface added, so the caller has to release
// it. Null stands both for a null object and for an unsupported interface.
template <typename Interface>
Interface* query (Steinberg::FUnknown* object, const Steinberg::TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;
    return static_cast<Interface*> (result);
}
} // namespace

//==============================================================================
class Vst3ProcessCaller::EventList final : public HostOwned<Vst::IEventList, Vst::IEventList_iid>
{
public:
    int32 PLUGIN_API getEventCount() override { return count; }

    tresult PLUGIN_API getEvent (int32 index, Vst::Event& e) override
    {
        if (index < 0 || index >= count)
            return kResultFalse;
        e = events[(size_t) index];
        return kResultOk;
    }

    // Appends in call order without sorting, unlike insert; a full list refuses the event and
    // keeps what it has.
    tresult PLUGIN_API addEvent (Vst::Event& e) override
    {
        if (count >= maxEvents)
            return kResultFalse;
        events[(size_t) count++] = e;
        return kResultOk;
    }

    /** Keeps the list ordered by sample offset, as hosts deliver it. */
    bool insert (const Vst::Event& e) noexcept
    {
        if (count >= maxEvents)
            return false;
        // Later events move up one slot until the place is found. The strict comparison keeps
        // events of equal offset in the order they were added: with offsets 0, 10 and 20, a new
        // event at 10 moves only the 20 and lands after the first 10.
        auto at = count;
        while (at > 0 && events[(size_t) at - 1].sampleOffset > e.sampleOffset)
        {
            events[(size_t) at] = events[(size_t) at - 1];
            --at;
        }
        events[(size_t) at] = e;
        ++count;
        return true;
    }

    void clear() noexcept { count = 0; }

private:
    std::array<Vst::Event, maxEvents> events {};
    int32 count = 0;
};

//==============================================================================
class Vst3ProcessCaller::ParameterChanges final : public HostOwned<Vst::IParameterChanges, Vst::IParameterChanges_iid>
{
public:
    class Queue final : public HostOwned<Vst::IParamValueQueue, Vst::IParamValueQueue_iid>
    {
    public:
        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return count; }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& value) override
        {
            if (index < 0 || index >= count)
                return kResultFalse;
            sampleOffset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return kResultOk;
        }

        // index reports where the point ended up: with points at 0 and 64, adding 32 stops the
        // search at 1, moves 64 to slot 2 and gives index 1. A full queue still takes a new value
        // for an offset it holds, as that test comes before the capacity check.
        tresult PLUGIN_API addPoint (int32 sampleOffset, Vst::ParamValue value, int32& index) override
        {
            // Points are ordered by offset; a second point at one offset replaces the first.
            int32 at = 0;
            while (at < count && points[(size_t) at].first < sampleOffset)
                ++at;
            if (at < count && points[(size_t) at].first == sampleOffset)
            {
                points[(size_t) at].second = value;
                index = at;
                return kResultOk;
            }
            if (count >= maxPointsPerParameter)
                return kResultFalse;
            for (auto i = count; i > at; --i)
                points[(size_t) i] = points[(size_t) i - 1];
            points[(size_t) at] = { sampleOffset, value };
            ++count;
            index = at;
            return kResultOk;
        }

        Vst::ParamID id = 0;
        int32 count = 0;
        std::array<std::pair<int32, Vst::ParamValue>, maxPointsPerParameter> points {};
    };

    int32 PLUGIN_API getParameterCount() override { return count; }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
    }

    // Gives one queue per parameter id, reusing it when the id was added earlier in the block, so
    // its points stay in one ordered list. Null, with index unchanged, means a new id found the
    // table full.
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < count; ++i)
            if (queues[(size_t) i].id == id)
            {
                index = i;
                return &queues[(size_t) i];
            }
        if (count >= maxParameters)
            return nullptr;
        auto& q = queues[(size_t) count];
        q.id = id;
        // clear resets just the number of queues, so a reused slot still has its point count from
        // an earlier block; without this reset the old points would be delivered again.
        q.count = 0;
        index = count++;
        return &q;
    }

    void clear() noexcept { count = 0; }

    const Queue& queue (int32 i) const noexcept { return queues[(size_t) i]; }

private:
    std::array<Queue, maxParameters> queues {};
    int32 count = 0;
};

//==============================================================================
Vst3ProcessCaller::Vst3ProcessCaller()
    : inputEvents (std::make_unique<EventList>()),
      outputEvents (std::make_unique<EventList>()),
      inputChanges (std::make_unique<ParameterChanges>()),
      outputChangesList (std::make_unique<ParameterChanges>())
{
}

// processor is a counted reference into the plug-in, so this object has to go while the plug-in's
// module is still loaded.
Vst3ProcessCaller::~Vst3ProcessCaller()
{
    if (processor != nullptr)
        processor->release();
}

bool Vst3ProcessCaller::prepare (Steinberg::FUnknown* component, Steinberg::FUnknown* controller, double rate, int maxBlockSize,
                                 juce::String& error)
{
    if (processor != nullptr)
        std::exchange (processor, nullptr)->release();

    processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    // The component is needed here for its bus counts and arrangement loop alone, so this
    // reference is released on both ways out.
    auto* vstComponent = query<Vst::IComponent> (component, Vst::IComponent_iid);
    if (processor == nullptr || vstComponent == nullptr)
    {
        if (vstComponent != nullptr)
            vstComponent->release();
        error = "the component is not an audio processor";
        return false;
    }

    sampleRate = rate;
    maxBlock = std::max (1, maxBlockSize);
    continuousSamples = 0;

    // Buffers for every bus in each direction, as many channels as its arrangement holds.
    const auto setUp = [&] (Vst::BusDirection direction, std::vector<std::vector<float>>& channels,
                            std::vector<std::vector<float*>>& pointers, std::vector<Vst::AudioBusBuffers>& buses) {
        channels.clear();
        pointers.clear();
        buses.clear();
        const auto count = vstComponent->getBusCount (Vst::kAudio, direction);
        for (int32 b = 0; b < count; ++b)
        {
            Vst::SpeakerArrangement arrangement = 0;
            processor->getBusArrangement (direction, b, arrangement);
            // The pointer tables are complete for all buses before AudioBusBuffers stores
            // bus.data(), since a table that grew later could move. channels may grow while p is
            // being set, because moving an inner vector keeps its heap block and so the earlier
            // pointers. A stereo and a mono bus give three channels and tables of two and one
            // pointers.
            pointers.emplace_back ((size_t) Vst::SpeakerArr::getChannelCount (arrangement), nullptr);
        }
        for (auto& bus : pointers)
            for (auto& p : bus)
            {
                channels.emplace_back ((size_t) maxBlock, 0.0f);
                p = channels.back().data();
            }
        for (auto& bus : pointers)
        {
            Vst::AudioBusBuffers buffers {};
            buffers.numChannels = (int32) bus.size();
            buffers.channelBuffers32 = bus.data();
            buses.push_back (buffers);
        }
    };
    setUp (Vst::kInput, inputChannels, inputPointers, inputBuses);
    setUp (Vst::kOutput, outputChannels, outputPointers, outputBuses);
    vstComponent->release();

    // Controllers reach a VST3 plug-in as parameters: the host asks the controller which ones.
    for (auto& channel : midiMapped)
        channel.fill (false);
    // A separate flag marks an assignment because 0 is a legal parameter id and could not stand
    // for an empty entry. The query covers event bus 0, the bus addMidi uses.
    if (auto* mapping = query<Vst::IMidiMapping> (controller, Vst::IMidiMapping_iid))
    {
        for (int channel = 0; channel < 16; ++channel)
            for (int c = 0; c < mappedControllers; ++c)
            {
                Vst::ParamID id = 0;
                if (mapping->getMidiControllerAssignment (0, (Steinberg::int16) channel, (Vst::CtrlNumber) c, id) == kResultOk)
                {
                    midiMap[(size_t) channel][(size_t) c] = id;
                    midiMapped[(size_t) channel][(size_t) c] = true;
                }
            }
        mapping->release();
    }

    // Leaves a legal length and empty lists behind, so that numSamples - 1 is a valid upper bound
    // for clamping even before the first real block.
    beginBlock (1);
    return true;
}

void Vst3ProcessCaller::beginBlock (int n)
{
    jassert (n >= 1 && n <= maxBlock);
    // jassert checks in debug builds only, so the length is clamped too: a larger one would let
    // the plug-in write past buffers of maxBlock samples.
    numSamples = juce::jlimit (1, std::max (1, maxBlock), n);
    inputEvents->clear();
    outputEvents->clear();
    inputChanges->clear();
    outputChangesList->clear();
    for (auto& c : outputChannels)
        std::fill (c.begin(), c.end(), 0.0f);
    // The plug-in gets writable pointers to the input buffers as well, so their silence is renewed
    // for each block.
    for (auto& c : inputChannels)
        std::fill (c.begin(), c.end(), 0.0f);
}

bool Vst3ProcessCaller::midiMappedParameter (int channel, int controller, Vst::ParamID& id) const noexcept
{
    if (channel < 0 || channel >= 16 || controller < 0 || controller >= mappedControllers || ! midiMapped[(size_t) channel][(size_t) controller])
        return false;
    id = midiMap[(size_t) channel][(size_t) controller];
    return true;
}

bool Vst3ProcessCaller::addMidi (const juce::MidiMessage& m, int sampleOffset)
{
    const auto offset = juce::jlimit (0, numSamples - 1, sampleOffset);
    // JUCE counts channels from 1 and gives 0 for messages without one; those become -1 here,
    // which midiMappedParameter rejects.
    const auto channel = m.getChannel() - 1;

    Vst::Event e {};
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.flags = Vst::Event::kIsLive;

    // For a note-on of velocity 0, JUCE's isNoteOn is false and isNoteOff is true, so it goes out
    // as a note-off event.
    if (m.isNoteOn())
    {
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn = { (Steinberg::int16) channel, (Steinberg::int16) m.getNoteNumber(), 0.0f, m.getFloatVelocity(), 0, -1 };
        return inputEvents->insert (e);
    }
    if (m.isNoteOff())
    {
        e.type = Vst::Event::kNoteOffEvent;
        e.noteOff = { (Steinberg::int16) channel, (Steinberg::int16) m.getNoteNumber(), m.getFloatVelocity(), -1, 0.0f };
        return inputEvents->insert (e);
    }
    if (m.isAftertouch())
    {
        e.type = Vst::Event::kPolyPressureEvent;
        e.polyPressure = { (Steinberg::int16) channel, (Steinberg::int16) m.getNoteNumber(), (float) m.getAfterTouchValue() / 127.0f, -1 };
        return inputEvents->insert (e);
    }

    // Raw values are divided by their maximum: controller value 64 becomes 64 / 127, about 0.504,
    // and a centred pitch wheel becomes 8192 / 16383, just above 0.5. A message without a mapping
    // falls through to false.
    Vst::ParamID id = 0;
    if (m.isController() && midiMappedParameter (channel, m.getControllerNumber(), id))
        return addParameterChange (id, offset, m.getControllerValue() / 127.0);
    if (m.isPitchWheel() && midiMappedParameter (channel, Vst::kPitchBend, id))
        return addParameterChange (id, offset, m.getPitchWheelValue() / 16383.0);
    if (m.isChannelPressure() && midiMappedParameter (channel, Vst::kAfterTouch, id))
        return addParameterChange (id, offset, m.getChannelPressureValue() / 127.0);
    return false;
}

bool Vst3ProcessCaller::addParameterChange (Vst::ParamID id, int sampleOffset, double value)
{
    int32 index = 0;
    auto* q = inputChanges->addParameterData (id, index);
    return q != nullptr && q->addPoint (juce::jlimit (0, numSamples - 1, sampleOffset), juce::jlimit (0.0, 1.0, value), index) == kResultOk;
}

tresult Vst3ProcessCaller::process (const Wrapper& wrapper)
{
    if (processor == nullptr)
        return kResultFalse;

    // Cleared for each call so that flags and loop bounds of an earlier block do not linger once
    // looping or recording ends.
    context = {};
    context.sampleRate = sampleRate;
    context.projectTimeSamples = transport.positionSamples;
    context.continousTimeSamples = continuousSamples;
    context.systemTime = std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
    context.tempo = transport.tempo;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    // Samples become seconds, then quarter notes: 120000 samples at 48000 Hz and tempo 120 are 2.5
    // s, or 5.0 quarter notes. In the fixed 4/4 metre the bar then starts at floor (5 / 4) * 4 =
    // 4.0.
    context.projectTimeMusic = (double) transport.positionSamples / sampleRate * transport.tempo / 60.0;
    context.barPositionMusic = std::floor (context.projectTimeMusic / 4.0) * 4.0;
    context.state = Vst::ProcessContext::kTempoValid | Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kProjectTimeMusicValid
                  | Vst::ProcessContext::kBarPositionValid | Vst::ProcessContext::kContTimeValid | Vst::ProcessContext::kSystemTimeValid;
    if (transport.playing)
        context.state |= Vst::ProcessContext::kPlaying;
    if (transport.recording)
        context.state |= Vst::ProcessContext::kRecording;
    if (transport.looping)
    {
        context.state |= Vst::ProcessContext::kCycleActive | Vst::ProcessContext::kCycleValid;
        context.cycleStartMusic = transport.loopStartPpq;
        context.cycleEndMusic = transport.loopEndPpq;
    }

    data = {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = numSamples;
    data.numInputs = (int32) inputBuses.size();
    data.numOutputs = (int32) outputBuses.size();
    data.inputs = inputBuses.empty() ? nullptr : inputBuses.data();
    data.outputs = outputBuses.empty() ? nullptr : outputBuses.data();
    data.inputParameterChanges = inputChanges.get();
    data.outputParameterChanges = outputChangesList.get();
    data.inputEvents = inputEvents.get();
    data.outputEvents = outputEvents.get();
    data.processContext = &context;

    tresult result = kResultFalse;
    // context and data are complete by now, so a wrapper surrounds the plug-in's process and
    // nothing else. result stays kResultFalse if the wrapper does not run the call.
    const std::function<void()> call = [this, &result] { result = processor->process (data); };
    if (wrapper)
        wrapper (call);
    else
        call();

    // Advanced after the call, because the plug-in is told the time of the block's first sample.
    // It stands still while the transport is stopped.
    if (transport.playing)
        continuousSamples += numSamples;
    return result;
}

const float* Vst3ProcessCaller::output (int channel) const noexcept
{
    return channel >= 0 && channel < (int) outputChannels.size() ? outputChannels[(size_t) channel].data() : nullptr;
}

std::vector<std::pair<Vst::ParamID, double>> Vst3ProcessCaller::outputChanges() const
{
    std::vector<std::pair<Vst::ParamID, double>> changes;
    for (int32 i = 0; i < outputChangesList->getParameterCount(); ++i)
    {
        const auto& q = outputChangesList->queue (i);
        // Points are in offset order, so the last one holds the value at the end of the block. A
        // queue opened without a point has nothing to report.
        if (q.count > 0)
            changes.emplace_back (q.id, q.points[(size_t) q.count - 1].second);
    }
    return changes;
}

} // namespace Lirava::TestHost
