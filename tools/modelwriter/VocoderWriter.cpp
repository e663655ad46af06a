/*
 * Generates a complete vocoder file tree with reproducible weights, and counts the parameters of
 * such a network. Layers are drawn one after another from a single seeded source into
 * VocoderWeights, scaled by their fan-in, and only then encoded into JSON objects, so a caller can
 * get the same numbers in plain (output, input, tap) order. Because the source keeps its state
 * between layers, the order of the draws is part of the result. The parameter count repeats the
 * layer shapes by hand and has to change together with them.
 */
#include "tools/modelwriter/VocoderWriter.h"

#include <cmath>

#include "tools/modelwriter/ModelFileWriter.h"

namespace Tvk::Writer
{
namespace
{
    /** A power of two near gain * 3.46 / sqrt(fan): keeps signal levels steady, and
        grid values stay exact in binary16. */
    float scaleFor (std::int32_t fan, float gain)
    {
        // Rounding the exponent down gives the largest power of two not above the target. For fan
        // 140 and gain 1 the target is about 0.292, so the scale is 0.25.
        const double target = gain * 3.46 / std::sqrt (static_cast<double> (fan));
        return static_cast<float> (std::exp2 (std::floor (std::log2 (target))));
    }

    // Draws layers and encodes them. It holds the spec by reference, so the spec must outlive it,
    // and each make call advances the shared source.
    struct Builder
    {
        const VocoderSpec& spec;
        WeightSource source;

        VocoderWeights::Layer make (std::int32_t in, std::int32_t out, std::int32_t taps, float gain)
        {
            VocoderWeights::Layer layer;
            layer.in = in;
            layer.out = out;
            layer.taps = taps;
            // Weights are drawn before biases; swapping the two draws would change the values made
            // from a given seed. The first factor is widened so that the product is computed in
            // size_t.
            layer.weight = source.weights (static_cast<std::size_t> (in) * out * taps);
            const float scale = scaleFor (in * taps, gain);
            for (auto& v : layer.weight)
                v *= scale;
            // The extra factor of 1/16 keeps biases within [-0.03125, 0.03125) and, being a power
            // of two, adds no rounding.
            layer.bias = source.biases (static_cast<std::size_t> (out));
            for (auto& v : layer.bias)
                v *= 0.0625f;
            return layer;
        }

        picojson::value object (const VocoderWeights::Layer& layer, bool transposed) const
        {
            std::vector<float> stored = layer.weight;
            // "*F32" of a transposed layer is stored input-major; everything else output-major.
            if (transposed && spec.encoding == Encoding::f32)
            {
                // Walks inputs in the outer loop while at() reads the output-major source. With 2
                // inputs, 3 outputs and 1 tap, stored[1] is output 1 of input 0, which sits at
                // weight[2]. The copy has the right size already, since only the order changes.
                std::size_t index = 0;
                for (std::int32_t i = 0; i < layer.in; ++i)
                    for (std::int32_t o = 0; o < layer.out; ++o)
                        for (std::int32_t t = 0; t < layer.taps; ++t)
                            stored[index++] = layer.at (o, i, t);
            }
            picojson::object obj;
            obj[keyOf ("weight")] = encodeFloats (stored, spec.encoding);
            obj[keyOf ("bias")] = encodeFloats (layer.bias, spec.encoding);
            return picojson::value (obj);
        }
    };

