#include <gtest/gtest.h>

#include "engine/EngineFrontend.h"
#include "engine/SynthRTEngine.h"
#include "plugin/PluginProcessor.h"
#include "tests/app/AppTestSupport.h"

#include <thread>

// A latency that changes inside the audio block is stored there and reaches the host later from
// the message thread, which has no timer of the frontend's own to hear it with.
TEST (EngineFrontendPoll, ALatencyStoredInsideTheAudioBlockReachesTheHostFromTheMessageThread)
{
    AudioPluginAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (48000.0, 256);
    processor.prepareToPlay (48000.0, 256);
    LiravaTest::runPostedTasks();

    for (const int latency : { processor.getLatencySamples() + 123, 0, 4096 })
    {
        SCOPED_TRACE (latency);
        ASSERT_NE (processor.getLatencySamples(), latency);
        std::thread audio ([&] {
            auto& engine = processor.getEngine();
            engine.audioThreadId.store (juce::Thread::getCurrentThreadId());
            processor.getEngineFrontend().setLatencySamples (latency);
            engine.audioThreadId.store (nullptr);
        });
        audio.join();
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return processor.getLatencySamples() == latency; }, 3000));
    }
    processor.releaseResources();
}
