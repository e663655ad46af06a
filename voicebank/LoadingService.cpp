#include "voicebank/LoadingService.h"

namespace Zel::VoiceBank
{

LoadingService::LoadingService()
{
    selection.setProperty (vdefGuid, juce::String(), nullptr);
    selection.setProperty (singerStyleGuid, juce::String(), nullptr);
}

LoadingService::~LoadingService() = default;

void LoadingService::startScanVoiceBank()
{
    // Without a scanner there is nothing to find yet; the request is still recorded for the clients.
    ++scansRequested;
    for (auto* client : clients)
        client->onScanStarted();
}

void LoadingService::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto text = juce::String::createStringFromData (data, sizeInBytes);
    const auto xml = juce::parseXML (text);
    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.isValid())
        return;

    const LoadedSingerStyle wanted { tree.getProperty (vdefGuid).toString(), tree.getProperty (singerStyleGuid).toString() };

    if (scanFinished)
    {
        selectSingerStyle (wanted.voicebankGuid, wanted.singerStyleGuid);
        return;
    }

    const juce::SpinLock::ScopedTryLockType tryLock (parkedLock);
    if (tryLock.isLocked())
    {
        parked = wanted;
        hasParked = true;
    }
}

void LoadingService::selectSingerStyle (const juce::String& voicebankGuid, const juce::String& styleGuid)
{
    // The scan results that would resolve the guids arrive with the scanner; until then nothing loads.
    ++selectionRequests;
    lastSelectionRequest = { voicebankGuid, styleGuid };
}

LoadedSingerStyle LoadingService::getParkedSelection() const
{
    const juce::SpinLock::ScopedLockType lock (parkedLock);
    return hasParked ? parked : LoadedSingerStyle {};
}

} // namespace Zel::VoiceBank
