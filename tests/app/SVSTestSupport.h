#pragma once
// Helpers shared by the tests of the singing-voice host extension.
#include "AppTestSupport.h"
#include "tools/testhost/HostContext.h"
#include "tools/testhost/HostPart.h"

#include <juce_events/juce_events.h>

#include <functional>

namespace LiravaTests
{

/** Runs the message loop until the predicate holds or the time is up. */
inline bool pumpUntil (const std::function<bool()>& predicate, int timeoutMs = 10000)
{
    return LiravaTest::runPostedTasksUntil (predicate, timeoutMs);
}

/** Runs the message loop for a while, to let posted messages arrive. */
inline void pumpFor (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

/** Counts the change messages of one broadcaster. */
struct ChangeCounter : juce::ChangeListener
{
    explicit ChangeCounter (juce::ChangeBroadcaster& b) : broadcaster (b) { broadcaster.addChangeListener (this); }
    ~ChangeCounter() override { broadcaster.removeChangeListener (this); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }

    juce::ChangeBroadcaster& broadcaster;
    int count = 0;
};

/** A host context of the test host with its shared state, released at the end. */
struct TestHostContext
{
    TestHostContext() : state (std::make_shared<Lirava::TestHost::HostState>()),
                        context (new Lirava::TestHost::HostContextObject (state)) {}
    ~TestHostContext() { context->release(); }

    void setNotes (std::vector<SVS::Note> notes)
    {
        const std::lock_guard<std::mutex> lock (state->lock);
        state->notes = std::move (notes);
    }

    template <typename Fn>
    void edit (Fn&& fn)
    {
        const std::lock_guard<std::mutex> lock (state->lock);
        fn (*state);
    }

    std::shared_ptr<Lirava::TestHost::HostState> state;
    Lirava::TestHost::HostContextObject* context;
};

inline SVS::Note hostNote (double begin, double end, double midiPitch, juce::StringArray phonemes = {})
{
    return Lirava::TestHost::HostPart::makeNote (begin, end, midiPitch, phonemes);
}

} // namespace LiravaTests
