// The plug-in's own test sequence (the developer tools' C major scale) sung by
// the demo voicebank in the processor itself, at two host rates: every note of
// the first run up the scale and back at its pitch.
#include <gtest/gtest.h>

#include <algorithm>

#include "plugin/DeveloperTestSequence.h"
#include "plugin/PluginProcessor.h"
#include "tools/testsupport/RealtimeGuard.h"
#include "voicebank/LoadingProcessor.h"
#include "voicebank/LoadingService.h"
#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/core/PitchEstimate.h"

namespace
{
using namespace DemoVoiceHost;

struct MovablePlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

struct DemoVoiceTestSequence : ::testing::TestWithParam<double>
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_TRUE (session.accepted);
        processor = std::make_unique<AudioPluginAudioProcessor>();
        processor->setPlayHead (&playHead);
        processor->setHostSupported (true);
        const auto loaded = LiravaTest::runPostedTasksUntil (
            [&] { return processor->getLoadedSingerStyleGuid().get() == Zel::VoiceBank::Writer::DemoVoiceBank::singingStyleGuid; }, 60000);
        if (! loaded)
        {
            // What the loading service was left doing, for a load that never came.
            auto service = processor->getLoadingService();
            ADD_FAILURE() << "scanning " << service->getProcessor().isScanning.load() << ", scanned " << service->getProcessor().isScanned.load()
                          << ", parked " << service->hasParkedSelection() << ", last request '"
                          << service->getLastSelectionRequest().singerStyleGuid << "'";
        }
        ASSERT_TRUE (loaded) << "the default style of the demo voicebank loads";

        const auto rate = GetParam();
        processor->setBusesLayout ({ {}, { juce::AudioChannelSet::stereo() } });
        processor->setRateAndBufferSizeDetails (rate, 512);
        processor->prepareToPlay (rate, 512);
        // After the preparation, which stores the host's (here: no) notes again.
        processor->getSequenceStorage()->createTestSequence (false);

        // Until the voice sings the third note of the scale.
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] {
            const auto probe = render (0.1, 1.2);
            return probe.getRMSLevel (0, 0, probe.getNumSamples()) > 1e-4f;
        }, 30000));
        latency = processor->getLatencySamples();
        audio = render (8.5, 0.0);
    }

    void TearDown() override
    {
        if (processor != nullptr)
        {
            processor->releaseResources();
            processor->setPlayHead (nullptr);
        }
        processor.reset();
        LiravaTest::runPostedTasks();
        // Every block of every test, the voice's loading and adoption included.
        EXPECT_TRUE (blockCounts.isClean()) << blockCounts;
    }

    juce::AudioBuffer<float> render (double seconds, double from)
    {
        const auto rate = GetParam();
        const int total = (int) std::lround (seconds * rate);
        juce::AudioBuffer<float> out (2, total), block (2, 512);
        playHead.info.setIsPlaying (true);
        auto position = (juce::int64) std::lround (from * rate);
        juce::MidiBuffer midi;
        for (int start = 0; start < total; start += 512)
        {
            const int n = std::min (512, total - start);
            block.setSize (2, n, false, false, true);
            block.clear();
            playHead.info.setTimeInSamples (position);
            playHead.info.setTimeInSeconds ((double) position / rate);
            blockCounts += LiravaTest::countRealtimeViolations ([&] { processor->processBlock (block, midi); });
            midi.clear();
            for (int c = 0; c < 2; ++c)
                out.copyFrom (c, start, block, c, 0, n);
            position += n;
        }
        return out;
    }

    Session session;
    MovablePlayHead playHead;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    LiravaTest::RealtimeCounts blockCounts;
    int latency = 0;
    juce::AudioBuffer<float> audio;
};

TEST_P (DemoVoiceTestSequence, SingsTheScaleUpAndDownAtEveryNotesPitch)
{
    const auto rate = GetParam();
    const auto notes = Zel::lrva::makeDeveloperTestSequence (false).notes;
    ASSERT_GE (notes.size(), 17u);
    // The first note opens the part (the engine's leading rest takes its place); the next 16 are
    // the rest of the first run up and the run down.
    for (size_t k = 1; k < 17; ++k)
    {
        const auto& n = notes[k];
        SCOPED_TRACE (juce::String (n.phonemes[0]) + n.phonemes[1] + " at " + juce::String (n.beginTime));
        // Between the fall or rise from the note before (which overshoots, then settles) and the
        // glide into the next: the median of 40 ms estimates, so the vibrato's swing cancels.
        const int from = (int) std::lround ((n.beginTime + 0.15) * rate) + latency;
        const int to = (int) std::lround ((n.endTime - 0.08) * rate) + latency;
        std::vector<double> cents;
        const int window = (int) (0.04 * rate);
        for (int start = from; start + window <= to; start += (int) (0.01 * rate))
            cents.push_back (PitchEstimate::centsOff (
                PitchEstimate::fundamental ({ audio.getReadPointer (0) + start, audio.getReadPointer (0) + start + window }, rate), n.pitch));
        ASSERT_FALSE (cents.empty());
        std::nth_element (cents.begin(), cents.begin() + (long) cents.size() / 2, cents.end());
        EXPECT_GT (PitchEstimate::rms ({ audio.getReadPointer (0) + from, audio.getReadPointer (0) + to }), 0.005) << "the note is audible";
        EXPECT_NEAR (cents[cents.size() / 2], 0.0, 20.0);
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, DemoVoiceTestSequence, ::testing::Values (44100.0, 48000.0),
                          [] (const auto& test) { return std::to_string ((int) test.param) + "Hz"; });
} // namespace
