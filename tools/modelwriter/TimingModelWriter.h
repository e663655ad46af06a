#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/ModelFileWriter.h"

namespace Tvk::Writer
{
/**
    A timing model whose network gives the same three outputs for every note:
    all weights 0, seeded random biases, and the output layer's bias set to
    outputs (onset shift, onset length, coda length before decoding).
*/
struct FixedOutputTimingSpec
{
    std::array<float, 3> outputs { 0.0f, 0.0f, 0.0f };
    std::int32_t hiddenSize = 8;
    std::int32_t singerCount = 2;
    std::int32_t inputSize = 82;
    Encoding encoding = Encoding::f32;
    std::uint32_t weightSeed = 5;
    std::map<std::string, double> durationTable;
};

picojson::value fixedOutputTimingModel (const FixedOutputTimingSpec& spec);

/** A timing model file of the usable input size (82) with the given fill. */
picojson::value usableTimingModel (Fill fill, std::int32_t hiddenSize, std::int32_t singerCount, std::uint32_t seed,
                                   Encoding encoding = Encoding::f32);

/** One damaged variant of a timing model file, with what is wrong with it. */
struct DamagedFile
{
    std::string label;
    Bytes file;
};

/**
    Variants of a valid timing model root that every loader must refuse: each
    root member missing or of the wrong type, a network size missing or not a
    number, every layer's weight or bias missing or one value short, a
    dictionary entry that isn't a number, broken JSON, a cut file and a tiny one.
*/
std::vector<DamagedFile> damagedTimingModels (const picojson::value& root);
} // namespace Tvk::Writer
