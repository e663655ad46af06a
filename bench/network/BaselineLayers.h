#pragma once
// The same layer shapes as the core's networks, written two other ways: with
// Eigen and as plain scalar loops. Weights are random; only the cost matters.
#include <cstdint>
#include <memory>
#include <vector>

namespace Bench
{
struct NetworkShape
{
    const char* name;
    std::int32_t inputWidth, inputTaps, channels, kernelSize, skipWidth, denseWidth, denseLayers, output;
    std::vector<std::int32_t> dilations;
};

/** The shapes the benchmarks run: from a small model to a large one. */
const std::vector<NetworkShape>& networkShapes();

struct GruShape
{
    const char* name;
    std::int32_t inputs, hidden;
};
const std::vector<GruShape>& gruShapes();

/** One streaming network: convolution stack then dense stack and head, per frame. */
class StreamingNetwork
{
public:
    virtual ~StreamingNetwork() = default;
    virtual void step (const float* frame, float* out) = 0;
};

/** One GRU direction step on an input row; h is updated in place. */
class GruCell
{
public:
    virtual ~GruCell() = default;
    virtual void step (const float* x, float* h) = 0;
};

std::unique_ptr<StreamingNetwork> makeEigenNetwork (const NetworkShape& shape);
std::unique_ptr<StreamingNetwork> makeScalarNetwork (const NetworkShape& shape);
std::unique_ptr<GruCell> makeEigenGru (const GruShape& shape);
std::unique_ptr<GruCell> makeScalarGru (const GruShape& shape);

/** Deterministic values in [-scale, scale). */
std::vector<float> randomValues (std::size_t count, float scale, std::uint32_t seed);
} // namespace Bench
