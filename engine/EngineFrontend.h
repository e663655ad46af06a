#pragma once
#include "engine/SynthRTEngine.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <map>
#include "engine/MidiControlMap.h"
#include "engine/IEngineFrontendHost.h"
#include "engine/RealtimeChoiceBinding.h"

namespace Zel::lrva
{

/** The processor's side of the engine: parameter values by engine identifier, the synthesis gate,
    latency reports and the footer notifications. */
class EngineFrontend : public SynthRTEngine::ISynthRTFrontend
{
public:
    explicit EngineFrontend (IEngineFrontendHost& processor);
    ~EngineFrontend() override;

    /** Maps an engine identifier to a plug-in parameter (find-or-insert); the parameter is looked up
        in the public state first, then in the private one. */
    void mapParameter (const juce::Identifier& engineId, const juce::Identifier& pluginId);

    /** The plug-in parameter of an engine identifier; throws std::out_of_range for one outside the map. */
    juce::String getMappedParameterId (const juce::Identifier& engineId) const;
    size_t getNumMappedParameters() const noexcept { return identifierMap.size(); }

    bool isSynthesisAllowed() const override;
    bool isRenderResourceSwapAllowed() const override { return renderResourceSwapAllowed.load(); }
    bool isParameterAvailable (const juce::Identifier& engineId) const override;
    float getParameterValue (const juce::Identifier& engineId, float fallback) const override;
    ParameterHandle resolveParameter (const juce::Identifier& engineId) const override;
    float parameterValue (ParameterHandle handle, float fallback) const noexcept override;
    /** The live value of the mapped parameter (public state first), or null. */
    std::atomic<float>* getRawParameterValue (const juce::Identifier& engineId) const;
    /** Outside the audio block the host is told at once; from inside it the value waits for the
        frontend's message-thread timer, since telling the host takes the processor's listener lock. */
    void setLatencySamples (int samples) override;
    /** Message thread: hands a latency waiting from the audio thread to the host now; true when one waited. */
    bool deliverPendingLatency();
    void notifyLatencyUpdated (float) override {}
    void notifyRenderResourceForAudioThreadIsChanged() override {}
    void notifyRenderResourceForMessageThreadIsChanged() override;
    void notifyRenderResourceRequestWillGenerateData() override;
    void suspendProcessing (bool shouldSuspend) override;

    /** Set by the audio block: true while the host is not recording. */
    std::atomic<bool> renderResourceSwapAllowed { true };

    /** Once, from the processor's constructor after the map is filled: the singing-style choice,
        one entry per "SingingStyle" value and bound to that parameter, so that a change of the
        parameter (automation, restored state, the style menu) selects that style of the chosen
        voicebank. A change made on the audio thread is applied by the frontend's timer. No widget
        is made: the constructor may run on any thread of the host's. */
    void setupParameterAttachments();

    /** Message thread: the style of the chosen voicebank for a style index (its last style when the
        index has none) becomes the chosen singer style. While the voicebank is not known yet (no
        voicebank chosen, or the scan still running) the index waits, and the engine's timer chooses
        it once the voicebank is known; a newer index replaces it. */
    void selectStyleIndex (int index);

    /** Message thread, from the engine's timer: chooses the index that waits for its voicebank, if
        the voicebank is known now. */
    void selectWaitingStyle();

    /** The singing-style choice; null when the parameter is missing. */
    RealtimeChoiceBinding* getStyleChoice() const noexcept { return styleChoice.get(); }

private:
    /** Everything a value read needs, found once when the parameter is mapped. */
    struct Mapping
    {
        juce::String pluginId;
        std::atomic<float>* rawValue = nullptr;
        juce::RangedAudioParameter* parameter = nullptr;
        const MidiControlState* control = nullptr; ///< the controller entry of the id, else the dummy one
        bool isPublic = false;
        bool deliversHz = false; ///< FineTune cents go to the engine as the frequency of A4
    };

    /** Room for every engine parameter: mapping never reallocates what a handle points into. */
    static constexpr size_t maximumMappings = 64;

    void postFooterUpdate (bool generating, bool ready);
    /** The latency and the style the audio thread stored, on the engine's timer. */
    bool pollWithEngineTimer() override;

    std::atomic<int> pendingLatency { -1 };
    const MidiControlState* dummyControl = nullptr;

    IEngineFrontendHost& processor;
    std::map<juce::String, int> identifierMap; ///< engine id -> index into mappings
    std::vector<Mapping> mappings;

    std::unique_ptr<RealtimeChoiceBinding> styleChoice;
    int pendingStyleIndex = -1; ///< message thread: an index chosen before its voicebank was known

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineFrontend)
};

} // namespace Zel::lrva