    picojson::value intArray (const std::vector<std::int32_t>& values)
    {
        picojson::array a;
        for (const auto v : values)
            a.emplace_back (static_cast<double> (v));
        return picojson::value (a);
    }
} // namespace

VocoderSpec realisticVocoderSpec()
{
    return VocoderSpec {};
}

VocoderSpec smallVocoderSpec()
{
    VocoderSpec spec;
    spec.conditioningChannels = 4;
    spec.kernelSize = 3;
    spec.writeSecondKernelSize = false;
    spec.withSecondConv = false;
    // Each kernel equals its up-sampling factor, which is what leaves one tap per phase.
    spec.upsampleKernels = { 5, 4, 4, 2 };
    spec.dilations = { { 1, 2, 3 } };
    return spec;
}

picojson::value vocoderModel (const VocoderSpec& spec, VocoderWeights* weightsOut)
{
    // All layers below share this source. Reordering the make calls, or adding one in between,
    // changes every later layer that has random values.
    Builder b { spec, WeightSource (spec.fill, spec.seed) };
    VocoderWeights w;
    const std::int32_t H = spec.hiddenChannels;
    const std::int32_t K = spec.kernelSize;
    // When the second size isn't written, the weights must have the size the loader will assume,
    // which is kernelSize.
    const std::int32_t K2 = spec.writeSecondKernelSize ? spec.secondKernelSize : K;
    auto factor = [&] (int s) { return spec.factors.at (static_cast<std::size_t> (s)); };
    auto upKernel = [&] (int s) { return spec.upsampleKernels.at (static_cast<std::size_t> (s)); };

    // The fixed 16 channels here and in the output convolution equal H >> 4 at the default width
    // of 256, which is what joins them to the strided and up-sampling layers.
    w.inputConv = b.make (1, 16, K, 1.0f);
    w.conditioningConv = b.make (spec.conditioningChannels, H, K, 1.0f);
    // The strided layers mirror the up-sampling stages in reverse. With H = 256 they go 16 to 32,
    // 32 to 64 and 64 to 128 channels, using the kernels of stages 3, 2 and 1; the kernel of stage
    // 0 has no strided partner.
    for (int i = 0; i < 3; ++i)
        w.strided[i] = b.make (H >> (4 - i), H >> (3 - i), upKernel (3 - i), 1.0f);
    for (int s = 0; s < 4; ++s)
    {
        // Each output frame of a transposed layer sees about kernel / factor taps.
        const std::int32_t perPhase = std::max (1, upKernel (s) / factor (s));
        w.upsample[s] = b.make (H >> s, H >> (s + 1), upKernel (s), 1.0f);
        // Replaces the scale that make applied for the full kernel by the one for the taps that
        // overlap. In stage 0 of the default spec, kernel 10 and factor 5 give 2 taps, so the fans
        // are 512 and 2560, the scales 0.125 and 0.0625, and the weights are doubled.
        const float scale = scaleFor ((H >> s) * perPhase, 1.0f) / scaleFor ((H >> s) * upKernel (s), 1.0f);
        for (auto& v : w.upsample[s].weight)
            v *= scale;
        for (int j = 0; j < 3; ++j)
        {
            w.first[s][j] = b.make (H >> (s + 1), H >> (s + 1), K, 0.5f);
            if (spec.withSecondConv)
                w.second[s][j] = b.make (H >> (s + 1), H >> (s + 1), K2, 0.5f);
        }
    }
    w.outputConv = b.make (16, 1, K, spec.outputGain);

    picojson::object params;
    params[keyOf ("aux_channels")] = picojson::value (static_cast<double> (spec.conditioningChannels));
    params[keyOf ("channels")] = picojson::value (static_cast<double> (H));
    params[keyOf ("kernel_size")] = picojson::value (static_cast<double> (K));
    params[keyOf ("upsample_scales")] = intArray (spec.factors);
    params[keyOf ("upsample_kernel_sizes")] = intArray (spec.upsampleKernels);
    params[keyOf ("spare_ints")] = intArray (spec.spareInts);
    picojson::array dilations;
    for (const auto& row : spec.dilations)
        dilations.push_back (intArray (row));
    params[keyOf ("resblock_dilations")] = picojson::value (dilations);
    // Leaving the key out altogether is what triggers the loader's fallback.
    if (spec.writeSecondKernelSize)
        params[keyOf ("second_kernel_size")] = picojson::value (static_cast<double> (spec.secondKernelSize));

    picojson::object config;
    config[keyOf ("generator_params")] = picojson::value (params);

    picojson::object network;
    network[keyOf ("input_conv")] = b.object (w.inputConv, false);
    network[keyOf ("aux_conv")] = b.object (w.conditioningConv, false);
    picojson::array strided, upsamples, stacks;
    for (const auto& layer : w.strided)
        strided.push_back (b.object (layer, false));
    for (int s = 0; s < 4; ++s)
    {
        // Only these layers are marked as transposed, so only they can be reordered for storage.
        upsamples.push_back (b.object (w.upsample[s], true));
        picojson::array units;
        for (int j = 0; j < 3; ++j)
        {
            picojson::object unit;
            unit[keyOf ("conv1")] = b.object (w.first[s][j], false);
            if (spec.withSecondConv)
                unit[keyOf ("conv2")] = b.object (w.second[s][j], false);
            units.emplace_back (unit);
        }
        stacks.emplace_back (units);
    }
    network[keyOf ("downsamples")] = picojson::value (strided);
    network[keyOf ("upsamples")] = picojson::value (upsamples);
    network[keyOf ("resblocks")] = picojson::value (stacks);
    network[keyOf ("output_conv")] = b.object (w.outputConv, false);

    picojson::object root;
    root[keyOf ("config")] = picojson::value (config);
    root[keyOf ("generator")] = picojson::value (network);
    if (spec.withNormalizer)
    {
        // A separate source with its own seed keeps the statistics random even when the layer fill
        // is zero, and leaves the layer draws untouched.
        WeightSource stats (Fill::random, spec.seed + 7u);
        w.mean = stats.weights (static_cast<std::size_t> (spec.conditioningChannels));
        w.std = stats.weights (static_cast<std::size_t> (spec.conditioningChannels));
        for (auto& v : w.std)
            v = 1.0f + v; // 0.5 .. 1.5
        picojson::object normalizer;
        normalizer[keyOf ("mean")] = encodeFloats (w.mean, Encoding::f32);
        normalizer[keyOf ("scale")] = encodeFloats (w.std, Encoding::f32);
        root[keyOf ("stats")] = picojson::value (normalizer);
    }
    // Moving is possible only here, after the last read of w. Without a normalizer, mean and std
    // arrive empty.
    if (weightsOut != nullptr)
        *weightsOut = std::move (w);
    return picojson::value (root);
}

// Adds in * out * taps + out for each layer, in 64 bits. The normalizer's mean and scale aren't
// counted.
std::int64_t vocoderParameterCount (const VocoderSpec& spec)
{
    const std::int64_t H = spec.hiddenChannels, K = spec.kernelSize;
    const std::int64_t K2 = spec.writeSecondKernelSize ? spec.secondKernelSize : K;
    // The input, conditioning and output convolutions; the last has a single output and so a
    // single bias.
    std::int64_t n = (16 * K + 16) + (spec.conditioningChannels * H * K + H) + (16 * K + 1);
    for (int i = 0; i < 3; ++i)
        n += (H >> (4 - i)) * (H >> (3 - i)) * spec.upsampleKernels.at (static_cast<std::size_t> (3 - i)) + (H >> (3 - i));
    for (int s = 0; s < 4; ++s)
    {
        const std::int64_t c = H >> (s + 1);
        n += (H >> s) * c * spec.upsampleKernels.at (static_cast<std::size_t> (s)) + c;
        // Three residual units per stage, each with c channels in and out. Dilation spreads the
        // taps without adding any, so it doesn't appear here.
        n += 3 * (c * c * K + c);
        if (spec.withSecondConv)
            n += 3 * (c * c * K2 + c);
    }
    return n;
}
} // namespace Tvk::Writer
