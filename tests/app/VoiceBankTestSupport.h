/*
 * Lets tests drive the loading service against voicebanks on disk and an engine that builds
 * nothing. VoiceBankFolderFixture writes the voices with the key pair from voiceBankKeys(), so a
 * service under test needs the reader keys of that same pair. scanAndWait() brings them into the
 * catalogue, and restore() selects a voicebank and style through saved state. Requests then
 * collect in FakeEngine until the test calls finishNewestJob(), which sets the current resource.
 * RecordingClient and FakeEngine guard their records with locks, as calls may come from different
 * threads.
 */
#pragma once
// Voicebank folders with real model files, a recording loading client and a fake engine for
// the tests of the loading service and its client.
#include "AppTestSupport.h"
#include "plugin/VoicebankLoadingClientImpl.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/voicebankwriter/FilePrinter.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "voicebank/LoadingService.h"

#include <juce_events/juce_events.h>

#include <mutex>
#include <vector>

namespace LiravaTest
{
using namespace Zel::VoiceBank;
using namespace Zel::VoiceBank::Writer;

inline const VdefWriter& voiceBankKeys()
{
    // Made once per process. As the function is inline, all source files that include the header
    // share the one pair.
    static const VdefWriter instance (generateKeyPair (16));
    return instance;
}

inline juce::MemoryBlock toBlock (const Tvk::Writer::Bytes& bytes)
{
    // MemoryBlock copies the bytes, so the writer's buffer may go afterwards.
    return { bytes.data(), bytes.size() };
}

/** Model files as the model-file writer makes them; the seed makes each one different. */
inline juce::MemoryBlock timingModelBytes (std::uint32_t seed)
{
    Tvk::Writer::TimingModelSpec spec;
    spec.weightSeed = seed;
    return toBlock (Tvk::Writer::modelFile (Tvk::Writer::timingModel (spec), Tvk::Writer::ContainerKind::TMG, seed));
}

inline juce::MemoryBlock sequenceModelBytes (Tvk::Writer::ContainerKind kind, std::uint32_t seed)
{
    Tvk::Writer::SequenceModelSpec spec;
    // The seed also changes the model's configuration: seed 1 gives a hop size of 161.
    spec.config.hopSize = 160 + seed;
    return toBlock (Tvk::Writer::modelFile (picojson::value (Tvk::Writer::sequenceModelObject (spec)), kind, seed));
}

/** A voicebank whose model files are real model files below "<guid>/". */
inline VoiceBankSpec voiceBank (const juce::String& name, const juce::String& guid, std::uint32_t seed = 1)
{
    VoiceBankSpec spec;
    spec.name = name;
    spec.guid = guid;
    spec.identifier = guid + "_id";
    spec.timbreModel = { guid + "/timbre.vtmb", sequenceModelBytes (Tvk::Writer::ContainerKind::TMB, seed) };
    spec.pitchModel = { guid + "/pitch.vptc", sequenceModelBytes (Tvk::Writer::ContainerKind::PIT, seed) };
    spec.timingModel = { guid + "/timing.vtim", timingModelBytes (seed) };
    // The numbers are the timbre, pitch and timing groups. "Normal" and "Soft" differ in timbre
    // and pitch but share timing group 0, while "Power" differs from both in all three and has no
    // picture or motion of its own.
    spec.styles = { { "Normal", guid + "-normal", 0, 0, 0, guid + "/normal.png", guid + "/normal.vmot", true },
                    { "Soft", guid + "-soft", 1, 2, 0, guid + "/soft.png", guid + "/soft.vmot", true },
                    { "Power", guid + "-power", 2, 1, 1, {}, {}, false } };
    return spec;
}

/** Records what a loading client hears; any thread. */
class RecordingClient : public LoadingService::LoadingClient
{
public:
    void onSingerStyleLoaded (const LoadedSingerStyle& style) override
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            loaded.push_back (style);
            // Added under the same lock as the style, so entry n of loadThreads() belongs to entry
            // n of loads().
            loadedOnMessageThread.push_back (juce::MessageManager::existsAndIsCurrentThread());
        }
        // Called after the inner block has released the mutex. The mutex is not recursive, so a
        // callback that asks for loads() would otherwise lock up.
        if (onLoaded)
            onLoaded (style);
    }
    void onDataStoreChanged() override { ++dataStoreChanges; }
    void onScanStarted() override { ++scansStarted; }
    void onProgress (double) override { ++progressCalls; }
    void onScanFinished() override { ++scansFinished; }

    std::vector<LoadedSingerStyle> loads() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return loaded;
    }

    std::vector<bool> loadThreads() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return loadedOnMessageThread;
    }

    // Read without the lock, so it has to be set before a load can arrive.
    std::function<void (const LoadedSingerStyle&)> onLoaded;
    std::atomic<int> dataStoreChanges { 0 }, scansStarted { 0 }, progressCalls { 0 }, scansFinished { 0 };

