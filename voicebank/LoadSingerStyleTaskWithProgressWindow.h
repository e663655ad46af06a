#pragma once
#include "voicebank/LoadSingerStyleTask.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::VoiceBank
{
/** The windowed load of the loading tool: "Loading Singer Style..." with a progress bar and a
    Cancel button while the job runs on the window's thread. */
class LoadSingerStyleTaskWithProgressWindow final : public juce::ThreadWithProgressWindow
{
public:
    LoadSingerStyleTaskWithProgressWindow (LoadingProcessor& owner, SingerStyleKey key);
    ~LoadSingerStyleTaskWithProgressWindow() override;

    void run() override;
    void threadComplete (bool userPressedCancel) override;

    const SingerStyleLoadJob& getJob() const noexcept { return job; }

private:
    SingerStyleLoadJob job;

    JUCE_DECLARE_NON_COPYABLE (LoadSingerStyleTaskWithProgressWindow)
};
} // namespace Zel::VoiceBank
