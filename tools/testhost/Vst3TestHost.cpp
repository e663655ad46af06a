/*
 * Loads a VST3 plug-in through JUCE and drives it as a host would: it gives the plug-in a
 * transport and a host context, renders audio block by block and runs two checks. load comes
 * first, because rendering and the checks depend on the instance, component and module path it
 * sets. render, waitForVoice and the parameter check share one play head and send their blocks
 * through processBlock, which uses JUCE's call or, when a wrapper is set, Vst3ProcessCaller.
 * checkProgramNames works on a component and controller of its own.
 */
#include "tools/testhost/Vst3TestHost.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace Lirava::TestHost
{

// Builds the position anew from its fields at each request, so changing a field between blocks is
// enough to move the transport. The fixed 120 bpm equals the default tempo of
// Vst3ProcessCaller::Transport, so both ways through processBlock give the same musical time.
class Vst3TestHost::TransportPlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setIsRecording (recording);
        info.setTimeInSamples (timeInSamples);
        info.setTimeInSeconds (static_cast<double> (timeInSamples) / sampleRate);
        info.setBpm (120.0);
        info.setTimeSignature (TimeSignature { 4, 4 });
        // At 120 bpm a second holds two quarter notes: 72000 samples at 48000 Hz are 1.5 s, which
        // gives 3.0.
        info.setPpqPosition (static_cast<double> (timeInSamples) / sampleRate * 2.0);
        return info;
    }

    bool playing = false;
    bool recording = false;
    int64_t timeInSamples = 0;
    double sampleRate = 48000.0;
};

namespace
{
    // Picks the VST3 component out of JUCE's extension callback. component stays null if
    // visitVST3Client is not called, and load treats that as a failure.
    struct ComponentFinder final : public juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    };

    // A non-null result carries a reference that the caller has to release. A null object is
    // accepted and gives null, which lets checkProgramNames query before it has tested its
    // pointers.
    template <typename Interface>
    Interface* querySdk (Steinberg::FUnknown* object, const Steinberg::TUID queriedIid)
    {
        void* result = nullptr;

        if (object == nullptr || object->queryInterface (queriedIid, &result) != Steinberg::kResultOk)
            return nullptr;

        return static_cast<Interface*> (result);
    }

    // Searches the bundle's Linux x86-64 folder and takes the first module found. An empty string
    // means there was none, and getEditController then makes no controller.
    juce::String findModuleFile (const juce::File& bundle)
    {
        const auto folder = bundle.getChildFile ("Contents").getChildFile ("x86_64-linux");
        const auto modules = folder.findChildFiles (juce::File::findFiles, false, "*.so");
        return modules.isEmpty() ? juce::String() : modules.getFirst().getFullPathName();
    }
} // namespace

Vst3TestHost::Vst3TestHost()
    : state (std::make_shared<HostState>()),
      context (new HostContextObject (state)),
      playHead (std::make_unique<TransportPlayHead>())
{
}

// The plug-in is deactivated and loses the host context first; then the process caller and the
// edit controller give up their references. The instance goes after them, since destroying it may
// unload the module those references point into.
Vst3TestHost::~Vst3TestHost()
{
    if (instance != nullptr)
    {
        if (auto plugin = queryPluginObject())
        {
            plugin->deactivate();
            plugin->setHostContext (nullptr);
        }

        processCaller.reset();
        releaseEditController();
        instance->releaseResources();
        instance.reset();
    }

    // The host gives up its own reference to the context last, after the plug-in has been told to
    // drop it. This also runs when load never made an instance.
    context->release();
}

