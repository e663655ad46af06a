#include "settings/GlobalSettingsDelegate.h"
#include "settings/SettingsFiles.h"

namespace Zel::lrva
{

GlobalSettingsDelegate::GlobalSettingsDelegate (juce::ValueTree state)
    : FileChangeMonitor (10), editorState (std::move (state))
{
    const auto file = getGlobalSettingsFile();
    if (! file.exists())
        (void) file.create();

    watch (file);
    updateConsentState();
}

GlobalSettingsDelegate::~GlobalSettingsDelegate()
{
    stopTimer();
}

void GlobalSettingsDelegate::updateConsentState()
{
    // The consent records of "global.dat" are read by the settings work; until then nothing is accepted.
    documentsAccepted.store (false);
    usageAnalyticsAccepted.store (false);
    sendChangeMessage();
}

void GlobalSettingsDelegate::fileChanged (const Entry& entry)
{
    if (entry.file == getGlobalSettingsFile())
        updateConsentState();
}

} // namespace Zel::lrva
