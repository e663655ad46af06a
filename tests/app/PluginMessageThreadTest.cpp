// JUCE's plug-in message thread inside the built .vst3 while no editor gives the plug-in the host's
// run loop: it waits for work instead of polling, so what it must still do is checked here. The
// voice's latency reaches the host through both kinds of work it serves, the engine's timer and the
// restart the client posts, and the thread ends with the plug-in's last object. (How often it
// wakes is a figure for bench/app/host-idle.sh, not a test.)
#include <gtest/gtest.h>

#include "tests/app/DemoVoiceHostSupport.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

#include <atomic>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

/** Whether this process still has the thread. */
bool threadExists (long tid)
{
    return juce::File ("/proc/self/task/" + juce::String (tid)).isDirectory();
}

/** The host's component handler: the thread of the first latency restart. */
class FirstRestart final : public Steinberg::Vst::IComponentHandler
{
public:
    std::atomic<long> thread { 0 };

    Steinberg::tresult PLUGIN_API restartComponent (Steinberg::int32 flags) override
    {
        long none = 0;
        if ((flags & Steinberg::Vst::kLatencyChanged) != 0)
            thread.compare_exchange_strong (none, (long) ::syscall (SYS_gettid));
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API beginEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API performEdit (Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override { return Steinberg::kResultOk; }
    Steinberg::tresult PLUGIN_API endEdit (Steinberg::Vst::ParamID) override { return Steinberg::kResultOk; }

    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Vst::IComponentHandler::iid)
            || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
        {
            *obj = this;
            addRef();
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    // Lives on the test's stack, longer than the plug-in holds it.
    Steinberg::uint32 PLUGIN_API addRef() override { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

struct PluginMessageThread : SessionTest
{
};
} // namespace

TEST_F (PluginMessageThread, ServesTimersAndPostedWorkAndEndsWithTheLastInstance)
{
    // (JUCE names it "JUCE Plugin Message Thread", longer than the kernel keeps, so it goes by the
    // process's name: it is found here as the thread the restart comes from.)
    auto host = std::make_unique<Vst3TestHost>();
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (*host, rate));

    FirstRestart handler;
    auto* controller = static_cast<Steinberg::Vst::IEditController*> (host->getEditController());
    ASSERT_NE (controller, nullptr);
    ASSERT_EQ (controller->setComponentHandler (&handler), Steinberg::kResultOk);

    // The voice's figure is published by the engine's timer on that thread, and the client's
    // restart for it is a message posted to that thread. The limits only bound a fault.
    ASSERT_GT (waitUntilSinging (*host), 0) << "the demo voice sings the part";
    ASSERT_TRUE (Vst3TestHost::waitUntil ([&] { return handler.thread.load() != 0; }, 30000))
        << "no latency restart came";
    const auto messageThread = handler.thread.load();
    EXPECT_NE (messageThread, (long) ::syscall (SYS_gettid)) << "the plug-in's own thread, not the host's";

    // Work posted later is served too: a second rate's figure, announced the same way.
    handler.thread = 0;
    host->getInstance()->releaseResources();
    host->getInstance()->prepareToPlay (44100.0, 512);
    host->getInstance()->releaseResources();
    host->getInstance()->prepareToPlay (rate, 512);
    ASSERT_TRUE (Vst3TestHost::waitUntil ([&] { return handler.thread.load() != 0; }, 30000))
        << "no restart for the new rates";
    EXPECT_EQ (handler.thread.load(), messageThread);

    controller->setComponentHandler (nullptr);
    host.reset();
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return ! threadExists (messageThread); }, 30000))
        << "the thread outlived the plug-in's last instance";
}
