// JUCE's plug-in message thread inside the built .vst3 while no editor gives the plug-in the host's
// run loop: it waits for work instead of polling, so what it must still do is checked here. The
// voice's latency reaches the host through both kinds of work it serves, the engine's timer and the
// restart the client posts, and the thread ends with the plug-in's last object. (How often it
// wakes is a figure for bench/app/host-idle.sh, not a test.)
#include <gtest/gtest.h>

#include "tests/app/DemoVoiceHostSupport.h"
#include "tests/app/SettingsTestSupport.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include "tests/app/ComponentHandlerStub.h"

#include <atomic>
#include <dlfcn.h>
#include <set>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

/** The threads this process has now. */
std::set<long> threadIds()
{
    std::set<long> ids;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        ids.insert (entry.getFile().getFileName().getLargeIntValue());
    return ids;
}

/** The names of the threads that are not among `earlier`, for a failure's message. */
std::string threadNames (const std::set<long>& earlier)
{
    std::string names;
    for (const auto id : threadIds())
        if (earlier.count (id) == 0)
            names += " " + juce::File ("/proc/self/task/" + juce::String (id) + "/comm").loadFileAsString().trim().toStdString();
    return names;
}

constexpr const char* unloadRole = "plugin-module-unload";

/** Whether this process still has the thread. */
bool threadExists (long tid)
{
    return juce::File ("/proc/self/task/" + juce::String (tid)).isDirectory();
}

/** The host's component handler: the thread of the first latency restart. */
class FirstRestart final : public LiravaTest::ComponentHandlerStub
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

// Helper role for the test below; run only as a second process of this binary, where nothing has
// loaded the module yet and nothing else keeps it loaded.
TEST (PluginMessageThreadChild, LoadsMakesReleasesAndUnloadsTheModule)
{
    if (Zel::lrva::testing::childRole() != unloadRole)
        GTEST_SKIP() << "runs only as the helper process of a module unload test";

    const auto before = threadIds();
    const auto library = juce::File (LIRAVA_VST3_BUNDLE).getChildFile ("Contents/x86_64-linux/Lirava Beta.so");
    void* module = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE (module, nullptr) << ::dlerror();
    using Entry = bool (*) (void*);
    using Exit = bool (*)();
    using GetFactory = Steinberg::IPluginFactory* (PLUGIN_API*) ();
    auto entry = reinterpret_cast<Entry> (::dlsym (module, "ModuleEntry"));
    auto exit = reinterpret_cast<Exit> (::dlsym (module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactory> (::dlsym (module, "GetPluginFactory"));
    ASSERT_TRUE (entry != nullptr && exit != nullptr && getFactory != nullptr);
    ASSERT_TRUE (entry (module));

    auto* factory = getFactory();
    ASSERT_NE (factory, nullptr);
    Steinberg::PClassInfo info {};
    Steinberg::FUnknown* component = nullptr;
    for (Steinberg::int32 i = 0; i < factory->countClasses() && component == nullptr; ++i)
        if (factory->getClassInfo (i, &info) == Steinberg::kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
            factory->createInstance (info.cid, Steinberg::Vst::IComponent::iid, (void**) &component);
    ASSERT_NE (component, nullptr);
    EXPECT_GT (threadIds().size(), before.size()) << "the plug-in's threads, its message thread among them";

    component->release();
    factory->release();
    EXPECT_TRUE (exit());
    EXPECT_EQ (::dlclose (module), 0);

    // Every thread the module started is gone; the limit only bounds a fault.
    EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return threadIds() == before; }, 10000))
        << (int) (threadIds().size() - before.size()) << " of the module's threads left:" << threadNames (before);
}

TEST_F (PluginMessageThread, EndsWhenTheModuleUnloads)
{
    juce::ChildProcess child;
    ASSERT_TRUE (Zel::lrva::testing::startChild (child, "PluginMessageThreadChild.*", unloadRole));
    // A thread that cannot be stopped would hold the unload for ever: a minute bounds that fault.
    const auto finished = child.waitForProcessToFinish (60000);
    if (! finished)
        child.kill();
    const auto output = child.readAllProcessOutput();
    ASSERT_TRUE (finished) << "the module did not unload:\n" << output;
    EXPECT_EQ (child.getExitCode(), 0u) << output;
    EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test")) << output;
}
