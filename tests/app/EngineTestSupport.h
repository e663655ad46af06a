#pragma once
// Model folders for the scripted core, selections naming them, and waiting helpers.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engine/RenderResource.h"
#include "tests/app/FakeSynthesisCore.h"

namespace LiravaTest
{
/** A folder of model texts the scripted core accepts. */
struct FakeModelFolder
{
    FakeModelFolder()
    {
        // A unique name: test processes run in parallel.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("lirava-models-" + juce::Uuid().toString());
        folder.createDirectory();
        write ("voice.vtmg", "TIMING");
        write ("voice.vpit", "PITCH dim=4");
        write ("voice.vtbr", "TIMBRE dim=3 engine=0");
    }

    ~FakeModelFolder() { folder.deleteRecursively(); }

    juce::String write (const juce::String& name, const juce::String& text) const
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithText (text);
        return file.getFullPathName();
    }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    /** A selection as the loading client makes it, naming the three models of this folder (and a vocoder when given). */
    Zel::SynthRT::VoicebankSelection selection (const juce::String& identifier = "bank", const juce::String& timbre = "voice.vtbr",
                                                const juce::String& vocoder = {}) const
    {
        auto* config = new juce::DynamicObject();
        config->setProperty ("TIMBRE_MODEL", path (timbre));
        config->setProperty ("DEFAULT_SINGER_ID", 1);
        config->setProperty ("PITCH_MODEL", path ("voice.vpit"));
        config->setProperty ("DEFAULT_PITCH_SINGER_ID", 0);
        config->setProperty ("TIMING_MOODEL", path ("voice.vtmg"));
        config->setProperty ("TIMING_SINGER", 3);
        config->setProperty ("VOCODER_MODEL", vocoder.isEmpty() ? juce::String() : path (vocoder));
        config->setProperty ("USE_PITCH_MODEL_ENCODER", true);

        Zel::SynthRT::VoicebankSelection s;
        s.modelConfiguration = juce::var (config);
        s.singerStyleName = "Style";
        s.voicebankIdentifier = identifier;
        s.singerStyleIndex = 2;
        s.styleEntries = { { 0, 0, 0, 0 }, { 2, 1, 1, 3 } };
        return s;
    }

    juce::File folder;
};

inline Zel::lrva::Sequence hostSequence (const std::vector<TvkNote>& notes, const juce::String& name = "SVS API - part")
{
    Zel::lrva::Sequence s;
    s.kind = Zel::SynthRT::SequenceKind::hostNotes;
    s.filePath = name;
    s.fileName = name;
    s.notes = notes;
    return s;
}

inline std::vector<TvkNote> shortPart (float pitch = 0.0f)
{
    return { makeNote (0.0, 0.5, pitch), makeNote (0.5, 1.0, pitch + 100.0f), makeNote (1.0, 1.5, 0.0f, true) };
}

/** A resource made outside the builder on the scripted core's handles: with all five handles when
    complete, with none otherwise. Its model data releases the handles through core. */
inline std::shared_ptr<const Zel::SynthRT::RenderResource> makeScriptedResource (const FakeSynthesisCore& core, bool placeholder,
                                                                               bool complete)
{
    auto resource = std::make_shared<Zel::SynthRT::RenderResource>();
    resource->isPlaceholder = placeholder;
    auto& data = *resource->modelData;
    data.core = &core;
    if (! complete)
        return resource;

    const auto load = [] (const std::string& text, auto create) { return create (text.data(), (std::int32_t) text.size()); };
    data.timingModel = load ("TIMING", [&] (const void* p, std::int32_t n) { return core.createTimingModel (p, n); });
    data.pitchModel = load ("PITCH dim=4", [&] (const void* p, std::int32_t n) { return core.createPitchModel (p, n); });
    data.timbreModel = load ("TIMBRE dim=3 engine=0", [&] (const void* p, std::int32_t n) { return core.createTimbreModel (p, n); });
    static const float startFrame[8] {};
    Core::PitchFrameInput pitchStart;
    pitchStart.frame = startFrame;
    data.pitchGenerator = core.createPitchGenerator (data.pitchModel, pitchStart);
    Core::RenderFrameInput renderStart;
    renderStart.frame = startFrame;
    data.renderingEngine = core.createRenderEngine (data.timbreModel, nullptr, renderStart);
    core.getTimbreModelInfo (data.timbreModel, data.timbreInfo);
    return resource;
}

/** A complete resource on the scripted core with frameCount pre-computed frames whose pitch rows
    (dim 4) start with pitchCents and whose timbre rows (dim 3, one lead column) are all 1; sung
    are the notes it tells the guide tone it sings. */
inline std::shared_ptr<const Zel::SynthRT::RenderResource> makeSingingResource (const FakeSynthesisCore& core, int frameCount = 2000,
                                                                              float pitchCents = 0.0f,
                                                                              std::vector<Zel::lrva::SungNote> sung = {})
{
    auto resource = std::const_pointer_cast<Zel::SynthRT::RenderResource> (makeScriptedResource (core, false, true));
    resource->sungNotes = std::move (sung);
    auto& frames = *resource->preComputeData;
    frames.pitchDim = 4;
    frames.timbreDim = 3;
    frames.pitchFrames.assign ((size_t) frameCount * 4, 0.0f);
    for (int f = 0; f < frameCount; ++f)
        frames.pitchFrames[(size_t) f * 4] = pitchCents;
    frames.timbreFrames.assign ((size_t) frameCount * 3, 1.0f);
    frames.smoothedTimbreFrames = frames.timbreFrames;
    return resource;
}

} // namespace LiravaTest
