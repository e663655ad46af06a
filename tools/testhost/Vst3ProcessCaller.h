#pragma once
#include <juce_audio_basics/juce_audio_basics.h>

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Lirava::TestHost
{

/**
    The host's side of IAudioProcessor::process, made by hand as a VST3 host makes it: audio
    buffers for every bus, the input event list (notes), input parameter changes (host automation,
    and MIDI controllers, pitch bend and channel pressure through the plug-in's MIDI mapping), the
    output lists and the process context. Everything is sized when it is prepared, so the plug-in's
    calls into these objects during process neither allocate nor lock, and a caller can mark exactly
    the plug-in's call (process) as the audio thread.

    One block: beginBlock, then any addNote / addMidi / addParameterChange, setTransport, process.
*/
class Vst3ProcessCaller
{
public:
    static constexpr int maxEvents = 1024;
    static constexpr int maxParameters = 128;
    static constexpr int maxPointsPerParameter = 512;

    Vst3ProcessCaller();
    ~Vst3ProcessCaller();

    /** Takes the component's audio processor and its bus arrangements; the MIDI mapping comes from
        controller when it has one (null: controllers, pitch bend and pressure are dropped). False
        with a message when the component is not an audio processor. */
    bool prepare (Steinberg::FUnknown* component, Steinberg::FUnknown* controller, double sampleRate, int maxBlockSize,
                  juce::String& error);

    struct Transport
    {
        bool playing = false;
        bool recording = false;
        std::int64_t positionSamples = 0; ///< project time of the block's first sample
        double tempo = 120.0;
        /** A loop (cycle) in quarter notes, reported when looping. */
        bool looping = false;
        double loopStartPpq = 0.0, loopEndPpq = 0.0;
    };

    /** Starts a block of numSamples (1 to the prepared size): no events, no changes, silent buffers. */
    void beginBlock (int numSamples);

    void setTransport (const Transport& t) noexcept { transport = t; }

    /** A message at a sample of the block: notes and polyphonic pressure as events; controllers,
        pitch bend and channel pressure as changes of the parameter the plug-in maps them to.
        False when the block's lists are full or the message has no VST3 form. */
    bool addMidi (const juce::MidiMessage& message, int sampleOffset);

    /** A change of a parameter (normalised value) at a sample of the block, as host automation. */
    bool addParameterChange (Steinberg::Vst::ParamID id, int sampleOffset, double normalisedValue);

    /** The parameter a MIDI controller (0..127, Vst::kAfterTouch, Vst::kPitchBend) of a channel maps to. */
    bool midiMappedParameter (int channel, int controller, Steinberg::Vst::ParamID& id) const noexcept;

    /** Runs the plug-in's process call, through wrapper when it is given (which must call what it
        is handed exactly once). Everything the host prepares for the call is done before. */
    using Wrapper = std::function<void (const std::function<void()>& processCall)>;
    Steinberg::tresult process (const Wrapper& wrapper = {});

    /** Output channel c (over every output bus in order) of the last block. */
    const float* output (int channel) const noexcept;
    int getNumOutputChannels() const noexcept { return (int) outputChannels.size(); }
    int getBlockSize() const noexcept { return numSamples; }
    int getMaxBlockSize() const noexcept { return maxBlock; }

    /** Blocks processed and samples played since prepare (the continuous time). */
    std::int64_t getProcessedSamples() const noexcept { return continuousSamples; }

    /** The changes the plug-in reported in the last block (id, last value). */
    std::vector<std::pair<Steinberg::Vst::ParamID, double>> outputChanges() const;

    class EventList;
    class ParameterChanges;

private:
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    double sampleRate = 48000.0;
    int maxBlock = 0;
    int numSamples = 0;
    Transport transport;
    std::int64_t continuousSamples = 0;

    std::vector<std::vector<float>> inputChannels, outputChannels;
    std::vector<std::vector<float*>> inputPointers, outputPointers;
    std::vector<Steinberg::Vst::AudioBusBuffers> inputBuses, outputBuses;

    std::unique_ptr<EventList> inputEvents, outputEvents;
    std::unique_ptr<ParameterChanges> inputChanges, outputChangesList;
    Steinberg::Vst::ProcessContext context {};
    Steinberg::Vst::ProcessData data {};

    static constexpr int mappedControllers = Steinberg::Vst::kCountCtrlNumber;
    std::array<std::array<Steinberg::Vst::ParamID, mappedControllers>, 16> midiMap {};
    std::array<std::array<bool, mappedControllers>, 16> midiMapped {};

    JUCE_DECLARE_NON_COPYABLE (Vst3ProcessCaller)
};

} // namespace Lirava::TestHost
