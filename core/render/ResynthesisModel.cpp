/*
 * Loads a pitch estimator's model from a file image and refuses one whose parts do not fit
 * together. load() parses the root object, reads the pitch range, the analysis settings and their
 * bounds, places the network in the arena, and then cross-checks them all. Bad content throws, and
 * since members are filled before the checks, an object whose load() threw must not be used.
 */
#include "core/render/ResynthesisModel.h"

#include <cmath>
#include <string>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelFile.h"
#include "core/nn/WeightEncoding.h"

namespace Tvk
{
namespace
{
bool isPowerOfTwo (std::int32_t n) noexcept
{
    // Clearing the lowest set bit leaves zero just for a power of two: 1024 & 1023 is 0. The sign
    // test rules out 0 and negative values.
    return n > 0 && (n & (n - 1)) == 0;
}

/** What the estimator's analysis needs of one band group, checked now rather than when it runs. */
void checkAnalysis (const MelConfig& c, const VectorPair& range, std::size_t index)
{
    const std::string which = "f0 model analysis " + std::to_string (index);
    if (c.hop < 1 || c.windowLength < 1 || ! isPowerOfTwo (c.fftSize) || c.fftSize > 4096 || c.windowLength > c.fftSize)
        throw LoadError (which + ": hop, window and transform sizes do not fit together");
    // The negated comparison also rejects a NaN sample rate.
    if (c.bandCount < 1 || ! (c.sampleRate > 0.0f))
        throw LoadError (which + ": needs bands and a sample rate");
    // Bounds may be longer than the band count, but both sides must have equal length.
    if (range.first.size() != range.second.size() || range.first.size() < static_cast<std::size_t> (c.bandCount))
        throw LoadError (which + ": its bounds do not cover its bands");
}
} // namespace

ResynthesisModel::ResynthesisModel() : ResynthesisModel (arenaCapacity) {}

ResynthesisModel::ResynthesisModel (std::int64_t arenaBytes) : arena (arenaBytes) {}

ResynthesisModel::~ResynthesisModel() { destruct(); }

void ResynthesisModel::destruct() noexcept
{
    // Leaves the network and the arena as they are. Repeating the call is harmless, so it may run
    // before the destructor does.
    mels.clear();
    ranges.clear();
    pitchRange = {};
}

std::int32_t ResynthesisModel::outputCount() const noexcept
{
    std::int32_t total = 0;
    // Without head widths the sum stays 0, which load() reports as a network with no output.
    for (std::int32_t g = 0; g < network.groupCount && network.headWidths != nullptr; ++g)
        total += network.headWidths[g];
    return total;
}

void ResynthesisModel::load (const void* data, std::size_t length)
{
    const picojson::object root = parseModelFile (data, length);

    const auto& range = requireObject (root, LIRAVA_MEMBER (ResynthesisModelKeys, pitchRange));
    pitchRange.lowCents = static_cast<float> (requireNumber (range, LIRAVA_MEMBER (ResynthesisModelKeys, lowCents)));
    pitchRange.highCents = static_cast<float> (requireNumber (range, LIRAVA_MEMBER (ResynthesisModelKeys, highCents)));

    const auto melsMember = LIRAVA_MEMBER (ResynthesisModelKeys, mels);
    const auto* list = findMember (root, melsMember.key);
    // A list gives one analysis per band group. If the member is absent or not an array, a single
    // settings object is required instead. Both branches append, so mels and ranges must be empty
    // on entry.
    if (list != nullptr && list->is<picojson::array>())
    {
        for (const auto& element : list->get<picojson::array>())
        {
            MelConfig c;
            MelConfig::read (c, getAs<picojson::object> (element, melsMember.label));
            mels.push_back (std::move (c));
        }
    }
    else
    {
        MelConfig c;
        MelConfig::read (c, requireObject (root, LIRAVA_MEMBER (ResynthesisModelKeys, mel)));
        mels.push_back (std::move (c));
    }

    const auto rangesMember = LIRAVA_MEMBER (ResynthesisModelKeys, ranges);
    const auto& bounds = requireAs<picojson::array> (root, rangesMember);
    if (bounds.size() < 2)
        failMember (rangesMember.label, "needs the lower and the upper bound arrays");
    // The file keeps all lower bounds in one list and all upper bounds in another; the loop pairs
    // them by group, so [[a0, a1], [b0, b1]] becomes (a0, b0) and (a1, b1).
    const auto& lower = getAs<picojson::array> (bounds[0], rangesMember.label);
    const auto& upper = getAs<picojson::array> (bounds[1], rangesMember.label);
    if (lower.size() != upper.size())
        failMember (rangesMember.label, "has lower and upper bound arrays of different lengths");
    for (std::size_t i = 0; i < lower.size(); ++i)
    {
        VectorPair pair;
        pair.first = decodeFloatArray (lower[i], rangesMember.label);
        pair.second = decodeFloatArray (upper[i], rangesMember.label);
        ranges.push_back (std::move (pair));
    }

    Network::load (network, requireObject (root, LIRAVA_MEMBER (ResynthesisModelKeys, network)), arena, false);

    // Reached when the list is present but empty, which the loop above accepts silently.
    if (mels.empty())
        throw LoadError ("The f0 model has no analysis settings.");
    // Pair i belongs to analysis i, so the indexing below needs at least as many pairs; surplus
    // pairs are tolerated.
    if (ranges.size() < mels.size())
        throw LoadError ("The f0 model has fewer bound pairs than analysis settings.");
    for (std::size_t i = 0; i < mels.size(); ++i)
        checkAnalysis (mels[i], ranges[i], i);
    if (outputCount() < 1)
        throw LoadError ("The f0 model's network has no output.");
    // The groups' bands enter the network side by side as one frame: groups of 40 and 24 bands
    // need an input width of exactly 64.
    std::int64_t bands = 0;
    for (const auto& c : mels)
        bands += c.bandCount;
    if (network.inputWidth != bands || network.conditioningWidth != 0)
        throw LoadError ("The f0 model's network does not take its analysed bands.");
    // Tested on the stored floats, so a number that became infinite when narrowed from double is
    // caught too.
    if (! std::isfinite (pitchRange.lowCents) || ! std::isfinite (pitchRange.highCents))
        throw LoadError ("The f0 model's pitch range is not finite.");
}
} // namespace Tvk
