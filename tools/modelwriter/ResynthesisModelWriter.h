#pragma once
#include <cstdint>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/NetworkWriter.h"
#include "tools/modelwriter/WeightWriter.h"

namespace Tvk::Writer
{
/** One analysis band group of an f0 model and the bounds of its bands. */
struct F0AnalysisSpec
{
    double sampleRate = 32000.0;
    std::int32_t hop = 160;
    std::int32_t fftSize = 1024;
    std::int32_t windowLength = 1024;
    std::int32_t taperLength = -1;
    std::int32_t bands = 16;
    double minFrequency = 50.0;
    double maxFrequency = 8000.0;
    double minLevelDb = -100.0;
    /** Every band's lower and upper normalisation bound. */
    float lower = -100.0f;
    float upper = 0.0f;
};

/** Contents of an f0 (resynthesis) model file. */
struct F0ModelSpec
{
    double lowCents = -2400.0;
    double highCents = 1200.0;
    std::vector<F0AnalysisSpec> analyses { F0AnalysisSpec {} };
    /** Write the one-configuration member instead of the list (first analysis only). */
    bool singleAnalysis = false;
    /** The bound arrays' encoding (array or f32). */
    Encoding boundsEncoding = Encoding::f32;
    /** Its input width is set to the analyses' band total when written. */
    NetworkSpec network;
};

/** A spec that loads: a small causal network with a pitch head and a voicing head. */
F0ModelSpec smallF0ModelSpec (Fill fill = Fill::random, std::uint32_t seed = 1);

/** Root object of an f0 model file. */
picojson::value f0Model (const F0ModelSpec& spec);
} // namespace Tvk::Writer
