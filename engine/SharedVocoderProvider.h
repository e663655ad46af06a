#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <map>

#include "engine/resources/CoreModelCalls.h"

/**
    Loads the vocoder shared by voicebanks without one of their own, once per
    process, and lends it to every model data built afterwards. Lives until
    JUCE deletes its shutdown objects; the file is not read again while it lives.
*/
class HNVModelProvider : private juce::DeletedAtShutdown
{
public:
    /** The shared vocoder file's name inside the voicebank root's "model" folder. */
    static constexpr const char* fileName = "3c42c3.vhnv";

    /**
        The instance, made on first use with the given core; null when called
        again from inside its own construction.
    */
    static HNVModelProvider* getInstance (const Zel::SynthRT::Resource::ICoreModelCalls& core);
    static HNVModelProvider* getInstance();

    /** The instance if one exists; never creates it. */
    static HNVModelProvider* getExistingInstance() noexcept { return instance.load(); }

    /** Destroys the instance now (tests; shutdown does it otherwise). */
    static void deleteInstance();

    /** The shared vocoder, or null when its file was missing or did not load. Not owned by the caller. */
    Tvk::VocoderHandle* getVocoder() const noexcept;

    /** Where the shared vocoder file is looked for. */
    static juce::File getSharedVocoderFile();

    ~HNVModelProvider() override;

private:
    explicit HNVModelProvider (const Zel::SynthRT::Resource::ICoreModelCalls& core);

    const Zel::SynthRT::Resource::ICoreModelCalls& core;
    std::map<std::int32_t, Tvk::VocoderHandle*> vocoders;

    static std::atomic<HNVModelProvider*> instance;
    static bool constructing;

    JUCE_DECLARE_NON_COPYABLE (HNVModelProvider)
};
