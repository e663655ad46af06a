#pragma once
#include "voicebank/SingerStyleKey.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace Zel::VoiceBank
{
class LoadingProcessor;

/** One windowed singer-style load, apart from whatever shows its progress: the thread body looks
    the pair up in the catalogue and hands it to every delegater; the end reports to the
    processor's completion slot. */
class SingerStyleLoadJob
{
public:
    /** Status and progress go to the window; shouldExit is the thread's exit flag. */
    struct Reporter
    {
        std::function<bool()> shouldExit;
        std::function<void (double)> setProgress;
        std::function<void (const juce::String&)> setStatusMessage;
    };

    static constexpr const char* title = "Loading Singer Style...";

    SingerStyleLoadJob (LoadingProcessor& owner, SingerStyleKey key);

    /** The load thread's body. */
    void run (const Reporter& reporter);

    /** Message thread, once the thread has ended: the completion, if one is still stored, hears
        (true, false) after a cancel, (false, true) when the pair was not found, else (false, false). */
    void complete (bool userPressedCancel);

    bool isNotFound() const noexcept { return notFound; }
    const SingerStyleKey& getKey() const noexcept { return key; }

private:
    LoadingProcessor& processor;
    std::atomic<bool> notFound { false };
    const SingerStyleKey key;

    JUCE_DECLARE_NON_COPYABLE (SingerStyleLoadJob)
};

/** The windowed load without a window: the same job on a thread of its own, its end reported on
    the message thread. cancel() stands for the window's Cancel button. */
class LoadSingerStyleTask final : public juce::Thread,
                                  private juce::AsyncUpdater
{
public:
    LoadSingerStyleTask (LoadingProcessor& owner, SingerStyleKey key);
    ~LoadSingerStyleTask() override;

    void run() override;

    /** Asks a running load to stop; its completion then reports the cancel. */
    void cancel();

    double getProgress() const noexcept { return progress; }
    juce::String getStatusMessage() const;
    const SingerStyleLoadJob& getJob() const noexcept { return job; }

private:
    void handleAsyncUpdate() override;

    SingerStyleLoadJob job;
    std::atomic<bool> cancelled { false };
    std::atomic<double> progress { 0.0 };
    juce::CriticalSection statusLock;
    juce::String statusMessage;

    JUCE_DECLARE_NON_COPYABLE (LoadSingerStyleTask)
};
} // namespace Zel::VoiceBank
