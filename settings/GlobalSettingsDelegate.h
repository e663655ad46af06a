#pragma once
#include "settings/FileChangeMonitor.h"
#include <juce_data_structures/juce_data_structures.h>
#include <atomic>

namespace Zel::lrva
{

/** Watches "global.dat" and evaluates the consent state from it.

    This first version creates and watches the file and keeps the two consent
    flags; until the consent files are read, nothing counts as accepted.
*/
class GlobalSettingsDelegate : public FileChangeMonitor,
                               public juce::ChangeBroadcaster
{
public:
    explicit GlobalSettingsDelegate (juce::ValueTree editorState);
    ~GlobalSettingsDelegate() override;

    /** Read by the audio block every block. */
    bool areDocumentsAccepted() const noexcept { return documentsAccepted.load(); }
    bool isUsageAnalyticsAccepted() const noexcept { return usageAnalyticsAccepted.load(); }

    /** Re-reads the consent state and sends a change message. */
    void updateConsentState();

protected:
    void fileChanged (const Entry& entry) override;

private:
    juce::ValueTree editorState;
    std::atomic<bool> documentsAccepted { false };
    std::atomic<bool> usageAnalyticsAccepted { false };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingsDelegate)
};

} // namespace Zel::lrva
