#pragma once
#include <cstdint>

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

    /** One gated block b: writes out rows b .. n - 1 - b from in (n x H each); scratch holds 2H floats. */
    void gatedBlock (const TimingModel& model, const float* in, std::int32_t n, std::int32_t b, std::int32_t singer,
                     const DenseStack& conv, const DenseStack& cond, float* out, float* scratch);
} // namespace TimingNetwork
} // namespace Tvk
