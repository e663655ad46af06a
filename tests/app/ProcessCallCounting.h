#pragma once
// What the built plug-in's process calls do on the audio thread. The test host makes each
// IAudioProcessor::process call itself and marks exactly that call: everything inside it counts,
// the plug-in's code, JUCE's VST3 wrapper and the libraries either calls, and the host's own work
// around the call does not.
//
// JUCE 7's VST3 wrapper takes locks inside the call that no code of ours can avoid, so they are
// exceptions, each named, found by its address and reported:
//  - the processor's callback lock, once in every call that processes audio
//    (juce_VST3_Wrapper.cpp, processAudio: a ScopedLock on getCallbackLock());
//  - for each parameter a host automates, the parameter's listener lock and the listener-list lock
//    of its AudioProcessorValueTreeState adapter (only the first for the wrapper's own bypass
//    parameter), once per change that moves its value
//    (processParameterChanges -> setValueNotifyingHost -> sendValueChangedMessageToListeners).
// Each is learnt from one call that takes it and nothing else, so a lock of our own cannot hide
// among them: a learning call that locks anything more fails.
#include <gtest/gtest.h>

#include <deque>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/testhost/Vst3TestHost.h"
#include "tools/testsupport/RealtimeGuard.h"

namespace LiravaTest
{
class ProcessCallCounter
{
public:
    explicit ProcessCallCounter (Lirava::TestHost::Vst3TestHost& h) : host (h)
    {
        host.setBlockWrapper ([this] (const std::function<void()>& call) { counted (call); });
    }

    ~ProcessCallCounter() { host.setBlockWrapper ({}); }

    /** The wrapper's callback lock, from one plain stopped block: the only lock it may take. */
    ::testing::AssertionResult learnWrapperLock()
    {
        auto* caller = host.getProcessCaller();
        if (caller == nullptr)
            return ::testing::AssertionFailure() << "the test host has no process call";
        caller->beginBlock (std::min (64, caller->getMaxBlockSize()));
        caller->setTransport ({});
        const auto seen = learn (*caller);
        if (seen.counts.violations() != 1 || seen.locks.size != 1 || seen.locks.entries[0].count != 1)
            return ::testing::AssertionFailure() << "a plain block takes the wrapper's callback lock once and does nothing else; it did "
                                                 << seen.counts;
        wrapperLock = seen.locks.entries[0].object;
        exceptions.push_back (std::make_unique<ScopedLockException> (wrapperLock, "JUCE VST3 wrapper: callback lock"));
        report ("JUCE VST3 wrapper: the processor's callback lock", wrapperLock);
        return ::testing::AssertionSuccess();
    }

    /** The listener locks JUCE takes when a host moves parameter id to value inside a call: two for
        a parameter of an AudioProcessorValueTreeState, one for the wrapper's own bypass parameter. */
    ::testing::AssertionResult learnParameterLocks (Steinberg::Vst::ParamID id, const std::string& name, double value,
                                                    size_t expectedLocks = 2)
    {
        auto* caller = host.getProcessCaller();
        if (caller == nullptr || wrapperLock == nullptr)
            return ::testing::AssertionFailure() << "learn the wrapper's lock first";
        caller->beginBlock (std::min (64, caller->getMaxBlockSize()));
        caller->setTransport ({});
        caller->addParameterChange (id, 0, value);
        const auto seen = learn (*caller);
        std::vector<const void*> found;
        for (int i = 0; i < seen.locks.size; ++i)
            if (seen.locks.entries[i].object != wrapperLock)
            {
                if (seen.locks.entries[i].count != 1)
                    return ::testing::AssertionFailure() << name << ": a lock taken " << seen.locks.entries[i].count << " times; "
                                                         << seen.counts;
                found.push_back (seen.locks.entries[i].object);
            }
        if (seen.counts.violations() != found.size() || found.size() != expectedLocks || seen.counts.exceptedLocks != 1)
            return ::testing::AssertionFailure() << "moving " << name << " takes the wrapper's lock and the parameter's "
                                                 << expectedLocks << " listener locks, nothing else; it did " << seen.counts;
        for (const auto* lock : found)
        {
            names.push_back ("JUCE parameter listener lock of \"" + name + "\"");
            exceptions.push_back (std::make_unique<ScopedLockException> (lock, names.back().c_str()));
            if (! exceptions.back()->isActive())
                return ::testing::AssertionFailure() << names.back() << ": the table of lock exceptions is full";
            report (names.back(), lock);
        }
        return ::testing::AssertionSuccess();
    }

    /** What the counted calls did since the last reset. */
    struct Totals
    {
        RealtimeCounts counts;
        std::uint64_t calls = 0;
        /** Calls that took the wrapper's lock other than exactly once. */
        std::uint64_t callsWithWrapperLockNotOnce = 0;
        std::uint64_t wrapperLocks = 0;
    };

    const Totals& totals() const noexcept { return sum; }
    void reset() { sum = {}; }

    /** Prints, as the test's output, how often each exception was used. */
    void reportUse (const std::string& stretch) const
    {
        std::cout << "[ exception ] " << stretch << ": " << sum.calls << " process calls, the wrapper's callback lock "
                  << sum.wrapperLocks << " times, parameter listener locks "
                  << (sum.counts.exceptedLocks - sum.wrapperLocks) << " times, nothing else excepted\n";
    }

private:
    struct Seen
    {
        RealtimeCounts counts;
        LockTally locks;
    };

    Seen learn (Lirava::TestHost::Vst3ProcessCaller& caller)
    {
        Seen seen;
        caller.process ([&] (const std::function<void()>& call) {
            ScopedAudioThreadMark mark;
            call();
            seen.counts = mark.counts();
            seen.locks = mark.locks();
        });
        return seen;
    }

    void counted (const std::function<void()>& call)
    {
        RealtimeCounts counts;
        LockTally locks;
        {
            ScopedAudioThreadMark mark;
            call();
            counts = mark.counts();
            locks = mark.locks();
        }
        sum.counts += counts;
        ++sum.calls;
        const auto* wrapper = locks.find (wrapperLock);
        const auto wrapperCount = wrapper != nullptr ? wrapper->count : 0;
        sum.wrapperLocks += wrapperCount;
        if (wrapperLock != nullptr && wrapperCount != 1)
            ++sum.callsWithWrapperLockNotOnce;
    }

    static void report (const std::string& what, const void* lock)
    {
        std::cout << "[ exception ] " << what << " at " << lock << "\n";
    }

    Lirava::TestHost::Vst3TestHost& host;
    const void* wrapperLock = nullptr;
    std::deque<std::string> names; ///< stable addresses: the exceptions hold their texts
    std::vector<std::unique_ptr<ScopedLockException>> exceptions;
    Totals sum;
};
} // namespace LiravaTest
