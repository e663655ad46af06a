#include "engine/resources/CoreModelCalls.h"

namespace Zel::SynthRT::Resource
{
namespace
{
// The core's timing, pitch, timbre, vocoder and rendering entries are wired in
// here one by one as the core exports them; until then each answers as a failing
// core call does.
class SynthesisCoreCalls final : public ICoreModelCalls
{
public:
    Tvk::TimingModel* createTimingModel (const void*, std::int32_t) const override { return nullptr; }
    void destroyTimingModel (Tvk::TimingModel*) const override {}
    std::int32_t countSegments (Tvk::TimingModel*, const Core::NoteSequence&) const override { return -1; }
    std::int32_t makeSegments (Tvk::TimingModel*, const Core::NoteSequence&, Core::SegmentSequence&) const override { return -1; }

    Tvk::PitchModel* createPitchModel (const void*, std::int32_t) const override { return nullptr; }
    void destroyPitchModel (Tvk::PitchModel*) const override {}
    std::int32_t getPitchModelInfo (Tvk::PitchModel*, Core::PitchModelInfo&) const override { return -1; }
    std::int32_t pitchSingerNameLength (Tvk::PitchModel*, std::int32_t) const override { return -1; }
    std::int32_t pitchSingerName (Tvk::PitchModel*, std::int32_t, char*, std::int32_t) const override { return -1; }
    std::int32_t countPitchFrames (Tvk::PitchModel*, const Core::SegmentSequence&) const override { return -1; }
    std::int32_t makePitchFrames (Tvk::PitchModel*, const Core::SegmentSequence&, Core::FrameMatrix&) const override { return -1; }
    Tvk::PitchGenerator* createPitchGenerator (Tvk::PitchModel*, const Core::PitchFrameInput&) const override { return nullptr; }
    void destroyPitchGenerator (Tvk::PitchGenerator*) const override {}

    Tvk::TimbreModel* createTimbreModel (const void*, std::int32_t) const override { return nullptr; }
    void destroyTimbreModel (Tvk::TimbreModel*) const override {}
    std::int32_t getTimbreModelInfo (Tvk::TimbreModel*, Core::TimbreModelInfo&) const override { return -1; }
    std::int32_t timbreSingerNameLength (Tvk::TimbreModel*, std::int32_t) const override { return -1; }
    std::int32_t timbreSingerName (Tvk::TimbreModel*, std::int32_t, char*, std::int32_t) const override { return -1; }
    std::int32_t metadataLength (Tvk::TimbreModel*, const Core::MetadataQuery&) const override { return -1; }
    std::int32_t metadataValue (Tvk::TimbreModel*, const Core::MetadataQuery&, Core::MetadataBuffer&) const override { return -1; }
    std::int32_t countTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence&) const override { return -1; }
    std::int32_t makeTimbreFrames (Tvk::TimbreModel*, const Core::SegmentSequence&, Core::FrameMatrix&) const override { return -1; }

    Tvk::VocoderHandle* createVocoder (const void*, std::int32_t) const override { return nullptr; }
    void destroyVocoder (Tvk::VocoderHandle*) const override {}
    Tvk::RenderEngine* createRenderEngine (Tvk::TimbreModel*, Tvk::VocoderHandle* const*, const Core::RenderFrameInput&) const override { return nullptr; }
    void destroyRenderEngine (Tvk::RenderEngine*) const override {}
};
} // namespace

const ICoreModelCalls& getSynthesisCore()
{
    static const SynthesisCoreCalls core;
    return core;
}
} // namespace Zel::SynthRT::Resource
