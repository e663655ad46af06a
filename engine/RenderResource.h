#pragma once
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/resources/CoreModelCalls.h"
#include "engine/GuideToneMidi.h"
#include "engine/Sequence.h"

namespace Zel::SynthRT
{
/** Where a sequence's notes come from. */
namespace SequenceKind
{
constexpr std::int32_t file = 0;         ///< the sequence names a file by its path
constexpr std::int32_t frontendSlot = 1; ///< notes held in the frontend's sequence slot
constexpr std::int32_t hostNotes = 2;    ///< notes carried by the sequence
constexpr std::int32_t none = 4;         ///< the empty default
} // namespace SequenceKind

/** What a request names when it does not reuse loaded models. */
struct VoicebankSelection
{
    struct Entry
    {
        std::int32_t styleIndex = -1;
        std::int32_t timbreGroup = 0;
        std::int32_t pitchGroup = 0;
        std::int32_t timingGroup = 0;
    };

    juce::var modelConfiguration;
    juce::String sourcePath;
    juce::String singerStyleName;
    juce::String voicebankIdentifier;
    std::int32_t singerStyleIndex = -1;
    std::vector<Entry> styleEntries;

    /** Model files by full path whose bytes were read and checked already: loaded from here, the
        file is not read again. */
    std::map<std::string, std::shared_ptr<const juce::MemoryBlock>> checkedContents;
    /** The MD5 text a model file (by full path) must have: the loader checks the bytes it reads. */
    std::map<std::string, juce::String> expectedHashes;
};
static_assert (sizeof (VoicebankSelection::Entry) == 16, "style entry layout");

namespace View
{
/** One view record per pre-computed frame; the build leaves every field zero. */
struct SynthRTFrameInfo
{
    std::int64_t beginSample = 0;
    std::int64_t endSample = 0;
    std::int32_t noteIndex = 0;
};
} // namespace View

namespace Resource
{
/** The model configuration as loaded model data keeps it. */
struct ModelDataConfig
{
    std::string timbreModelFile;
    std::string pitchModelFile;
    std::string timingModelFile;
    std::string vocoderModelFile;
    std::string defaultDurationDictionary;
    std::int32_t timingSinger = -1;
    std::int32_t defaultSingerId = -1;
    std::int32_t defaultPitchSingerId = -1;
    std::vector<std::int32_t> heuristicModulationSingers;
    std::map<std::int32_t, std::int32_t> defaultPitchSingerMap;
    bool usePitchModelEncoder = false;
};

/** One decoder group (timbre singer) of a timbre model. */
struct DecoderGroupInfo
{
    float pitchMean = 0.0f;
    float pitchStd = 0.0f;
    juce::Image icon;
};

/**
    The loaded models of one voicebank selection. Never changed after loading;
    shared by every resource built on it. The destructor releases the core
    handles through the core that made them.
*/
struct ModelData
{
    ModelData() = default;
    ~ModelData();

    juce::var modelConfiguration;
    juce::String sourcePath;
    juce::String singerStyleName;
    juce::String voicebankIdentifier;
    std::int32_t singerStyleIndex = -1;
    std::vector<VoicebankSelection::Entry> styleEntries;

    std::string sourcePathUtf8;
    std::string singerStyleNameUtf8;

    ModelDataConfig config;

    std::map<std::string, std::int32_t> timbreSingerIds;
    std::int32_t timbreSingerCount = 0;
    std::map<std::string, std::int32_t> pitchSingerIds;
    std::int32_t pitchSingerCount = 0;

    Tvk::TimingModel* timingModel = nullptr;
    Tvk::PitchModel* pitchModel = nullptr;
    Tvk::PitchGenerator* pitchGenerator = nullptr;
    Tvk::TimbreModel* timbreModel = nullptr;
    Tvk::VocoderHandle* vocoderModel = nullptr;
    Tvk::VocoderHandle* sharedVocoderModel = nullptr; ///< lent by the shared vocoder provider, never destroyed here
    Tvk::RenderEngine* renderingEngine = nullptr;

    std::vector<DecoderGroupInfo> decoderGroups;

    /** The model information the audio path sizes its buffers from, checked at load. */
    Core::PitchModelInfo pitchInfo;
    Core::TimbreModelInfo timbreInfo;

