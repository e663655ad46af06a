#include "core/render/TimbreModel.h"

#include <cmath>

#include "core/models/FrameGrid.h"
#include "core/models/PhonemeTables.h"

namespace Tvk
{
TimbreModel::TimbreModel (std::int64_t arenaBytes, std::int64_t decoderArenaBytes)
    : arena (arenaBytes), decoderArena (decoderArenaBytes), defaultMel (MelConfig::defaults())
{
    // The core's normalisation of phoneme names, as the pitch model's sequence network has it.
    sequenceNetwork.phonemeLookup = sequencePhonemeId;
    dft.setup (256, 2048);
}

TimbreModel::~TimbreModel() { destruct(); }

void TimbreModel::destruct() noexcept
{
    // Networks and matrices point into the arenas and are never freed one by one;
    // the containers are emptied so a destructed model reads as an empty one.
    featureLayout.clear();
    singerIds.clear();
    singerCount = 0;
    analysisVectorFirst.clear();
    analysisVectorSecond.clear();
    synthesisMels.clear();
    featureRanges.clear();
    metadata.clear();
    spectralPairFirst = {};
    spectralPairSecond = {};
    vowelFlags.clear();
    dft.release();
}

std::int32_t TimbreModel::vowelFlagFor (float phonemeId) const noexcept
{
    if (! std::isfinite (phonemeId))
        return 0;
    const double rounded = std::round (static_cast<double> (phonemeId));
    if (rounded < 0.0 || rounded >= static_cast<double> (vowelFlags.size()))
        return 0;
    return vowelFlags[static_cast<std::size_t> (rounded)] != 0 ? 1 : 0;
}

std::int32_t TimbreModel::featureCount() const noexcept
{
    const auto& main = sequenceNetwork.decoder;
    return main.groupCount > 0 && main.headWidths != nullptr ? main.headWidths[0] : 0;
}

std::int32_t TimbreModel::decoderColumnCount() const noexcept
{
    return engineType == 2 ? outerNet.config.outputChannels : 0;
}

std::int32_t TimbreModel::frameWidth() const noexcept
{
    return leadColumns + featureCount() + decoderColumnCount();
}

const std::string* TimbreModel::singerName (std::int32_t singerId) const noexcept
{
    for (const auto& [name, id] : singerIds)
        if (id == singerId)
            return &name;
    return nullptr;
}

std::int32_t TimbreModel::frameCount (const SegmentSequence& segments) const noexcept
{
    return framesToLastEnd (segments, static_cast<double> (sequenceNetwork.frameShift));
}
} // namespace Tvk
