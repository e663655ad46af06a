#pragma once
#include <cstdint>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/WeightWriter.h"

namespace Tvk::Writer
{
/** Shape and contents of a neural vocoder file. */
struct VocoderSpec
{
    std::int32_t conditioningChannels = 20;
    std::int32_t hiddenChannels = 256;
    std::int32_t kernelSize = 7;
    /** Written only when writeSecondKernelSize; the loader then falls back to kernelSize. */
    std::int32_t secondKernelSize = 7;
    bool writeSecondKernelSize = true;
    bool withSecondConv = true;
    std::vector<std::int32_t> factors { 5, 4, 4, 2 };
    std::vector<std::int32_t> upsampleKernels { 10, 8, 8, 4 };
    std::vector<std::vector<std::int32_t>> dilations { { 1, 3, 5 } };
    std::vector<std::int32_t> spareInts { 0 };
    bool withNormalizer = true;
    Encoding encoding = Encoding::f32;
    Fill fill = Fill::random;
    std::uint32_t seed = 1;
    /** Scales the output convolution; the default keeps blocks well under the overload guard. */
    float outputGain = 1.0f;
};

/** The configuration of a production-size vocoder: about 1.45 million parameters. */
VocoderSpec realisticVocoderSpec();

/** A quick one: kernel 3, one convolution per residual unit, one tap per up-sampling phase. */
VocoderSpec smallVocoderSpec();

/** Every array of a vocoder in (output, input, tap) order, whatever order the file uses. */
struct VocoderWeights
{
    struct Layer
    {
        std::int32_t in = 0, out = 0, taps = 0;
        std::vector<float> weight, bias;
        float at (std::int32_t o, std::int32_t i, std::int32_t t) const
        {
            return weight[(static_cast<std::size_t> (o) * static_cast<std::size_t> (in) + static_cast<std::size_t> (i)) * static_cast<std::size_t> (taps)
                          + static_cast<std::size_t> (t)];
        }
    };
    Layer inputConv, conditioningConv, outputConv;
    Layer strided[3];
    Layer upsample[4];
    Layer first[4][3], second[4][3];
    std::vector<float> mean, std;
};

/** Root object of a vocoder file; fills weights when given. */
picojson::value vocoderModel (const VocoderSpec& spec, VocoderWeights* weights = nullptr);

/** Number of weights and biases of a vocoder of this shape. */
std::int64_t vocoderParameterCount (const VocoderSpec& spec);
} // namespace Tvk::Writer
