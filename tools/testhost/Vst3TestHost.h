#pragma once
#include "tools/testhost/HostContext.h"
#include "tools/testhost/HostPart.h"
#include "tools/testhost/Vst3ProcessCaller.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

namespace Lirava::TestHost
{

/** Loads a built .vst3 through JUCE's VST3 hosting and plays the host's side of the
    singing-voice extension against it: host texts, sequence information and notes,
    transport, MIDI and rendering. Construct and use on the message thread. */
class Vst3TestHost
{
public:
    Vst3TestHost();
    ~Vst3TestHost();

    /** Loads the bundle and prepares it; false with a message on any failure. */
    bool load (const juce::String& bundlePath, double sampleRate, int blockSize, juce::String& error);

    juce::AudioPluginInstance* getInstance() const noexcept { return instance.get(); }

    /** The plug-in's VST3 audio component, as JUCE's hosting holds it. */
    Steinberg::FUnknown* getComponent() const noexcept { return component; }

    /** The plug-in's edit controller, made from its factory and connected to the component
        the way a host does; null when that fails. Once connected it takes the component's state
        traffic over from the controller JUCE's hosting holds: save and restore state through the
        instance only before it is made. */
    Steinberg::FUnknown* getEditController();

    //==============================================================================
    /** What the host tells the plug-in (host texts, sequence name, notes, hostile hooks). */
    HostState& getState() const noexcept { return *state; }
    HostContextObject& getContext() const noexcept { return *context; }

    /** The singing-voice plug-in object, asked of the component. */
    HostRef<SVS::IPlugin> queryPluginObject() const { return queryPlugin<SVS::IPlugin> (component); }

    void setPart (const HostPart& part);

    /** setHostContext with the host's context (or null), then activate. */
    bool attach();
    bool detach();

    /** Tells the plug-in the notes changed (onSequenceStorageChanged). */
    SVS::tresult notifySequenceChanged();

    /** Runs the host's side until the predicate holds or the time is up. The plug-in has
        its own message thread inside the bundle, so its updates arrive on their own. */
    static bool waitUntil (const std::function<bool()>& predicate, int timeoutMs = 3000);

    //==============================================================================
    struct MidiEvent
    {
        double timeSeconds; ///< from the start of the render
        juce::MidiMessage message;
    };

    /** Renders the given length with the transport playing from playFrom (or stopped when
        playFrom is negative); MIDI events land in their blocks. */
    juce::AudioBuffer<float> render (double seconds, double playFromSeconds, const std::vector<MidiEvent>& midi);
    /** The same with the transport recording as well as playing. */
    juce::AudioBuffer<float> render (double seconds, double playFromSeconds, const std::vector<MidiEvent>& midi, bool recording);

    /** Plays stopped-transport blocks of silence until the plug-in reports a latency above
        zero, which it does once a voice is ready to sing (its render resource was adopted), or
        until the time is up; the latency in samples, or -1 on timeout.

        A voice may be ready before it holds the part (the notes arrived while its models were
        still loading). With probeSeconds at 0 or more, the host instead tells the plug-in the
        notes again and, until one is not silent, plays one stopped block and then a short probe
        with the transport at probeSeconds (inside a sung note), recording, so that the plug-in
        takes a new resource over only in those stopped blocks; then it waits for the latency
        without playing more. What is rendered after the wait is then the same run to run,
        whenever the plug-in's build finished. -1 when the voice is not there before the time is up. */
    int waitForVoice (int timeoutMs, double probeSeconds = -1.0);

    /** With a wrapper, the host makes every block's IAudioProcessor::process call itself (through
        getProcessCaller, not JUCE's hosting) and hands the wrapper exactly that call, with all of the
        host's own work for the block done before it and after it: a test marks the calling thread
        as the audio thread around the plug-in's call. Changes made through getInstance()'s
        parameters then reach the plug-in through its edit controller only, not inside the call.
        Empty: blocks go through JUCE's hosting. */
    using BlockWrapper = Vst3ProcessCaller::Wrapper;
    void setBlockWrapper (BlockWrapper wrapper) { blockWrapper = std::move (wrapper); }
    const BlockWrapper& getBlockWrapper() const noexcept { return blockWrapper; }

    /** The host's own process call for the loaded plug-in, prepared for the instance's rate and
        block size with the MIDI mapping of getEditController(); for blocks a test builds itself
        (automation, loops, odd sizes). Null when nothing is loaded. */
    Vst3ProcessCaller* getProcessCaller();

    //==============================================================================
    // What a VST3 validator checks, as one line per fault found; empty when everything holds.

    /** Every program of every program list the edit controller publishes has a name; programsSeen
        (when given) gets how many programs there were. */
    juce::StringArray checkProgramNames (int* programsSeen = nullptr);

    /** Rounds of: a random normalised value on every automatable parameter but the bypass, a block,
        a state save and restore, after which each parameter reads within 0.1 of the legal value
        nearest what was set; then other random values and the same state restored again, after
        which each reads what it read before (within 0.1). Leaves the last restored state. */
    juce::StringArray checkParameterStateRoundTrip (juce::Random& random, int rounds = 3);

    double getSampleRate() const noexcept { return sampleRate; }
    int getBlockSize() const noexcept { return blockSize; }

    /** The lengths of render's blocks, cycled (each at most the prepared block size); empty, every
        block is the prepared size. A host plays and bounces at other sizes than it prepared. */
    void setBlockSizes (std::vector<int> sizes);

    /** Renders no faster than real time, as a host's audio device would ask. */
    void setPacedInRealTime (bool paced) noexcept { pacedInRealTime = paced; }

    static bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                          juce::String& error);

private:
    class TransportPlayHead;

    void releaseEditController();
    void processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& events);

    std::shared_ptr<HostState> state;
    HostContextObject* context;
    std::unique_ptr<TransportPlayHead> playHead;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    Steinberg::FUnknown* component = nullptr;
    Steinberg::FUnknown* editController = nullptr;
    juce::String modulePath;
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::vector<int> blockSizes;
    bool pacedInRealTime = false;
    BlockWrapper blockWrapper;
    std::unique_ptr<Vst3ProcessCaller> processCaller;
    double processCallerRate = 0.0;

    JUCE_DECLARE_NON_COPYABLE (Vst3TestHost)
};

} // namespace Lirava::TestHost
