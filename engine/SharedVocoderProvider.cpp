/*
 * Creates one process-wide holder of the shared vocoder on first request and hands out its handle.
 * Creation and deleteInstance share a lock, while later lookups read only the atomic pointer. A
 * failed load still leaves an instance, whose handle is null, so the file is not tried again until
 * that instance is gone.
 */
#include "engine/SharedVocoderProvider.h"

#include <vector>

#include "engine/resources/ModelDataFiles.h"
#include "voicebank/VoiceBankFolder.h"

std::atomic<HNVModelProvider*> HNVModelProvider::instance { nullptr };
bool HNVModelProvider::constructing = false;

namespace
{
juce::CriticalSection& creationLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

HNVModelProvider* HNVModelProvider::getInstance()
{
    return getInstance (Zel::SynthRT::Resource::getSynthesisCore());
}

HNVModelProvider* HNVModelProvider::getInstance (const Zel::SynthRT::Resource::ICoreModelCalls& core)
{
    // Once an instance exists the core argument is ignored: the first caller's core is kept by
    // reference and must outlive the instance.
    if (auto* existing = instance.load())
        return existing;

    const juce::ScopedLock sl (creationLock());
    // Another thread may have finished creating it while this one waited for the lock.
    if (auto* existing = instance.load())
        return existing;
    // The lock is re-entrant, so only the constructing thread itself can arrive here with the flag
    // set.
    if (constructing)
        return nullptr;

    constructing = true;
    auto* made = new HNVModelProvider (core);
    instance.store (made);
    constructing = false;
    return made;
}

void HNVModelProvider::deleteInstance()
{
    const juce::ScopedLock sl (creationLock());
    delete instance.load();
}

juce::File HNVModelProvider::getSharedVocoderFile()
{
    return Zel::VoiceBank::getVoiceBankRootFolder ("Tessaly", "LiravaBeta").getChildFile ("model").getChildFile (fileName);
}

HNVModelProvider::HNVModelProvider (const Zel::SynthRT::Resource::ICoreModelCalls& c)
    : core (c)
{
    Tvk::VocoderHandle* vocoder = nullptr;
    try
    {
        const auto file = getSharedVocoderFile();
        if (file.existsAsFile())
        {
            std::vector<std::uint8_t> bytes;
            Zel::SynthRT::Resource::readWholeFile (bytes, file.getFullPathName().toRawUTF8());
            vocoder = core.createVocoder (bytes.data(), (std::int32_t) bytes.size());
        }
    }
    catch (const std::exception&)
    {
        vocoder = nullptr;
    }
    vocoders[0] = vocoder;
}

HNVModelProvider::~HNVModelProvider()
{
    for (auto& [slot, handle] : vocoders)
    {
        // Goes back to the core that created the handle.
        core.destroyVocoder (handle);
        handle = nullptr;
    }
    vocoders.clear();

    auto* self = this;
    // Clears the pointer only if it still names this object, so a later getInstance can build a
    // new one.
    instance.compare_exchange_strong (self, nullptr);
}

Tvk::VocoderHandle* HNVModelProvider::getVocoder() const noexcept
{
    const auto found = vocoders.find (0);
    return found != vocoders.end() ? found->second : nullptr;
}