bool Vst3TestHost::load (const juce::String& bundlePath, double rate, int block, juce::String& error)
{
    sampleRate = rate;
    blockSize = block;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundlePath);

    if (found.isEmpty())
    {
        error = "no VST3 plug-in in " + bundlePath;
        return false;
    }

    // The first type found is used, even if the bundle holds several. JUCE fills error itself when
    // creation fails, so the null check below adds no message.
    instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);

    if (instance == nullptr)
        return false;

    ComponentFinder finder;
    instance->getExtensions (finder);
    component = finder.component;

    if (component == nullptr)
    {
        error = "the plug-in has no VST3 component";
        return false;
    }

    modulePath = findModuleFile (juce::File (bundlePath));
    playHead->sampleRate = sampleRate;
    // The instance borrows the play head, which therefore has to live until the destructor has
    // reset the instance. Play head, buses and the layout of no inputs and two outputs are settled
    // before prepareToPlay, as the plug-in prepares for what is set by then.
    instance->setPlayHead (playHead.get());
    instance->enableAllBuses();
    instance->setPlayConfigDetails (0, 2, sampleRate, blockSize);
    instance->prepareToPlay (sampleRate, blockSize);
    return true;
}

// Makes the controller on first use and caches it, so later calls return the same object until
// releaseEditController. The pointer is borrowed: callers must not release it. Null means no
// component, no module path or a failed step below.
Steinberg::FUnknown* Vst3TestHost::getEditController()
{
    if (editController != nullptr || component == nullptr || modulePath.isEmpty())
        return editController;

    using namespace Steinberg;
    auto* vstComponent = static_cast<Vst::IComponent*> (component);
    TUID controllerId {};

    if (vstComponent->getControllerClassId (controllerId) != kResultOk)
        return nullptr;

    // The module is loaded already; opening it again only adds a reference to it.
    juce::DynamicLibrary module;

    if (! module.open (modulePath))
        return nullptr;

    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    // GetPluginFactory hands out a counted reference, which is released as soon as the controller
    // has been created.
    auto getFactory = reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory"));
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;

    if (factory == nullptr)
        return nullptr;

    // Starts as null so that a failed creation shows in the pointer check below, where the result
    // code is not looked at.
    void* created = nullptr;
    factory->createInstance (controllerId, Vst::IEditController_iid, &created);
    factory->release();

    auto* controller = static_cast<Vst::IEditController*> (created);

    if (controller == nullptr)
        return nullptr;

    // The controller is initialised before it is connected; releaseEditController undoes this in
    // reverse, with disconnect, terminate and release.
    controller->initialize (nullptr);

    auto* componentPoint = querySdk<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
    auto* controllerPoint = querySdk<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);

    if (componentPoint != nullptr && controllerPoint != nullptr)
        controllerPoint->connect (componentPoint);

    if (componentPoint != nullptr)   componentPoint->release();
    if (controllerPoint != nullptr)  controllerPoint->release();

    editController = controller;
    return editController;
}

void Vst3TestHost::releaseEditController()
{
    using namespace Steinberg;

    // exchange empties the member first, so a second call does nothing and a later
    // getEditController makes a fresh controller.
    if (auto* controller = static_cast<Vst::IEditController*> (std::exchange (editController, nullptr)))
    {
        if (auto* point = querySdk<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid))
        {
            point->disconnect (nullptr);
            point->release();
        }

        controller->terminate();
        controller->release();
    }
}

// Name and notes change under one lock, so a reader that takes the same lock sees a matching pair.
// The plug-in is not told here; that takes notifySequenceChanged.
void Vst3TestHost::setPart (const HostPart& part)
{
    const std::lock_guard<std::mutex> lock (state->lock);
    state->sequenceName = part.name;
    state->notes = part.notes;
}

// The context is set before activate, and the chain stops at the first failure: a plug-in that
// refuses the context is not activated.
bool Vst3TestHost::attach()
{
    auto plugin = queryPluginObject();
    return plugin && plugin->setHostContext (context) == SVS::kResultOk && plugin->activate() == SVS::kResultOk;
}

bool Vst3TestHost::detach()
{
    auto plugin = queryPluginObject();
    return plugin && plugin->setHostContext (nullptr) == SVS::kResultOk;
}

SVS::tresult Vst3TestHost::notifySequenceChanged()
{
    auto listener = queryPlugin<SVS::ISequenceStorageChangeListener> (component);
    return listener ? listener->onSequenceStorageChanged() : SVS::kNoInterface;
}

