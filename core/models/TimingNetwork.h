#pragma once
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace Tvk
{
class TimingModel;
struct DenseStack;

/** The timing network over n feature rows: three outputs per row. */
namespace TimingNetwork
{
    /**
        rows: n x model.inputSize floats; out: n x 3 floats, of which rows 3 to
        n - 4 are written. singer must lie in 0 .. singerCount - 1.
    */
    void run (const TimingModel& model, const float* rows, std::int32_t n, std::int32_t singer, float* out);

    struct FreeDeleter
    {
        void operator() (float* p) const noexcept { std::free (p); }
    };

    /** run taken apart: each layer's rows go a slice at a time, in run's order. */
    struct Run
    {
        const float* rows = nullptr;
        float* out = nullptr;
        std::int32_t n = 0;
        std::int32_t singer = 0;
        std::unique_ptr<float[], FreeDeleter> a, b, scratch;
        std::int32_t layer = 0; ///< 0, 1 the dense layers, 2 to 4 the gated blocks, 5 the linear layer, 6 done
        std::int32_t row = -1;  ///< next row of the layer; -1 before its first
    };

    /** Sizes the buffers of run (arguments as run's); nothing is computed yet. */
    void start (const TimingModel& model, const float* rows, std::int32_t n, std::int32_t singer, float* out, Run& r);

    /** Up to rowSteps more rows of layers; true once out is written. */
    bool advance (const TimingModel& model, Run& r, std::int64_t rowSteps);

    /** One gated block b: writes out rows b .. n - 1 - b from in (n x H each); scratch holds 2H floats. */
    void gatedBlock (const TimingModel& model, const float* in, std::int32_t n, std::int32_t b, std::int32_t singer,
                     const DenseStack& conv, const DenseStack& cond, float* out, float* scratch);
} // namespace TimingNetwork
} // namespace Tvk
