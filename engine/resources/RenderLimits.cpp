/*
 * Compares the figures a pitch or timbre model reports with the engine's fixed limits and words
 * the first mismatch as a message. Each check skips its remaining tests once one has produced
 * text, so an empty string means that all of them passed.
 */
#include "engine/resources/RenderLimits.h"

namespace Zel::SynthRT::Resource
{
namespace
{
std::string frameGridProblem (const char* model, std::int32_t rate, std::int32_t hop)
{
    // Both must match exactly: 48000 Hz with hops of 240 also steps by 5 ms, yet is refused.
    if (rate != RenderLimits::sampleRate || hop != RenderLimits::hop)
        return std::string ("The ") + model + " model runs at " + std::to_string (rate) + " Hz with hops of "
             + std::to_string (hop) + " samples; the engine renders at 32000 Hz with hops of 160 samples.";
    return {};
}

std::string widthProblem (const char* model, std::int32_t dim, std::int32_t least, std::int32_t most)
{
    // Both ends are allowed: a pitch width of 2 or 1024 passes, 1 or 1025 does not.
    if (dim < least || dim > most)
        return std::string ("The ") + model + " model's frames hold " + std::to_string (dim) + " values; the engine takes "
             + std::to_string (least) + " to " + std::to_string (most) + ".";
    return {};
}
} // namespace

std::string checkPitchModelInfo (const Core::PitchModelInfo& info)
{
    auto problem = frameGridProblem ("pitch", info.sampleRate, info.hop);
    if (problem.empty())
        problem = widthProblem ("pitch", info.dim, RenderLimits::minPitchDim, RenderLimits::maxPitchDim);
    return problem;
}

std::string checkTimbreModelInfo (const Core::TimbreModelInfo& info)
{
    auto problem = frameGridProblem ("timbre", info.sampleRate, info.hop);
    if (problem.empty())
        problem = widthProblem ("timbre", info.dim, 1, RenderLimits::maxTimbreDim);
    // Lead columns are counted within the row, so 0 up to dim is valid.
    if (problem.empty() && (info.leadColumns < 0 || info.leadColumns > info.dim))
        problem = "The timbre model's frames hold " + std::to_string (info.dim) + " values but "
                + std::to_string (info.leadColumns) + " lead columns.";
    // Zero singers is accepted.
    if (problem.empty() && info.singerCount < 0)
        problem = "The timbre model reports a negative singer count.";
    return problem;
}
} // namespace Zel::SynthRT::Resource