// The predicate is tested before the deadline, so it runs at least once even with a timeout of 0.
// A slow predicate can overrun the timeout, as the clock is read between its calls.
bool Vst3TestHost::waitUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! predicate())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        // On the message thread a plain sleep would block the messages the predicate may be
        // waiting for, so the dispatch loop runs for 5 ms instead. Other threads, and programs
        // without a message manager, just sleep.
        if (auto* mm = juce::MessageManager::getInstanceWithoutCreating(); mm != nullptr && mm->isThisTheMessageThread())
            mm->runDispatchLoopUntil (5);
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }

    return true;
}

// With a negative probeSeconds a positive latency alone counts as ready; otherwise a probe from
// that position must be heard first. Returns the plug-in's latency in samples, or -1 on timeout.
int Vst3TestHost::waitForVoice (int timeoutMs, double probeSeconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (std::max (0, timeoutMs));
    // Both waits share one deadline. The unsigned difference is read as signed, so 5 ms past the
    // deadline gives -5 and is raised to 0, not taken as a huge wait; waitUntil then still tests
    // its predicate once.
    const auto left = [deadline] { return std::max (0, static_cast<int> (deadline - juce::Time::getMillisecondCounter())); };
    const auto channels = std::max (1, instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    const auto wasPlaying = playHead->playing;
    playHead->playing = false;

    // One sample: what the voice renders before the caller's render is then the same stretch at
    // every block size (its oscillators and noise run on from it).
    const auto stoppedBlock = [&] {
        block.setSize (channels, 1, false, false, true);
        block.clear();
        // A fresh buffer for each block, because processBlock may write the plug-in's own MIDI
        // output into it.
        juce::MidiBuffer none;
        processBlock (block, none);
    };

    bool ready = false;
    if (probeSeconds < 0.0)
    {
        ready = waitUntil ([&] {
            stoppedBlock();
            return instance->getLatencySamples() > 0;
        }, left());
    }
    else
    {
        // A plug-in adopts a new render resource only while the host does not record. The probes
        // record, so a resource is taken over only in the one stopped block before each probe:
        // whenever its build ends, what the plug-in renders before the caller's render is the same,
        // and so is the render itself.
        notifySequenceChanged();
        ready = waitUntil ([&] {
            stoppedBlock();
            const auto probe = render (0.1, probeSeconds, {}, true);
            // The probe counts as sound when the RMS of its first channel is above 0.0001, about
            // -80 dB below full scale. At 48000 Hz the 0.1 s probe has 4800 samples.
            return probe.getRMSLevel (0, 0, probe.getNumSamples()) > 1.0e-4f;
        }, left());

        // The latency reaches the host on the plug-in's own schedule; no more blocks meanwhile.
        ready = ready && waitUntil ([&] { return instance->getLatencySamples() > 0; }, left());
    }

    playHead->playing = wasPlaying;
    return ready ? instance->getLatencySamples() : -1;
}

// Clamps to the block size given to load, so load has to come first: at 512, the sizes 0, 64 and
// 900 become 1, 64 and 512. The lower bound matters because a size of 0 would keep render's loop
// from advancing.
void Vst3TestHost::setBlockSizes (std::vector<int> sizes)
{
    for (auto& size : sizes)
        size = juce::jlimit (1, std::max (1, blockSize), size);
    blockSizes = std::move (sizes);
}

// Builds the caller on demand and again when the rate or block size changes, which also restarts
// its continuous time at 0. The returned pointer is borrowed and stays valid until such a rebuild
// or the host's end.
Vst3ProcessCaller* Vst3TestHost::getProcessCaller()
{
    if (instance == nullptr || component == nullptr)
        return nullptr;

    const auto rate = instance->getSampleRate() > 0.0 ? instance->getSampleRate() : sampleRate;
    const auto block = instance->getBlockSize() > 0 ? instance->getBlockSize() : blockSize;
    if (processCaller == nullptr || processCaller->getMaxBlockSize() != block || processCallerRate != rate)
    {
        auto made = std::make_unique<Vst3ProcessCaller>();
        juce::String error;
        // The new caller is prepared before it replaces the old one, so a failure leaves the
        // member as it was. A null edit controller is accepted; MIDI controllers then have no
        // mapping.
        if (! made->prepare (component, getEditController(), rate, block, error))
            return nullptr;
        processCaller = std::move (made);
        processCallerRate = rate;
    }
    return processCaller.get();
}

// Without a wrapper, or when no caller can be made, JUCE's own processBlock does the work and no
// wrapper runs. Otherwise the block goes through the caller, and the output replaces the block's
// contents.
void Vst3TestHost::processBlock (juce::AudioBuffer<float>& block, juce::MidiBuffer& events)
{
    auto* caller = blockWrapper ? getProcessCaller() : nullptr;
    if (caller == nullptr)
    {
        instance->processBlock (block, events);
        return;
    }

    const auto n = block.getNumSamples();
    // A block longer than the caller's maximum is split: 1200 samples at a maximum of 512 become
    // 512, 512 and 176. An event at sample 600 then goes into the second piece at offset 600 - 512
    // = 88.
    for (int start = 0; start < n; start += caller->getMaxBlockSize())
    {
        const auto length = std::min (caller->getMaxBlockSize(), n - start);
        caller->beginBlock (length);
        for (const auto event : events)
            if (event.samplePosition >= start && event.samplePosition < start + length)
                caller->addMidi (event.getMessage(), event.samplePosition - start);

        Vst3ProcessCaller::Transport transport;
        transport.playing = playHead->playing;
        transport.recording = playHead->recording;
        // The play head holds the time of the whole block's start, so a later piece adds its own
        // start, but only while playing, since a stopped transport does not move.
        transport.positionSamples = playHead->timeInSamples + (playHead->playing ? start : 0);
        caller->setTransport (transport);
        caller->process (blockWrapper);

        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            // output gives null for a channel the plug-in lacks; that channel is cleared so no
            // earlier samples remain in it.
            if (const auto* from = caller->output (c))
                block.copyFrom (c, start, from, length);
            else
                block.clear (c, start, length);
        }
    }
}

