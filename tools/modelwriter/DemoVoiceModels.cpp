/*
 * Builds the demo voice's timbre, pitch and timing models from designed numbers. A phoneme table
 * with formants, levels and noise bands is turned into envelope and aperiodicity curves in dB,
 * which are scaled to parameters in -1..1 and then taken backwards through the second-stage
 * network's map to get features. The sequence decoder's weights look these features up by phoneme,
 * and the frame network turns them back into parameters, so both depend on the same constants as
 * featureForParameter. The table's order sets the phoneme numbers that the decoder's columns and
 * the model's phoneme map share.
 */
#include "tools/modelwriter/DemoVoiceModels.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/nn/MemberKeys.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/TimingModelWriter.h"

namespace Tvk::Writer::Demo
{
namespace
{
// Average formants of adult male voices for the English monophthongs, as the
// classic vowel studies report them (F1, F2, F3 in Hz).
constexpr Formants iy { 270, 2290, 3010 }, ih { 390, 1990, 2550 }, eh { 530, 1840, 2480 }, ae { 660, 1720, 2410 },
                   ah { 520, 1190, 2390 }, aa { 730, 1090, 2440 }, ao { 570, 840, 2410 }, uh { 440, 1020, 2240 },
                   uw { 300, 870, 2240 }, er { 490, 1350, 1690 }, schwa { 500, 1500, 2500 }, oo { 500, 800, 2500 };

// Start and end get the same formants and the glide flag stays false, so envelopeDb gives one
// curve for the whole phoneme. The -22 dB is the envelope's peak, applied by normalisePeak.
DemoPhoneme vowel (const char* name, Formants f) { return { name, Sound::vowel, f, false, f, -22.0f, 0.0f }; }
DemoPhoneme glide (const char* name, Formants from, Formants to) { return { name, Sound::vowel, from, true, to, -22.0f, 0.0f }; }
DemoPhoneme voiced (const char* name, Sound sound, Formants f, float level) { return { name, sound, f, false, f, level, 0.0f }; }
// The low -75 dB envelope peak goes with the +50 dB that aperiodicityDb gives these sounds around
// their noise band.
DemoPhoneme noisy (const char* name, Sound sound, float noiseHz, Formants f = schwa) { return { name, sound, f, false, f, -75.0f, noiseHz }; }

// Must stay the exact inverse of melToHz, since binHz goes through both to end on envelopeTopHz.
// 1000 Hz is about 1000 mel.
float hzToMel (float f) { return 2595.0f * std::log10 (1.0f + f / 700.0f); }
float melToHz (float m) { return 700.0f * (std::pow (10.0f, m / 2595.0f) - 1.0f); }

/** Level in dB of a two-pole resonance normalised to 0 dB at 0 Hz. */
float resonanceDb (float f, float centre, float bandwidth)
{
    // The poles lie half a bandwidth from the centre frequency. At f = 0 the denominator equals
    // the numerator, hence 0 dB; near the centre the gain is about centre / bandwidth, so 500 Hz
    // with a 90 Hz bandwidth peaks at roughly 15 dB.
    const float h = 0.5f * bandwidth;
    const float num = centre * centre + h * h;
    const float den = std::sqrt (((f - centre) * (f - centre) + h * h) * ((f + centre) * (f + centre) + h * h));
    return 20.0f * std::log10 (num / den);
}

// Doesn't clamp t, so the caller must keep it in 0..1. Halfway from eh to iy, F1 is 530 + (270 -
// 530) * 0.5 = 400 Hz.
Formants mix (const Formants& a, const Formants& b, float t)
{
    return { a.f1 + (b.f1 - a.f1) * t, a.f2 + (b.f2 - a.f2) * t, a.f3 + (b.f3 - a.f3) * t };
}

/** Formant envelope with a source tilt of -6 dB per octave above 400 Hz. Above about 1.5 kHz the
    bandwidths are wide on purpose: the synthesizer flattens peaks narrower than a few envelope bins
    there. Below it they are narrow enough that a back vowel's F2 stays a peak of its own. */
float vocalTractDb (float f, const Formants& q)
{
    // The narrow value serves vowels such as uw, whose F2 of 870 Hz would otherwise merge into its
    // neighbours; iy with 2290 Hz takes the wide one.
    const float b2 = q.f2 < 1400.0f ? 110.0f : 320.0f;
    return resonanceDb (f, q.f1, 90.0f) + resonanceDb (f, q.f2, b2) + resonanceDb (f, q.f3, 420.0f)
           + resonanceDb (f, 3500.0f, 500.0f) - 10.0f * std::log10 (1.0f + (f / 400.0f) * (f / 400.0f));
}

/** A broad bump on the mel scale, 0 dB at its centre. */
float bumpDb (float f, float centre, float widthMel)
{
    // The distance is counted in widths, so the level is -12 dB at one width from the centre and
    // -48 dB at two.
    const float d = (hzToMel (f) - hzToMel (centre)) / widthMel;
    return -12.0f * d * d;
}

// Shifts the whole curve by one amount, which keeps its shape. The vector must not be empty,
// because the maximum is dereferenced.
void normalisePeak (std::vector<float>& db, float peak)
{
    const float top = *std::max_element (db.begin(), db.end());
    for (auto& v : db)
        v += peak - top;
}

constexpr float silentDb = -140.0f;

// ---- the second-stage network's pass-through ----
// Each feature x enters one gated channel as tanh(0.1 x + u0) (the gate held open); the head
// undoes the offset and the slope. featureForParameter inverts the whole map exactly.
constexpr float passGain = 0.1f;
// Larger than passGain times the largest feature size (about 1.02), so tanh(0.1 x + 0.12) stays
// positive for the features used here. The leaky_relu of the dense layer therefore passes it
// unchanged; a smaller offset would let low features go negative and be scaled down.
constexpr float passOffset = 0.12f;
// sigmoid(12) is about 0.999994. The heads divide by this value, so the small loss cancels too.
constexpr float gateOpen = 12.0f;

float sigmoid (float x) { return 1.0f / (1.0f + std::exp (-x)); }
float sech2 (float x) { const float t = std::tanh (x); return 1.0f - t * t; }

// ---- the sequence decoder ----
constexpr float seqGain = 0.1f;
// Steepness of the gate change over a phoneme's time of 0..1. The gates run from sigmoid(5) =
// 0.993 to sigmoid(-5) = 0.007 and cross at one half.
constexpr float glideSharpness = 10.0f;
// The weights add up to 1, so a phoneme that fills all five taps reaches its full channel value
// and the head's scaling holds.
constexpr std::array<float, 5> smoothing { 1.0f / 9, 2.0f / 9, 3.0f / 9, 2.0f / 9, 1.0f / 9 };

// Zero fill matters: whatever the two designs don't overwrite must add nothing to the output. The
// single layer with a one-tap kernel is the frame network's shape; the sequence decoder changes
// kernel and dilation.
NetworkSpec baseSpec()
{
    NetworkSpec s;
    s.inputTaps = 1;
    s.kernelSize = 1;
    s.dilations = { 1 };
    s.denseLayerCount = 1;
    s.convActivation = "leaky_relu";
    s.denseActivation = "leaky_relu";
    s.outputActivation = "identity";
    s.fill = Fill::zero;
    s.encoding = Encoding::f32;
    return s;
}

/** A network section with the given shape and the designed arrays in place of the writer's fill. */
picojson::object designedSection (const NetworkSpec& spec, const NetworkWeights& w)
{
    // The writer lays out the section first and the designed arrays then replace its fill. Their
    // sizes aren't checked here, so they must match the spec's widths, kernel size and channel
    // count.
    auto section = networkSection (spec);
    const auto f32 = [] (const std::vector<float>& v) { return encodeFloats (v, Encoding::f32); };
    auto& input = section[NetworkKeys::inputConv()].get<picojson::object>();
    input[NetworkKeys::weights()] = f32 (w.inputConv);
    input[NetworkKeys::bias()] = f32 (w.inputBias);
    auto& layers = section[NetworkKeys::layers()].get<picojson::array>();
    for (std::size_t l = 0; l < layers.size(); ++l)
    {
        auto& layer = layers[l].get<picojson::object>();
        auto& conv = layer[NetworkKeys::layerConv()].get<picojson::object>();
        conv[NetworkKeys::weights()] = f32 (w.layers[l].conv);
        conv[NetworkKeys::bias()] = f32 (w.layers[l].bias);
        // The sequence decoder has no conditioning array, so its entry is left alone.
        if (! w.layers[l].conditioning.empty())
            layer[NetworkKeys::layerConditioning()].get<picojson::object>()[NetworkKeys::weights()] = f32 (w.layers[l].conditioning);
        layer[NetworkKeys::layerSkip()].get<picojson::object>()[NetworkKeys::weights()] = f32 (w.layers[l].skip);
    }
    // One dense stack and one head are replaced, which is what both designs define.
    auto& stack = section[NetworkKeys::denseStacks()].get<picojson::array>()[0].get<picojson::array>();
    for (std::size_t r = 0; r < stack.size(); ++r)
    {
        auto& dense = stack[r].get<picojson::object>()[NetworkKeys::denseLayer()].get<picojson::object>();
        dense[NetworkKeys::weights()] = f32 (w.denseStacks[0][r].weight);
        dense[NetworkKeys::bias()] = f32 (w.denseStacks[0][r].bias);
    }
    auto& head = section[NetworkKeys::headOutputs()].get<picojson::array>()[0].get<picojson::object>();
    head[NetworkKeys::weights()] = f32 (w.heads[0].weight);
    head[NetworkKeys::bias()] = f32 (w.heads[0].bias);
    return section;
}

std::vector<float> identity (std::int32_t n)
{
    std::vector<float> m (static_cast<std::size_t> (n) * static_cast<std::size_t> (n), 0.0f);
    for (std::int32_t i = 0; i < n; ++i)
        m[static_cast<std::size_t> (i) * static_cast<std::size_t> (n) + static_cast<std::size_t> (i)] = 1.0f;
    return m;
}

// Flat index with the tap running fastest, then the column, then the row. Row 1, column 2 of 3,
// tap 4 of 5 gives (1 * 3 + 2) * 5 + 4 = 29.
std::size_t at (std::int32_t row, std::int32_t col, std::int32_t cols, std::int32_t tap = 0, std::int32_t taps = 1)
{
    return (static_cast<std::size_t> (row) * static_cast<std::size_t> (cols) + static_cast<std::size_t> (col)) * static_cast<std::size_t> (taps)
           + static_cast<std::size_t> (tap);
}

/** Features of one phoneme at a point of it, as the sequence decoder must output them. */
std::vector<float> featuresOf (const DemoPhoneme& p, float where)
{
    // The decoder's output goes through the frame network's tanh map, so the targets are inverted
    // here; that way the final parameters come out as parameterSlice gave them.
    auto slice = parameterSlice (p, where);
    for (auto& v : slice)
        v = featureForParameter (v);
    return slice;
}

/**
    The sequence decoder: one gated channel per phoneme carries its one-hot input (smoothed over
    five frames two apart, so neighbouring phonemes cross-fade over about 40 ms); a diphthong has a
    second channel, and the phoneme's own time (the first timing value) moves the gates from the
    first to the second. The head holds each channel's feature values.
*/
picojson::object sequenceDecoder()
{
    const auto& phonemes = demoPhonemes();
    const auto P = static_cast<std::int32_t> (phonemes.size());
    std::vector<std::int32_t> glides;
    for (std::int32_t i = 0; i < P; ++i)
        if (phonemes[static_cast<std::size_t> (i)].glides)
            glides.push_back (i);
    const auto G = static_cast<std::int32_t> (glides.size());
    const std::int32_t timeChannel = P;
    // Channels are the phonemes in table order, then the time channel, then one second half per
    // diphthong. With 51 phonemes and 5 diphthongs that makes 57, with time at 51 and second
    // halves at 52 to 56.
    const std::int32_t C = P + 1 + G;
    // Column 0 comes before the one-hot phoneme columns, and four timing values follow them.
    // Column 0 and the last three timing values keep zero weight.
    const std::int32_t inputs = 1 + P + 4;
    const std::int32_t K = static_cast<std::int32_t> (smoothing.size());

    auto spec = baseSpec();
    spec.mode = "centred";
    spec.inputGroupWidths = { inputs };
    spec.kernelSize = K;
    // Five centred taps two frames apart reach four frames to each side. In the last frame before
    // a boundary the next phoneme already has 2/9 + 1/9 = 1/3 of the weight, and in the first
    // frame after it 2/3.
    spec.dilations = { 2 };
    spec.channels = C;
    spec.skipWidth = C;
    spec.denseWidth = C;
    spec.headWidths = { featureCount };

    NetworkWeights w;
    w.inputConv.assign (static_cast<std::size_t> (C * inputs), 0.0f);
    w.inputBias.assign (static_cast<std::size_t> (C), 0.0f);
    for (std::int32_t c = 0; c < P; ++c)
        w.inputConv[at (c, 1 + c, inputs)] = 1.0f;
    w.inputConv[at (timeChannel, 1 + P, inputs)] = 1.0f;
    // The second half listens to the same one-hot column as the first, so both channels carry the
    // phoneme and the gates alone choose between them.
    for (std::int32_t k = 0; k < G; ++k)
        w.inputConv[at (P + 1 + k, 1 + glides[static_cast<std::size_t> (k)], inputs)] = 1.0f;

    NetworkWeights::Layer layer;
    layer.conv.assign (static_cast<std::size_t> (2 * C * C * K), 0.0f);
    // The layer has 2C output rows: the first C feed tanh and the last C the gates. The tanh half
    // is reset to zero on the next line, and the gates start open.
    layer.bias.assign (static_cast<std::size_t> (2 * C), gateOpen);
    std::fill (layer.bias.begin(), layer.bias.begin() + C, 0.0f);
    layer.skip = identity (C);
    for (std::int32_t c = 0; c < C; ++c)
        if (c != timeChannel)
            for (std::int32_t t = 0; t < K; ++t)
                layer.conv[at (c, c, C, t, K)] = seqGain * smoothing[static_cast<std::size_t> (t)];
    // The phoneme's time is meant for the gates alone; kept out of the skip path, it can't reach
    // the head.
    layer.skip[at (timeChannel, timeChannel, C)] = 0.0f;
    for (std::int32_t k = 0; k < G; ++k)
    {
        // First half open while the phoneme's time is below one half, second half after it.
        const auto first = glides[static_cast<std::size_t> (k)];
        const auto second = P + 1 + k;
        for (std::int32_t t = 0; t < K; ++t)
        {
            layer.conv[at (C + first, timeChannel, C, t, K)] = -glideSharpness * smoothing[static_cast<std::size_t> (t)];
            layer.conv[at (C + second, timeChannel, C, t, K)] = glideSharpness * smoothing[static_cast<std::size_t> (t)];
        }
        // Puts the crossing at time 0.5, where -10 * 0.5 + 5 = 0. Since sigmoid(x) + sigmoid(-x) =
        // 1, the two halves always share the full level between them.
        layer.bias[static_cast<std::size_t> (C + first)] = 0.5f * glideSharpness;
        layer.bias[static_cast<std::size_t> (C + second)] = -0.5f * glideSharpness;
    }
    w.layers.push_back (layer);
    // Channel values are tanh of a non-negative sum times a gate, so they are never negative for
    // one-hot input and leaky_relu leaves them as they are.
    w.denseStacks.push_back ({ { identity (C), std::vector<float> (static_cast<std::size_t> (C), 0.0f) } });

    NetworkWeights::Dense head;
    head.weight.assign (static_cast<std::size_t> (featureCount * C), 0.0f);
    head.bias.assign (static_cast<std::size_t> (featureCount), 0.0f);
    // What a fully active channel with an open gate outputs, about 0.0997. Dividing the features
    // by it makes the head return them at their designed size; during a cross-fade the result is
    // close to a linear blend, since tanh is nearly straight up to 0.1.
    const float channelValue = std::tanh (seqGain) * sigmoid (gateOpen);
    const auto place = [&] (std::int32_t channel, const std::vector<float>& features) {
        for (std::int32_t f = 0; f < featureCount; ++f)
            head.weight[at (f, channel, C)] = features[static_cast<std::size_t> (f)] / channelValue;
    };
    // The first channel of a diphthong holds its start quality, and the loop below gives its end
    // quality to the second channel.
    for (std::int32_t c = 0; c < P; ++c)
        place (c, featuresOf (phonemes[static_cast<std::size_t> (c)], 0.0f));
    for (std::int32_t k = 0; k < G; ++k)
        place (P + 1 + k, featuresOf (phonemes[static_cast<std::size_t> (glides[static_cast<std::size_t> (k)])], 1.0f));
    w.heads.push_back (head);
    return designedSection (spec, w);
}

/** The second-stage network: the frame's features straight into the parameter slice; its
    own feedback input and the pitch inputs have no weight. */
picojson::object frameNetwork()
{
    auto spec = baseSpec();
    spec.inputGroupWidths = { feedbackBands };
    spec.channels = featureCount;
    spec.conditioningWidth = frameConditioning;
    spec.skipWidth = featureCount;
    spec.denseWidth = featureCount;
    spec.headWidths = { parameterCount };

    const std::int32_t C = featureCount;
    NetworkWeights w;
    w.inputConv.assign (static_cast<std::size_t> (C * feedbackBands), 0.0f);
    w.inputBias.assign (static_cast<std::size_t> (C), 0.0f);
    NetworkWeights::Layer layer;
    layer.conv.assign (static_cast<std::size_t> (2 * C * C), 0.0f);
    layer.bias.assign (static_cast<std::size_t> (2 * C), gateOpen);
    // Only the tanh half gets the offset; the gate half keeps gateOpen.
    std::fill (layer.bias.begin(), layer.bias.begin() + C, passOffset);
    layer.conditioning.assign (static_cast<std::size_t> (2 * C * frameConditioning), 0.0f);
    // Features must be the first featureCount columns of the conditioning. Columns after them stay
    // at zero and have no effect.
    for (std::int32_t c = 0; c < C; ++c)
        layer.conditioning[at (c, c, frameConditioning)] = passGain;
    layer.skip = identity (C);
    w.layers.push_back (layer);
    w.denseStacks.push_back ({ { identity (C), std::vector<float> (static_cast<std::size_t> (C), 0.0f) } });

    NetworkWeights::Dense head;
    head.weight.assign (static_cast<std::size_t> (parameterCount * C), 0.0f);
    head.bias.assign (static_cast<std::size_t> (parameterCount), 0.0f);
    // Slope of tanh(0.1 x + 0.12) at x = 0, about 0.0986. It must be the same expression as in
    // featureForParameter, or the round trip is no longer exact.
    const float slope = passGain * sech2 (passOffset);
    for (std::int32_t f = 0; f < C; ++f)
    {
        head.weight[at (f, f, C)] = 1.0f / (slope * sigmoid (gateOpen));
        // Takes off the offset's share, so feature 0 gives parameter 0. Head rows beyond the
        // features, if there are any, stay at zero.
        head.bias[static_cast<std::size_t> (f)] = -std::tanh (passOffset) / slope;
    }
    w.heads.push_back (head);
    return designedSection (spec, w);
}

// A hop of 160 samples at 32000 Hz is a 5 ms frame, the unit behind the decoder's 40 ms
// cross-fade.
picojson::object synthesisMel()
{
    picojson::object o;
    o[keyOf ("sample_rate")] = picojson::value (32000.0);
    o[keyOf ("hop_size")] = picojson::value (static_cast<std::int64_t> (160));
    o[keyOf ("fft_size")] = picojson::value (static_cast<std::int64_t> (512));
    o[keyOf ("win_length")] = picojson::value (static_cast<std::int64_t> (512));
    o[keyOf ("num_mels")] = picojson::value (static_cast<std::int64_t> (feedbackBands));
    o[keyOf ("fmin")] = picojson::value (50.0);
    o[keyOf ("fmax")] = picojson::value (static_cast<double> (envelopeTopHz));
    return o;
}

picojson::value floats (const std::vector<float>& v) { return encodeFloats (v, Encoding::f32); }
} // namespace

const std::vector<DemoPhoneme>& demoPhonemes()
{
    // Built once and shared by reference. A row's position is its phoneme number, so inserting one
    // renumbers those after it, and the decoder and the phoneme map must be written from the same
    // table. Names are case-sensitive: n and N are separate entries.
    static const std::vector<DemoPhoneme> table {
        { "sil", Sound::silence, {}, false, {}, silentDb, 0.0f },
        { "br", Sound::breath, aa, false, aa, -85.0f, 0.0f },
        // Monophthongs, and the five-vowel names most lyrics use.
        vowel ("iy", iy), vowel ("ih", ih), vowel ("eh", eh), vowel ("ae", ae), vowel ("ah", ah),
        vowel ("aa", aa), vowel ("ao", ao), vowel ("uh", uh), vowel ("uw", uw), vowel ("er", er),
        vowel ("ax", schwa), vowel ("a", aa), vowel ("i", iy), vowel ("u", uw), vowel ("e", eh),
        vowel ("o", oo), vowel ("wo", oo),
        // Diphthongs glide between two qualities.
        glide ("ey", eh, iy), glide ("ay", aa, ih), glide ("aw", aa, uh), glide ("ow", oo, uw), glide ("oy", ao, iy),
        // Voiced consonants with formants.
        voiced ("m", Sound::nasal, { 250, 1000, 2200 }, -28.0f), voiced ("n", Sound::nasal, { 250, 1400, 2500 }, -28.0f),
        voiced ("ng", Sound::nasal, { 250, 2000, 2600 }, -28.0f), voiced ("N", Sound::nasal, { 250, 1400, 2500 }, -28.0f),
        voiced ("l", Sound::vowel, { 360, 1100, 2500 }, -27.0f), voiced ("r", Sound::vowel, { 400, 1100, 1500 }, -27.0f),
        voiced ("w", Sound::vowel, { 300, 700, 2200 }, -26.0f), voiced ("y", Sound::vowel, { 280, 2200, 3000 }, -26.0f),
        voiced ("b", Sound::voicedBar, { 200, 900, 2200 }, -34.0f), voiced ("d", Sound::voicedBar, { 200, 1700, 2600 }, -34.0f),
        voiced ("g", Sound::voicedBar, { 200, 1900, 2300 }, -34.0f),
        // Noise.
        noisy ("p", Sound::burst, 1000.0f), noisy ("t", Sound::burst, 4500.0f), noisy ("k", Sound::burst, 2000.0f),
        noisy ("f", Sound::burst, 5000.0f), noisy ("th", Sound::burst, 6000.0f), noisy ("s", Sound::burst, 6000.0f),
        noisy ("sh", Sound::burst, 3000.0f), noisy ("hh", Sound::burst, 1500.0f), noisy ("h", Sound::burst, 1500.0f),
        noisy ("ch", Sound::burst, 3200.0f), noisy ("ts", Sound::burst, 5500.0f),
        noisy ("v", Sound::voicedFricative, 4500.0f), noisy ("z", Sound::voicedFricative, 6000.0f),
        noisy ("zh", Sound::voicedFricative, 3000.0f), noisy ("dh", Sound::voicedFricative, 5000.0f),
        noisy ("jh", Sound::voicedFricative, 3200.0f),
    };
    return table;
}

float binHz (std::int32_t bin, std::int32_t binCount)
{
    // Bins are evenly spaced in mel, from 0 Hz at bin 0 to envelopeTopHz at the last. A count of 1
    // would divide by zero.
    return melToHz (hzToMel (envelopeTopHz) * static_cast<float> (bin) / static_cast<float> (binCount - 1));
}

std::vector<float> envelopeDb (const DemoPhoneme& p, float where)
{
    std::vector<float> db (static_cast<std::size_t> (envelopeBins), silentDb);
    // Silence returns before the top bins are set to -120 dB below, so its curve stays flat at
    // -140 dB.
    if (p.sound == Sound::silence)
        return db;
    // Only diphthongs depend on the position, which is clamped so that the formants never go past
    // either end quality.
    const auto q = p.glides ? mix (p.start, p.end, std::min (1.0f, std::max (0.0f, where))) : p.start;
    for (std::int32_t i = 0; i < envelopeBins; ++i)
    {
        const float f = binHz (i, envelopeBins);
        float v = 0.0f;
        switch (p.sound)
        {
            case Sound::vowel: v = vocalTractDb (f, q); break;
            // The nasal loss grows from 0 dB at 400 Hz to 14 dB at 1000 Hz and stays there above;
            // 700 Hz loses 7 dB.
            case Sound::nasal: v = vocalTractDb (f, q) - 14.0f * std::min (1.0f, std::max (0.0f, (f - 400.0f) / 600.0f)); break;
            // One low resonance with a steep fall of about 12 dB per octave, so little is left of
            // a voiced stop above its bar.
            case Sound::voicedBar: v = resonanceDb (f, q.f1, 150.0f) - 20.0f * std::log10 (1.0f + (f / 200.0f) * (f / 200.0f)); break;
            case Sound::burst: v = bumpDb (f, p.noiseHz, 350.0f); break;
            case Sound::voicedFricative:
                // A weak voice bar under the noise band; which of the two counts is the louder.
                v = std::max (resonanceDb (f, 250.0f, 150.0f) - 20.0f * std::log10 (1.0f + (f / 200.0f) * (f / 200.0f)) + 38.0f,
                              bumpDb (f, p.noiseHz, 350.0f));
                break;
            case Sound::breath: v = vocalTractDb (f, q); break;
            case Sound::silence: break;
        }
        db[static_cast<std::size_t> (i)] = v;
    }
    // Must come before the top bins are set, since the shift would move their fixed level. The
    // floor comes last because the shift can push values below -140 dB.
    normalisePeak (db, p.levelDb);
    // Reads above the top come from the last bins: keep them quiet, so nothing reaches the
    // synthesizer's high-band gate.
    db[static_cast<std::size_t> (envelopeBins - 1)] = db[static_cast<std::size_t> (envelopeBins - 2)] = -120.0f;
    for (auto& v : db)
        v = std::max (silentDb, v);
    return db;
}

std::vector<float> aperiodicityDb (const DemoPhoneme& p)
{
    std::vector<float> db (static_cast<std::size_t> (aperiodicityBins));
    for (std::int32_t i = 0; i < aperiodicityBins; ++i)
    {
        const float f = binHz (i, aperiodicityBins);
        // Rises in a straight line from -40 dB at 0 Hz to -15 dB at the top. Vowels, nasals and
        // voiced bars keep this value.
        float v = -40.0f + 25.0f * f / envelopeTopHz; // a little breath in the highs of every voiced sound
        switch (p.sound)
        {
            case Sound::silence: v = -120.0f; break;
            case Sound::burst:
            case Sound::breath: v = 50.0f; break;
            // Splits the sound at 1500 Hz: mostly voice below, noise above. The table's voiced
            // fricatives have their noise at 3000 Hz or higher, well inside the noisy part.
            case Sound::voicedFricative: v = f < 1500.0f ? -30.0f : 50.0f; break;
            default: break;
        }
        db[static_cast<std::size_t> (i)] = v;
    }
    return db;
}

// Inverse of the envelope scaling in parameterSlice: -1 is -140 dB and 1 is 0 dB. The aperiodicity
// version below covers -120 to 120 dB in the same way.
float envelopeDbOf (float value) noexcept { return (value + 1.0f) * 0.5f * 140.0f - 140.0f; }
float aperiodicityDbOf (float value) noexcept { return (value + 1.0f) * 0.5f * 240.0f - 120.0f; }

// Solves the frame network's map for its input. Parameters in -1..1 keep the atanh argument
// between about 0.02 and 0.22; an argument beyond 1 in size would give NaN. Parameter 1 becomes
// feature 1.016, and -1 becomes -0.991.
float featureForParameter (float v) noexcept
{
    const float slope = passGain * sech2 (passOffset);
    return (std::atanh (std::tanh (passOffset) + slope * v) - passOffset) / passGain;
}

// The formula that frameNetwork's weights compute, without the gate factor that cancels there. A
// change to one must be made in the other.
float parameterForFeature (float x) noexcept
{
    const float slope = passGain * sech2 (passOffset);
    return (std::tanh (passGain * x + passOffset) - std::tanh (passOffset)) / slope;
}

// The envelope block comes first and the aperiodicity second, the order in which timbreModel
// declares the synthesizer's blocks. A vowel peak of -22 dB becomes 118 / 70 - 1 = 0.686, and +50
// dB aperiodicity becomes 170 / 120 - 1 = 0.417. Clamping keeps the values in
// featureForParameter's range.
std::vector<float> parameterSlice (const DemoPhoneme& p, float where)
{
    std::vector<float> slice;
    slice.reserve (static_cast<std::size_t> (featureCount));
    for (const auto db : envelopeDb (p, where))
        slice.push_back (std::min (1.0f, std::max (-1.0f, (db + 140.0f) / 70.0f - 1.0f)));
    for (const auto db : aperiodicityDb (p))
        slice.push_back (std::min (1.0f, std::max (-1.0f, (db + 120.0f) / 120.0f - 1.0f)));
    return slice;
}

const std::vector<std::string>& pitchSingers()
{
    static const std::vector<std::string> names { "demo", "demo straight" };
    return names;
}

const std::string& timbreSinger()
{
    static const std::string name { "demo" };
    return name;
}

picojson::value timbreModel()
{
    auto spec = consistentTimbreModel (0, Fill::zero, 1, Encoding::f32);
    spec.singers = { { timbreSinger(), 0 } };
    spec.phonemes.clear();
    const auto& phonemes = demoPhonemes();
    // Number i matches one-hot column 1 + i and channel i in sequenceDecoder, so both must walk
    // the table in the same order.
    for (std::size_t i = 0; i < phonemes.size(); ++i)
        spec.phonemes[phonemes[i].name] = static_cast<std::int32_t> (i);
    spec.featureCount = featureCount;
    spec.config.kind = "band_split";
    spec.config.optional["synth_kind_width"] = picojson::value (static_cast<std::int64_t> (harmonicWidth));
    // Envelope and aperiodicity blocks, the envelope up to its top frequency, noise at the level
    // the aperiodicity gives it, a noise transform as long as the sub-frame.
    spec.synthParameters = {
        { "envelope_size", picojson::value (static_cast<std::int64_t> (envelopeBins)) },
        { "second_block_size", picojson::value (static_cast<std::int64_t> (0)) },
        { "third_block_size", picojson::value (static_cast<std::int64_t> (aperiodicityBins)) },
        { "high_frequency", picojson::value (static_cast<double> (envelopeTopHz)) },
        { "unit_gain", picojson::value (true) },
        { "fft_size", picojson::value (static_cast<std::int64_t> (512)) },
    };
    spec.rangeWidths = { feedbackBands };
    spec.withFirstStage = false;
    fitSequenceWidths (spec);

    // The qualifier is needed because the plain name would find this function. The result is
    // copied into root, edited there and wrapped again at the end.
    auto root = Writer::timbreModel (spec).get<picojson::object>();
    // These assignments replace what the writer put under the same keys, so they have to follow
    // the call above.
    root[ModelSectionKeys::decoder()] = picojson::value (sequenceDecoder());
    root[keyOf ("second_stage_network")] = picojson::value (frameNetwork());
    root[keyOf ("synthesis_mels")] = picojson::value (picojson::array { picojson::value (synthesisMel()) });
    picojson::array lower, upper;
    // Each feedback band spans -140 to 0 dB, the limits of the envelope scaling.
    lower.push_back (floats (std::vector<float> (static_cast<std::size_t> (feedbackBands), silentDb)));
    upper.push_back (floats (std::vector<float> (static_cast<std::size_t> (feedbackBands), 0.0f)));
    root[keyOf ("feature_ranges")] = picojson::value (picojson::array { picojson::value (lower), picojson::value (upper) });
    return picojson::value (root);
}

picojson::value pitchModel()
{
    HeuristicSingerSpec singing;
    singing.name = pitchSingers()[0];
    singing.longShape = { 5.5, 40.0, 0.25, 0.15, 0.05 };
    singing.shortEndShape = { 5.5, 25.0, 0.1, 0.05, 0.02 };
    singing.shortShape = { 5.5, 6.0, 0.05, 0.1, 0.02 };
    // Copied after the first singer is filled in, so anything not overwritten below is the same
    // for both singers.
    HeuristicSingerSpec straight = singing;
    straight.name = pitchSingers()[1];
    straight.longShape = { 5.0, 8.0, 0.3, 0.2, 0.05 };
    straight.shortEndShape = { 5.0, 4.0, 0.1, 0.05, 0.02 };
    straight.shortShape = { 5.0, 2.0, 0.05, 0.1, 0.02 };
    return heuristicPitchModel ({ singing, straight });
}

picojson::value timingModel()
{
    FixedOutputTimingSpec spec;
    // Decoded: onsets on the beat, onset consonants 70 ms before it, codas 60 ms long.
    spec.outputs = { 0.0f, -0.6129032f, -0.6774194f };
    spec.singerCount = 1;
    // Keys are spelled as in demoPhonemes. Fricatives get factors above 1 and stops 0.6, so s has
    // more than twice the value of t.
    spec.durationTable = { { "s", 1.3 }, { "sh", 1.3 }, { "f", 1.1 }, { "t", 0.6 }, { "k", 0.6 }, { "p", 0.6 },
                           { "r", 0.8 },  { "l", 0.8 },  { "n", 0.9 }, { "m", 0.9 }, { "d", 0.6 }, { "b", 0.6 } };
    return fixedOutputTimingModel (spec);
}
} // namespace Tvk::Writer::Demo
