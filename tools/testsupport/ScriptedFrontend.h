#pragma once
// An engine frontend with no plug-in behind it: every engine parameter is a plain value found by
// handle (the identifier table's order), the gate is a flag. For engine-level tests and benchmarks.
#include <algorithm>
#include <array>
#include <atomic>

#include "engine/EngineParameterIds.h"
#include "engine/SynthRTEngine.h"

namespace LiravaTest
{
class ScriptedFrontend final : public Zel::SynthRTEngine::ISynthRTFrontend
{
public:
    using Parameter = Zel::EngineAudioPath::Parameter;

    /** Every knob at the plug-in's default, KeepVoicing on. */
    ScriptedFrontend()
    {
        const float defaults[] = { 50, 50, 50, 0, 1, 0, 0, 2, 0, 50, 0, 10, 0, 0, 440, 50, 0 };
        std::copy (std::begin (defaults), std::end (defaults), values.begin());
    }

    void set (Parameter p, float value) noexcept { values[(size_t) p] = value; }

    bool isSynthesisAllowed() const override { return allowed.load(); }
    bool isRenderResourceSwapAllowed() const override { return true; }
    bool isParameterAvailable (const juce::Identifier& id) const override { return resolveParameter (id).isValid(); }
    float getParameterValue (const juce::Identifier& id, float fallback) const override { return parameterValue (resolveParameter (id), fallback); }
    Zel::ParameterHandle resolveParameter (const juce::Identifier& id) const override
    {
        for (size_t i = 0; i < Zel::SynthRT::kEngineParameterIds.size(); ++i)
            if (*Zel::SynthRT::kEngineParameterIds[i] == id)
                return { (int) i };
        return {};
    }
    float parameterValue (Zel::ParameterHandle h, float fallback) const noexcept override
    {
        return h.isValid() && (size_t) h.index < values.size() ? values[(size_t) h.index] : fallback;
    }
    void setLatencySamples (int samples) override { latencySamples = samples; }
    void notifyLatencyUpdated (float) override {}
    void notifyRenderResourceForAudioThreadIsChanged() override {}
    void notifyRenderResourceForMessageThreadIsChanged() override {}
    void notifyRenderResourceRequestWillGenerateData() override {}
    void suspendProcessing (bool) override {}

    std::array<float, (size_t) Parameter::count> values {};
    std::atomic<bool> allowed { true };
    int latencySamples = -1;
};
} // namespace LiravaTest