juce::AudioBuffer<float> Vst3TestHost::render (double seconds, double playFromSeconds, const std::vector<MidiEvent>& midi)
{
    return render (seconds, playFromSeconds, midi, false);
}

// A negative playFromSeconds renders with the transport stopped at position 0, and recording then
// stays off as well. The result has seconds * sampleRate samples, rounded, and is empty for a
// length of zero or less.
juce::AudioBuffer<float> Vst3TestHost::render (double seconds, double playFromSeconds, const std::vector<MidiEvent>& midi,
                                               bool recording)
{
    const auto total = static_cast<int> (std::llround (seconds * sampleRate));
    const auto channels = std::max (1, instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> out (channels, std::max (0, total));
    out.clear();

    juce::AudioBuffer<float> block (channels, blockSize);
    playHead->playing = playFromSeconds >= 0.0;
    playHead->recording = recording && playHead->playing;
    playHead->timeInSamples = playHead->playing ? static_cast<int64_t> (std::llround (playFromSeconds * sampleRate)) : 0;
    // Clears recording on each way out, including an exception, so that later blocks are not
    // processed as recorded ones.
    const juce::ScopeGuard notRecordingAfter { [this] { playHead->recording = false; } };

    const auto began = std::chrono::steady_clock::now();
    size_t next = 0;
    for (int start = 0, length = 0; start < total; start += length)
    {
        const auto size = blockSizes.empty() ? blockSize : blockSizes[next++ % blockSizes.size()];
        // The last block is cut to what remains. Since length does not exceed blockSize, the
        // setSize below can reuse the allocation made above.
        length = std::min (size, total - start);
        block.setSize (channels, length, false, false, true);
        block.clear();

        juce::MidiBuffer events;

        for (const auto& e : midi)
        {
            // Event times count from the start of the render, not from the project position. At
            // 48000 Hz, 0.01 s is sample 480; with block sizes 128 and 256 in turn it falls in the
            // third block, which starts at 384, at offset 96. Events outside the render are left
            // out.
            const auto at = static_cast<int> (std::llround (e.timeSeconds * sampleRate));

            if (at >= start && at < start + length)
                events.addEvent (e.message, at - start);
        }

        processBlock (block, events);

        for (int c = 0; c < channels; ++c)
            out.copyFrom (c, start, block, c, 0, length);

        if (playHead->playing)
            playHead->timeInSamples += length;

        // The wait aims at a time measured from the start of the render, so lateness in one block
        // does not add up over the next. At 48000 Hz a first block of 512 samples ends about 10.7
        // ms after began.
        if (pacedInRealTime)
            std::this_thread::sleep_until (began + std::chrono::duration<double> ((double) (start + length) / sampleRate));
    }

    return out;
}

// programsSeen, when given, lets the caller tell a plug-in whose programs all have names from one
// that has no programs, as both return an empty list.
juce::StringArray Vst3TestHost::checkProgramNames (int* programsSeen)
{
    using namespace Steinberg;
    juce::StringArray problems;
    if (programsSeen != nullptr)
        *programsSeen = 0;

    // A component and controller of their own, as a validator makes them: a second controller
    // connected to the component that JUCE's hosting holds would take over that component's state.
    juce::DynamicLibrary module;
    using GetFactory = IPluginFactory* (PLUGIN_API*) ();
    auto getFactory = module.open (modulePath) ? reinterpret_cast<GetFactory> (module.getFunction ("GetPluginFactory")) : nullptr;
    auto* factory = getFactory != nullptr ? getFactory() : nullptr;

    if (factory == nullptr)
        return { "no plug-in factory in " + modulePath };

    Vst::IComponent* ownComponent = nullptr;
    // Stops at the first audio effect class that yields a component. The class list also holds
    // other categories, such as controllers, which the category test passes over.
    for (int32 i = 0; i < factory->countClasses() && ownComponent == nullptr; ++i)
    {
        PClassInfo info {};
        if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            void* created = nullptr;
            if (factory->createInstance (info.cid, Vst::IComponent_iid, &created) == kResultOk)
                ownComponent = static_cast<Vst::IComponent*> (created);
        }
    }

    TUID controllerId {};
    Vst::IEditController* controller = nullptr;
    if (ownComponent != nullptr && ownComponent->initialize (nullptr) == kResultOk
        && ownComponent->getControllerClassId (controllerId) == kResultOk)
    {
        void* created = nullptr;
        if (factory->createInstance (controllerId, Vst::IEditController_iid, &created) == kResultOk)
            controller = static_cast<Vst::IEditController*> (created);
    }
    factory->release();

    auto* componentPoint = querySdk<Vst::IConnectionPoint> (ownComponent, Vst::IConnectionPoint_iid);
    auto* controllerPoint = querySdk<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
    auto* units = querySdk<Vst::IUnitInfo> (controller, Vst::IUnitInfo_iid);

    if (controller == nullptr || controller->initialize (nullptr) != kResultOk)
        problems.add ("no edit controller");
    else if (componentPoint != nullptr && controllerPoint != nullptr)
        controllerPoint->connect (componentPoint);

    for (int32 list = 0; units != nullptr && list < units->getProgramListCount(); ++list)
    {
        Vst::ProgramListInfo info {};
        if (units->getProgramListInfo (list, info) != kResultOk)
        {
            problems.add ("program list " + juce::String (list) + ": no information");
            continue;
        }

        for (int32 program = 0; program < info.programCount; ++program)
        {
            if (programsSeen != nullptr)
                ++*programsSeen;

            // Zeroed for each program, so that a plug-in which reports success without writing
            // anything is caught as an empty name. text is evaluated after getProgramName, because
            // || works from left to right.
            Vst::String128 name {};
            const auto text = [&name] { return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (name))); };
            // The name is asked for by the list's id, which need not equal its index. A name of
            // blanks alone counts as missing.
            if (units->getProgramName (info.id, program, name) != kResultOk || text().trim().isEmpty())
                problems.add ("program list " + juce::String (list) + ", program " + juce::String (program) + ": has no name");
        }
    }

    // The references are given up before the function returns, because module is a local and
    // closes its library at that point. Interfaces go first, then the connection, and controller
    // and component are terminated before their release.
    if (units != nullptr)
        units->release();
    if (componentPoint != nullptr && controllerPoint != nullptr)
        controllerPoint->disconnect (componentPoint);
    for (auto* point : { componentPoint, controllerPoint })
        if (point != nullptr)
            point->release();
    if (controller != nullptr)
    {
        controller->terminate();
        controller->release();
    }
    if (ownComponent != nullptr)
    {
        ownComponent->terminate();
        ownComponent->release();
    }
    return problems;
}

