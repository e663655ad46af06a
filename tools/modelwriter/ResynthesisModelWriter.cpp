/*
 * Builds the JSON root of an f0 model: the pitch range in cents, the analysis settings, the bounds
 * of every band and the network. The analyses determine the network's input width, so f0Model
 * overrides that width in its own copy of the spec. smallF0ModelSpec supplies a compact network
 * for it.
 */
#include "tools/modelwriter/ResynthesisModelWriter.h"

#include "core/nn/MemberKeys.h"
#include "core/nn/MemberNames.h"

namespace Tvk::Writer
{
namespace
{
picojson::value num (double v) { return picojson::value (v); }

// Integer settings pass through double, which holds every 32-bit integer exactly.
picojson::object analysisObject (const F0AnalysisSpec& a)
{
    picojson::object o;
    o[MelConfigKeys::sampleRate()] = num (a.sampleRate);
    o[MelConfigKeys::hop()] = num (a.hop);
    o[MelConfigKeys::fftSize()] = num (a.fftSize);
    o[MelConfigKeys::windowLength()] = num (a.windowLength);
    o[MelConfigKeys::taperLength()] = num (a.taperLength);
    o[MelConfigKeys::bandCount()] = num (a.bands);
    o[MelConfigKeys::minFrequency()] = num (a.minFrequency);
    o[MelConfigKeys::maxFrequency()] = num (a.maxFrequency);
    o[MelConfigKeys::minLevelDb()] = num (a.minLevelDb);
    return o;
}
} // namespace

F0ModelSpec smallF0ModelSpec (Fill fill, std::uint32_t seed)
{
    F0ModelSpec spec;
    spec.network.mode = "causal";
    spec.network.inputTaps = 1;
    spec.network.kernelSize = 2;
    spec.network.channels = 4;
    spec.network.dilations = { 1, 2 };
    spec.network.skipWidth = 4;
    spec.network.denseWidth = 4;
    spec.network.denseLayerCount = 1;
    // One input group means one head, here with two outputs.
    spec.network.headWidths = { 2 };
    spec.network.fill = fill;
    spec.network.seed = seed;
    return spec;
}

picojson::value f0Model (const F0ModelSpec& spec)
{
    using namespace ResynthesisModelKeys;
    picojson::object root;

    picojson::object range;
    range[lowCents()] = num (spec.lowCents);
    range[highCents()] = num (spec.highCents);
    root[pitchRange()] = picojson::value (range);

    // The emptiness test guards front(); with no analyses the list form is written, as an empty
    // list.
    if (spec.singleAnalysis && ! spec.analyses.empty())
    {
        root[mel()] = picojson::value (analysisObject (spec.analyses.front()));
    }
    else
    {
        picojson::array list;
        for (const auto& a : spec.analyses)
            list.push_back (picojson::value (analysisObject (a)));
        root[mels()] = picojson::value (list);
    }

    picojson::array lower, upper;
    std::int32_t bandTotal = 0;
    for (const auto& a : spec.analyses)
    {
        // Repeats one bound for all bands of the analysis. bands must not be negative, as the cast
        // would turn it into a huge size.
        lower.push_back (encodeFloats (std::vector<float> (static_cast<std::size_t> (a.bands), a.lower), spec.boundsEncoding));
        upper.push_back (encodeFloats (std::vector<float> (static_cast<std::size_t> (a.bands), a.upper), spec.boundsEncoding));
        bandTotal += a.bands;
    }
    // The outer index picks lower (0) or upper (1), the next the analysis, the last the band.
    root[ranges()] = picojson::value (picojson::array { picojson::value (lower), picojson::value (upper) });

    NetworkSpec net = spec.network;
    // All analyses feed one input group: two with 16 bands each make a width of 32. Any widths set
    // in the spec are replaced.
    net.inputGroupWidths = { bandTotal };
    root[network()] = picojson::value (networkSection (net));
    return picojson::value (root);
}
} // namespace Tvk::Writer
