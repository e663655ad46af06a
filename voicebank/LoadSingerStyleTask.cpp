#include "voicebank/LoadSingerStyleTask.h"

#include "voicebank/LoadingProcessor.h"
#include "voicebank/VoiceBankFolder.h"

namespace Zel::VoiceBank
{
SingerStyleLoadJob::SingerStyleLoadJob (LoadingProcessor& owner, SingerStyleKey keyToLoad)
    : processor (owner), key (std::move (keyToLoad))
{
}

void SingerStyleLoadJob::run (const Reporter& reporter)
{
    ensureFolderExists (getVoiceBankRootFolder (vendorFolderName, productFolderName));

    if (reporter.shouldExit())
        return;

    reporter.setStatusMessage (title);
    reporter.setProgress (0.0);

    VoiceBankInfo info;
    SingerStyleInfo style;

    // Unlike a load without the window, two empty guids find nothing here and do not unload.
    if (! processor.findSingerStyle (key, info, style))
    {
        notFound = true;
        return;
    }

    // A delegater call already running is not interrupted by a cancel; only the final progress is skipped.
    for (auto* delegater : processor.getDelegaters())
        delegater->loadSingerStyle (info, style);

    if (! reporter.shouldExit())
        reporter.setProgress (1.0);
}

void SingerStyleLoadJob::complete (bool userPressedCancel)
{
    // A scan that ended first may have taken the completion already; then there is nothing to say.
    if (auto completion = processor.takeCompletion())
    {
        if (userPressedCancel)
            completion (true, false);
        else
            completion (false, notFound.load());
    }
}

//==============================================================================
LoadSingerStyleTask::LoadSingerStyleTask (LoadingProcessor& owner, SingerStyleKey key)
    : juce::Thread (SingerStyleLoadJob::title), job (owner, std::move (key))
{
}

LoadSingerStyleTask::~LoadSingerStyleTask()
{
    // Never killed: the delegater calls hold the loading client's and the engine's locks.
    signalThreadShouldExit();
    waitForThreadToExit (-1);
    cancelPendingUpdate();
}

void LoadSingerStyleTask::run()
{
    SingerStyleLoadJob::Reporter reporter;
    reporter.shouldExit = [this] { return threadShouldExit(); };
    reporter.setProgress = [this] (double value) { progress = value; };
    reporter.setStatusMessage = [this] (const juce::String& text)
    {
        const juce::ScopedLock sl (statusLock);
        statusMessage = text;
    };

    job.run (reporter);
    triggerAsyncUpdate();
}

void LoadSingerStyleTask::cancel()
{
    if (! isThreadRunning())
        return;

    cancelled = true;
    signalThreadShouldExit();
}

juce::String LoadSingerStyleTask::getStatusMessage() const
{
    const juce::ScopedLock sl (statusLock);
    return statusMessage;
}

void LoadSingerStyleTask::handleAsyncUpdate()
{
    // The thread has triggered this as its last act; wait for it to be gone before reporting.
    waitForThreadToExit (-1);
    job.complete (cancelled);
}
} // namespace Zel::VoiceBank