private:
    mutable std::mutex mutex;
    std::vector<LoadedSingerStyle> loaded;
    std::vector<bool> loadedOnMessageThread;
};

/** Stands in for the engine: keeps every request and a current resource the test sets. */
class FakeEngine final : public Zel::lrva::IRenderResourceRequestSink
{
public:
    struct Request
    {
        // Holding the pointer keeps the resource alive for as long as the request is kept.
        std::shared_ptr<const void> reuse;
        Selection selection;
        Zel::lrva::Sequence sequence;
        size_t numNotes = 0;
    };

    // Hands out the lock that the methods below take themselves. It is recursive, so a caller that
    // already holds it can still call them.
    std::recursive_timed_mutex& getEngineLock() override { return lock; }

    std::optional<CurrentResource> getCurrentRenderResource() override
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        return current;
    }

    juce::String getLastBuildJobName() override
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        return jobNames.isEmpty() ? juce::String() : jobNames[jobNames.size() - 1];
    }

    void requestRenderResource (const std::shared_ptr<const void>& reuse, const Selection& selection,
                                const Zel::lrva::Sequence& sequence,
                                const std::vector<TvkNote>& notes) override
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        requests.push_back ({ reuse, selection, sequence, notes.size() });
        // A request that reuses a resource brings no new models, so the configuration of the last
        // full request stays in force.
        if (reuse == nullptr)
            lastConfiguration = selection.modelConfiguration;
        // Numbered from the names so far: the first job is "job-1". The list is not shortened
        // here, so names do not repeat.
        jobNames.add ("job-" + juce::String (jobNames.size() + 1));
    }

    void requestReleaseRenderResource() override
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        ++releases;
        // A release counts as a job too, but one without models: finishing it leaves the model
        // paths unset.
        lastConfiguration = juce::var();
        jobNames.add ("job-" + juce::String (jobNames.size() + 1));
    }

    /** The resource the newest job would have built: the models of the last full request. */
    void finishNewestJob (bool placeholder = false)
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        CurrentResource built;
        // A new allocation for each finished job, so tests can tell one resource from another by
        // its address.
        built.resource = std::make_shared<int> (jobNames.size());
        built.jobName = jobNames[jobNames.size() - 1];
        built.isPlaceholder = placeholder;

        // There is no configuration object after a release or before the first full request, and
        // the paths then keep their defaults.
        if (const auto& config = lastConfiguration; config.getDynamicObject() != nullptr)
        {
            built.timbreModelPath = config["TIMBRE_MODEL"].toString().toStdString();
            built.pitchModelPath = config["PITCH_MODEL"].toString().toStdString();
            built.timingModelPath = config["TIMING_MOODEL"].toString().toStdString();
            built.vocoderModelPath = config["VOCODER_MODEL"].toString().toStdString();
            built.timingSingerId = (int) config["TIMING_SINGER"];
        }

        current = built;
    }

    std::vector<Request> takeRequests()
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        // Empties the list, so the next call returns just the requests made since. Job names and
        // the last configuration are kept.
        return std::exchange (requests, {});
    }

    size_t numRequests()
    {
        const std::lock_guard<std::recursive_timed_mutex> sl (lock);
        return requests.size();
    }

    std::recursive_timed_mutex lock;
    std::optional<CurrentResource> current;
    juce::StringArray jobNames;
    std::vector<Request> requests;
    juce::var lastConfiguration;
    int releases = 0;
};

/** A voicebank root of its own with the test key pair. */
struct VoiceBankFolderFixture
{
    // Declared before the writer, which is built from its voicebanks folder.
    ScopedAppFolders folders;
    VoiceBankFolderWriter folder { folders.voicebanks, voiceBankKeys() };

    juce::File write (const VoiceBankSpec& spec) const { return folder.writeVoiceBank (spec); }
};

/** Starts a scan through the service and waits until the clients heard its end. */
inline bool scanAndWait (LoadingService& service, RecordingClient& client)
{
    // The count is taken before the start, so the end of an earlier scan cannot satisfy the wait.
    const int before = client.scansFinished;
    service.startScanVoiceBank();
    return runPostedTasksUntil ([&] { return client.scansFinished > before; });
}

inline juce::String stateXml (const juce::String& voicebank, const juce::String& style)
{
    juce::ValueTree tree (LoadingService::stateType);
    tree.setProperty (LoadingService::vdefGuid, voicebank, nullptr);
    tree.setProperty (LoadingService::singerStyleGuid, style, nullptr);
    return tree.createXml()->toString();
}

inline void restore (LoadingService& service, const juce::String& voicebank, const juce::String& style)
{
    const auto text = stateXml (voicebank, style);
    // The length is the number of UTF-8 bytes, not characters, and leaves out the closing null.
    // The local text keeps the bytes alive during the call.
    service.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
}
} // namespace LiravaTest
