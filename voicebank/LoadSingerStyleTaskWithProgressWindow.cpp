#include "voicebank/LoadSingerStyleTaskWithProgressWindow.h"

namespace Zel::VoiceBank
{
// A cancelled load waits for the delegater calls to return (they hold the loading client's and
// the engine's locks), so the window's thread is never ended by force: no cancelling time-out.
LoadSingerStyleTaskWithProgressWindow::LoadSingerStyleTaskWithProgressWindow (LoadingProcessor& owner, SingerStyleKey key)
    : juce::ThreadWithProgressWindow (SingerStyleLoadJob::title, true, true, -1, {}, nullptr),
      job (owner, std::move (key))
{
}

LoadSingerStyleTaskWithProgressWindow::~LoadSingerStyleTaskWithProgressWindow()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

void LoadSingerStyleTaskWithProgressWindow::run()
{
    SingerStyleLoadJob::Reporter reporter;
    reporter.shouldExit = [this] { return threadShouldExit(); };
    reporter.setProgress = [this] (double value) { setProgress (value); };
    reporter.setStatusMessage = [this] (const juce::String& text) { setStatusMessage (text); };
    job.run (reporter);
}

void LoadSingerStyleTaskWithProgressWindow::threadComplete (bool userPressedCancel)
{
    job.complete (userPressedCancel);
}
} // namespace Zel::VoiceBank
