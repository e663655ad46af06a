// How the built plug-in tells a host its latency, through JUCE 7.0.5's VST3 client:
// - prepareToPlay reports the figure of the voice it holds at the new rate at once, on the host's
//   thread: the host reads it as soon as activation returns (913, 994 and 1988 samples at 44.1, 48
//   and 96 kHz for the demo voice).
// - A later change (a voice adopted on the audio thread) is set from the plug-in's message thread,
//   and the client turns every change into restartComponent (kLatencyChanged) on that thread. On
//   Linux that is the host's own thread once the host has given the plug-in its run loop (an open
//   editor): then every restart arrives where the host wants it. Before that it is the client's
//   own message thread, and JUCE's hosting passes the restart over to its own thread.
#include <gtest/gtest.h>

#include "tests/app/ScreenTestSupport.h"

#include "tests/app/DemoVoiceHostSupport.h"

#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include "tests/app/ComponentHandlerStub.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

/** The host's side of the component handler, keeping every restart and the thread it came on. */
class RecordingHandler final : public LiravaTest::ComponentHandlerStub
{
public:
    struct Restart
    {
        Steinberg::int32 flags;
        std::thread::id thread;
    };

    std::vector<Restart> latencyRestarts() const
    {
        const std::lock_guard<std::mutex> lock (mutex);
        std::vector<Restart> result;
        for (const auto& r : restarts)
            if ((r.flags & Steinberg::Vst::kLatencyChanged) != 0)
                result.push_back (r);
        return result;
    }

    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        const std::lock_guard<std::mutex> lock (mutex);
        restarts.push_back ({ flags, std::this_thread::get_id() });
        return Steinberg::kResultOk;
    }


private:
    mutable std::mutex mutex;
    std::vector<Restart> restarts;
};

/** The plug-in's own figure, as a VST3 host asks for it after activation. */
int componentLatency (Vst3TestHost& host)
{
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    if (host.getComponent()->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) != Steinberg::kResultOk)
        return -1;
    const auto latency = (int) processor->getLatencySamples();
    processor->release();
    return latency;
}

struct LatencyReport : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE (buildReadsDemoDefinitions());
        ASSERT_TRUE (session.accepted);
        ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, 48000.0));

        // A controller of its own tells this handler of every restart the plug-in asks for.
        auto* controller = static_cast<Steinberg::Vst::IEditController*> (host.getEditController());
        ASSERT_NE (controller, nullptr);
        ASSERT_EQ (controller->setComponentHandler (&handler), Steinberg::kResultOk);
    }

    void TearDown() override
    {
        if (auto* controller = static_cast<Steinberg::Vst::IEditController*> (host.getEditController()))
            controller->setComponentHandler (nullptr);
    }

    Session session;
    Vst3TestHost host;
    RecordingHandler handler;
    const std::thread::id hostThread = std::this_thread::get_id();
};

struct RateCase
{
    double rate;
    int latency;
};
constexpr RateCase rates[] = { { 44100.0, 913 }, { 96000.0, 1988 }, { 48000.0, 994 } };
} // namespace

TEST_F (LatencyReport, PreparationReportsTheHeldVoicesFigureAtOnce)
{
    ASSERT_EQ (waitUntilSinging (host), 994);

    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.rate);
        host.getInstance()->releaseResources();
        host.getInstance()->prepareToPlay (c.rate, 512);
        EXPECT_EQ (componentLatency (host), c.latency) << "read right after activation, before any message is handled";
    }
}

TEST_F (LatencyReport, WithoutTheHostsRunLoopRestartsComeFromTheClientsOwnThread)
{
    // What JUCE 7.0.5's client does on Linux while no editor has given it the host's run loop: the
    // restart comes from its own message thread (one thread, neither the host's nor the audio
    // thread, which in this host is the host's). JUCE's hosting passes it over to its own thread.
    ASSERT_EQ (waitUntilSinging (host), 994);
    ASSERT_TRUE (Vst3TestHost::waitUntil ([&] { return ! handler.latencyRestarts().empty(); }));

    const auto restarts = handler.latencyRestarts();
    for (const auto& r : restarts)
    {
        EXPECT_NE (r.thread, hostThread);
        EXPECT_EQ (r.thread, restarts.front().thread);
    }
}

TEST_F (LatencyReport, WithTheEditorOpenEveryRestartArrivesOnTheHostsThread)
{
    // The host's editor window gives the plug-in the host's run loop; from then on the plug-in's
    // message thread is the host's.
    const LiravaTest::ScopedScreenLock screen; // its window could lie under another test's pointer
    std::unique_ptr<juce::AudioProcessorEditor> editor (host.getInstance()->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->addToDesktop (0);
    editor->setVisible (true);
    Vst3TestHost::waitUntil ([] { return false; }, 200);

    ASSERT_EQ (waitUntilSinging (host), 994);
    ASSERT_FALSE (handler.latencyRestarts().empty()) << "the voice's latency was announced";

    for (const auto& c : rates)
    {
        SCOPED_TRACE (c.rate);
        const auto before = handler.latencyRestarts().size();
        host.getInstance()->releaseResources();
        host.getInstance()->prepareToPlay (c.rate, 512);
        EXPECT_EQ (componentLatency (host), c.latency);
        EXPECT_EQ (handler.latencyRestarts().size(), before + 1) << "announced within the preparation";
        EXPECT_EQ (host.getInstance()->getLatencySamples(), c.latency) << "the host knows it when preparation returns";
    }

    for (const auto& r : handler.latencyRestarts())
        EXPECT_EQ (r.thread, hostThread);

    editor.reset();
}