    /** The core that created the handles; set by the loader with the first handle. */
    const ICoreModelCalls* core = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ModelData)
};

/** True when the five handles the audio path needs are all set. */
inline bool isComplete (const ModelData& data) noexcept
{
    return data.timingModel != nullptr && data.pitchModel != nullptr && data.pitchGenerator != nullptr
        && data.timbreModel != nullptr && data.renderingEngine != nullptr;
}

inline bool isComplete (const ModelData* data) noexcept { return data != nullptr && isComplete (*data); }

/** The sequence a pre-computation was made from. */
struct SequenceSummary
{
    std::string name;
    std::int32_t trackNumber = 0;
    std::shared_ptr<const std::vector<TvkNote>> notes;
};

/** The frames pre-computed for one sequence; never changed once published. A member added here
    is copied by copyWithoutFrames (engine/PreCompute.cpp) too, unless it is frame rows. */
struct PreComputeData
{
    PreComputeData() = default;
    PreComputeData (const PreComputeData&) = default;
    PreComputeData& operator= (const PreComputeData&) = default;
    /** Frames of more than a few megabytes go back to the system on the release thread. */
    ~PreComputeData();

    std::vector<float> pitchFrames;
    std::vector<float> timbreFrames;
    std::vector<float> smoothedTimbreFrames;
    std::vector<float> firstPitchColumn;
    std::vector<float> secondPitchColumn;
    SequenceSummary summary;
    lrva::Sequence sequence;

    /** Row widths of pitchFrames and timbreFrames (0 until computed). */
    std::int32_t pitchDim = 0;
    std::int32_t timbreDim = 0;
};

/** The sung notes (rests left out) of a note list, ordered by begin time, as the guide tone's
    withholding reads them on the audio thread. */
std::vector<lrva::SungNote> makeSungNotes (const std::vector<TvkNote>& notes);

/** Per-frame user overrides; every resource carries an empty one. */
struct UserModificationData
{
    struct Entry
    {
        float pitchCents = 0.0f;
        float autoVibratoCents = 0.0f;
        std::int32_t extra[4] {};
        bool valid = false;
    };

    std::vector<Entry> entries;
    bool enabled = false;
};
} // namespace Resource

/**
    Everything the audio thread sings from. Built on the pool thread, published
    once, then read-only; shared as std::shared_ptr<const RenderResource>.
    A default resource is a placeholder with fresh, handle-less model data.
*/
struct RenderResource
{
    RenderResource()
        : modelData (std::make_shared<Resource::ModelData>()),
          preComputeData (std::make_shared<Resource::PreComputeData>()),
          userModificationData (std::make_shared<Resource::UserModificationData>())
    {
    }

    /** Frame records of more than a few megabytes go back to the system on the release thread. */
    ~RenderResource();

    std::shared_ptr<Resource::ModelData> modelData;
    std::shared_ptr<Resource::PreComputeData> preComputeData;
    std::unique_ptr<std::vector<View::SynthRTFrameInfo>> frameInfos;
    juce::var metadata;
    std::shared_ptr<Resource::UserModificationData> userModificationData;
    bool isPlaceholder = true;
    juce::String jobName;

    /** The notes the pre-computed frames sing, made when the resource is built so the audio
        thread can scan them without allocating; empty without pre-computed notes. */
    std::vector<lrva::SungNote> sungNotes;

    JUCE_DECLARE_NON_COPYABLE (RenderResource)
};

/** One request to the builder. */
struct BuildRequest
{
    BuildRequest() = default;
    BuildRequest (const BuildRequest&) = default;
    BuildRequest& operator= (const BuildRequest&) = default;

    VoicebankSelection voicebankSelection;
    lrva::Sequence sequence;
    std::shared_ptr<Resource::ModelData> modelData;
    std::shared_ptr<Resource::PreComputeData> preComputeData;
    std::vector<TvkNote> notes;
    bool isReleaseRequest = false;
};

/** What a build job reports when it ends. */
struct RenderResourceBuildResult
{
    juce::String jobName;
    Resource::SequenceSummary summary;
    juce::String errorText;
};
} // namespace Zel::SynthRT