// Each round makes two tests: the values set must survive a save and restore, and the same state
// restored over other values must read the same again. random comes from the caller, so a run can
// be repeated with the same seed.
juce::StringArray Vst3TestHost::checkParameterStateRoundTrip (juce::Random& random, int rounds)
{
    juce::StringArray problems;
    juce::Array<juce::AudioProcessorParameter*> parameters;

    // Bypass is left out, as a random value could switch the processing off; parameters that are
    // not automatable are not the host's to set.
    for (auto* p : instance->getParameters())
        if (p->isAutomatable() && p != instance->getBypassParameter())
            parameters.add (p);

    const auto channels = std::max (1, instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (channels, blockSize);
    const auto wasPlaying = playHead->playing;
    playHead->playing = false;

    const auto setRandomValues = [&] (std::vector<float>& values)
    {
        values.clear();
        for (auto* p : parameters)
        {
            values.push_back (random.nextFloat());
            p->setValue (values.back());
        }

        // The values also reach the processor through the parameter changes of a block.
        block.clear();
        juce::MidiBuffer none;
        processBlock (block, none);
    };

    const auto legalNear = [] (const juce::AudioProcessorParameter& p, float value)
    {
        // A discrete parameter may snap to its nearest step, so the expectation snaps too: with 5
        // steps, 0.6 gives round (2.4) / 4 = 0.5. The test for more than one step avoids a
        // division by zero.
        const auto steps = p.getNumSteps();
        return p.isDiscrete() && steps > 1 ? (float) std::round (value * (float) (steps - 1)) / (float) (steps - 1) : value;
    };

    for (int round = 0; round < rounds; ++round)
    {
        std::vector<float> set, other;
        setRandomValues (set);

        juce::MemoryBlock saved;
        instance->getStateInformation (saved);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());

        std::vector<float> restored;
        for (size_t i = 0; i < (size_t) parameters.size(); ++i)
        {
            auto& p = *parameters[(int) i];
            restored.push_back (p.getValue());
            if (std::abs (restored.back() - legalNear (p, set[i])) > 0.1f)
                problems.add (p.getName (64) + ": set to " + juce::String (set[i], 3) + ", reads " + juce::String (restored.back(), 3)
                              + " after a state round trip");
        }

        // Moving the parameters away first makes the second restore do real work; otherwise a
        // plug-in that ignored the state would still pass.
        setRandomValues (other);
        instance->setStateInformation (saved.getData(), (int) saved.getSize());

        for (size_t i = 0; i < (size_t) parameters.size(); ++i)
        {
            auto& p = *parameters[(int) i];
            // Compared with the first reading, not with the value set, so that a rounding already
            // reported or tolerated above does not count twice.
            if (std::abs (p.getValue() - restored[i]) > 0.1f)
                problems.add (p.getName (64) + ": the same state restored again reads " + juce::String (p.getValue(), 3) + ", not "
                              + juce::String (restored[i], 3) + " (set to " + juce::String (set[i], 3) + ", then "
                              + juce::String (other[i], 3) + ")");
        }
    }

    playHead->playing = wasPlaying;
    return problems;
}

bool Vst3TestHost::writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, juce::String& error)
{
    // JUCE's file output stream continues at the end of an existing file, so the old file is
    // deleted to avoid writing after its data.
    file.deleteFile();
    auto stream = file.createOutputStream();

    if (stream == nullptr)
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }

    juce::WavAudioFormat wav;
    // The writer takes over the stream only if it is created. On failure stream still owns it and
    // closes it on return, so release comes after the null check.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), rate, static_cast<unsigned int> (audio.getNumChannels()), 24, {}, 0));

    if (writer == nullptr)
    {
        error = "cannot make a WAV writer";
        return false;
    }

    stream.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
    {
        error = "writing the WAV data failed";
        return false;
    }

    return true;
}

} // namespace Lirava::TestHost
