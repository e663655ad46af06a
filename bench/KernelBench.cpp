// Throughput of the numeric kernels and block-matrix products on the shapes the
// models use, for every tier this processor runs, beside OpenBLAS on the same
// shapes. Prints Google Benchmark's table, then a summary in GFLOP/s and as a
// fraction of the measured 256-bit FMA peak of one core.
#include <benchmark/benchmark.h>
#include <cblas.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/nn/ModelArena.h"
#include "core/nn/kernels/BlockMatrix.h"
#include "core/nn/kernels/HalfFloat.h"
#include "core/nn/kernels/KernelTable.h"
#include "core/nn/kernels/VocoderBlockMatrix.h"

// Benchmarks are registered at run time under names built from group, implementation and shape,
// run by Google Benchmark, and gathered by a reporter into a map of best rates. The summary then
// builds the same names again to look those rates up, so registration and printing must agree on
// every string. Each benchmark prepares fixed pseudo-random operands before its timing loop and
// reports useful work through one shared counter. The peak has to be measured before the summary,
// which divides by it, and OpenBLAS is held to one thread so that both sides use one core.
extern "C" int openblas_get_num_threads (void);
extern "C" char* openblas_get_corename (void);
extern "C" char* openblas_get_config (void);
extern "C" void openblas_set_num_threads (int);

// Defined in FmaPeakTier0.cpp, whose loop uses 256-bit FMA instructions without testing for them.
// That is why main calls it only when the processor's tier is 0.
double measureFmaPeakFlopsPerSecond (double seconds);

namespace
{
using Tvk::Half;
using Tvk::KernelTable;

// In FLOP/s. Set by main before the benchmarks run and used as a divisor in cell, so it must not
// be zero by then.
double peakFlops = 0.0;

// One kernel shape: width outputs, and inputs vectors multiplied by the same weights. The length n
// of those vectors is passed separately.
struct Shape
{
    int width;
    int inputs;
};
// Each pair needs a case in runKernel. A pair without one makes the probe in registerAll fail, and
// the tier then silently has no benchmark for it.
const Shape kernelShapes[] = { { 16, 1 }, { 32, 1 }, { 64, 1 }, { 96, 1 }, { 32, 2 }, { 16, 4 }, { 16, 5 } };
// Used both as n for the kernels and as d for the square matrices. The values must stay multiples
// of 16, because benchFiveFrames steps through its outputs 16 at a time.
const int dimensions[] = { 64, 128, 256, 512 };

float randomValue (std::uint32_t& state)
{
    // The unsigned state wraps modulo 2^32. Its top 24 bits, 0 to 16777215, are made signed before
    // 8388608 is subtracted, so the result runs from -1 up to just below 1 and each step is exact
    // in a float.
    state = state * 1664525u + 1013904223u;
    return static_cast<float> (static_cast<std::int32_t> (state >> 8) - (1 << 23)) / static_cast<float> (1 << 23);
}

/** Weights, inputs and outputs for one product shape, 32-byte aligned. */
struct Operands
{
    // Six bytes per weight cover the float and the binary16 copy. The vectors need 40 bytes per
    // input (five in xs, five in packedX) and 20 per output, so 64 bytes for each leaves a margin,
    // and the extra 1 MiB leaves room for alignment.
    Operands (int width, int inputs, int n)
        : arena (static_cast<std::int64_t> (width) * n * 6 + static_cast<std::int64_t> (n + width) * 64 + (1 << 20)),
          width (width), inputs (inputs), n (n)
    {
        // With a fixed seed, operands of equal width and n hold the same numbers in every
        // benchmark, whatever their inputs count, since five vectors are drawn each time.
        std::uint32_t state = 12345u;
        const std::int64_t count = static_cast<std::int64_t> (width) * n;
        wf = arena.allocateArray<float> (count);
        wh = arena.allocateArray<Half> (count);
        for (std::int64_t i = 0; i < count; ++i)
        {
            // Column-major with width as the column stride: the weight of output r and input c is
            // at r + c * width. The BLAS calls pass the same stride as lda.
            wf[i] = randomValue (state) * 0.1f;
            wh[i] = Tvk::HalfFloat::floatToHalfPortable (wf[i]);
        }
        for (int k = 0; k < 5; ++k)
        {
            xs[k] = arena.allocateArray<float> (n);
            for (int i = 0; i < n; ++i)
                xs[k][i] = randomValue (state);
        }
        // Five output columns side by side. ys points at each of them (for width 16, ys[2] is
        // block + 32), so calls with separate outputs and calls with one output matrix write the
        // same memory.
        block = arena.allocateArray<float> (static_cast<std::int64_t> (width) * 5);
        // Every product here adds to its outputs, so they need a defined starting value.
        std::memset (block, 0, sizeof (float) * static_cast<std::size_t> (width) * 5);
        for (int k = 0; k < 5; ++k)
            ys[k] = block + k * width;
        // sgemm wants its inputs as one n x k matrix, while the xs arrays are separate
        // allocations. This copy puts them in adjacent columns with a stride of n.
        packedX = arena.allocateArray<float> (static_cast<std::int64_t> (n) * 5);
        for (int k = 0; k < 5; ++k)
            std::memcpy (packedX + k * n, xs[k], sizeof (float) * static_cast<std::size_t> (n));
    }

    // Declared first, so it is built before the other members. Its size expression reads the
    // constructor's parameters, which hide the members of the same names that are not yet set.
    Tvk::Arena arena;
    int width, inputs, n;
    float* wf = nullptr;
    Half* wh = nullptr;
    float* xs[5] {};
    float* ys[5] {};
    float* block = nullptr;
    float* packedX = nullptr;
};

void countFlops (benchmark::State& state, double flopsPerIteration)
{
    // Call this after the timing loop, when iterations() is final. The library divides the total
    // by the measured time: 2048 flops over 1000000 iterations in 0.04 s gives 51.2 GFLOP/s.
    // SummaryReporter looks the counter up by this exact name.
    state.counters["FLOP/s"] = benchmark::Counter (flopsPerIteration * static_cast<double> (state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

bool tableFor (benchmark::State& state, int tier, KernelTable& table)
{
    // On false the caller must return before its timing loop. The run is then marked as an error,
    // SummaryReporter passes over it, and the summary shows a dash.
    if (KernelTable::selectTier (table, tier))
        return true;
    state.SkipWithError ("tier not available on this processor");
    return false;
}

/** One call of the tier's product kernel for the shape; false when the tier has none. */
bool runKernel (const KernelTable& t, bool half, Operands& o)
{
    // The stride equals the width because the columns of wf and wh are packed without gaps.
    const int n = o.n, s = o.width;
    auto** x = o.xs;
    auto** y = o.ys;
    // Width and inputs form one decimal key, 32 and 2 giving 322. This stays unique while inputs
    // is below 10.
    switch (o.width * 10 + o.inputs)
    {
        case 161:
            // The comma expression makes the call and then yields true. The entry is not tested
            // for null, so the table must have a kernel for the precision asked for.
            return half ? (t.mulAddF16x16 (o.wh, x[0], y[0], n, s), true) : (t.mulAddF32x16 (o.wf, x[0], y[0], n, s), true);
        case 321:
            return half ? (t.mulAddF16x32 (o.wh, x[0], y[0], n, s), true) : (t.mulAddF32x32 (o.wf, x[0], y[0], n, s), true);
        case 641:
            return half ? (t.mulAddF16x64 (o.wh, x[0], y[0], n, s), true) : (t.mulAddF32x64 (o.wf, x[0], y[0], n, s), true);
        case 961:
            return half ? (t.mulAddF16x96 (o.wh, x[0], y[0], n, s), true) : (t.mulAddF32x96 (o.wf, x[0], y[0], n, s), true);
        case 322:
            // The binary16 entry is called directly, while the float one is optional and its
            // absence is reported as false. Batch2 takes a single output pointer, hence block and
            // not ys.
            if (half)
                t.mulAddF16x32Batch2 (o.wh, x[0], x[1], o.block, n, s);
            else if (t.mulAddF32x32Batch2 != nullptr)
                t.mulAddF32x32Batch2 (o.wf, x[0], x[1], o.block, n, s);
            else
                return false;
            return true;
        case 164:
            if (half)
                t.mulAddF16x16Batch4 (o.wh, x[0], x[1], x[2], x[3], o.block, n, s);
            else if (t.mulAddF32x16Batch4 != nullptr)
                t.mulAddF32x16Batch4 (o.wf, x[0], x[1], x[2], x[3], o.block, n, s);
            else
                return false;
            return true;
        case 165:
            // Batch5 takes one pointer per output vector, unlike Batch2 and Batch4. The pointers
            // still lead into block.
            if (half)
                t.mulAddF16x16Batch5 (o.wh, x[0], x[1], x[2], x[3], x[4], y[0], y[1], y[2], y[3], y[4], n, s);
            else
                t.mulAddF32Batch5 (o.wf, x[0], x[1], x[2], x[3], x[4], y[0], y[1], y[2], y[3], y[4], n, s);
            return true;
        default: return false;
    }
}

void benchKernel (benchmark::State& state, int tier, bool half, Shape shape, int n)
{
    KernelTable table;
    if (! tableFor (state, tier, table))
        return;
    // Built outside the loop, so that filling the operands is not timed.
    Operands o (shape.width, shape.inputs, n);
    for (auto _ : state)
    {
        // The result can be ignored, since registerAll has already left out shapes for which a
        // usable tier has no kernel.
        runKernel (table, half, o);
        // Makes the compiler treat memory as read and written here, so the stores of one iteration
        // cannot be dropped or merged with the next.
        benchmark::ClobberMemory();
    }
    // One multiply and one add per weight and input vector: width 32, n 128 and 2 inputs make
    // 16384 flops.
    countFlops (state, 2.0 * shape.width * n * shape.inputs);
}

void benchSgemv (benchmark::State& state, Shape shape, int n)
{
    Operands o (shape.width, shape.inputs, n);
    for (auto _ : state)
    {
        // One call per input vector, as sgemv takes no more. The final 1.0f before the output is
        // beta, which makes the call add to y as the kernels do.
        for (int k = 0; k < shape.inputs; ++k)
            cblas_sgemv (CblasColMajor, CblasNoTrans, shape.width, n, 1.0f, o.wf, shape.width, o.xs[k], 1, 1.0f, o.ys[k], 1);
        benchmark::ClobberMemory();
    }
    countFlops (state, 2.0 * shape.width * n * shape.inputs);
}

void benchSgemm (benchmark::State& state, Shape shape, int n)
{
    Operands o (shape.width, shape.inputs, n);
    for (auto _ : state)
    {
        // Multiplies width x n weights by n x inputs vectors into width x inputs outputs, the same
        // result as the loop in benchSgemv but with all the vectors available to OpenBLAS at once.
        cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, shape.width, shape.inputs, n, 1.0f, o.wf, shape.width,
                     o.packedX, n, 1.0f, o.block, shape.width);
        benchmark::ClobberMemory();
    }
    countFlops (state, 2.0 * shape.width * n * shape.inputs);
}

/** A whole network matrix (blocks of 96), d x d, as the streaming steps use it. */
void benchNetworkMatrix (benchmark::State& state, int tier, int d)
{
    KernelTable table;
    if (! tableFor (state, tier, table))
        return;
    Tvk::Arena arena (64 << 20);
    // The order matters: place creates the matrix in the arena, init gives it its size, and then
    // values can be set. One table serves filling and multiplying, so the stored weights suit the
    // kernels that read them.
    auto* m = Tvk::BlockMatrix::place (arena, table);
    m->init (d, d, arena);
    std::uint32_t seed = 7u;
    for (int o = 0; o < d; ++o)
        for (int i = 0; i < d; ++i)
            m->setValue (table, o, i, randomValue (seed) * 0.1f);
    float* x = arena.allocateArray<float> (d);
    for (int i = 0; i < d; ++i)
        x[i] = randomValue (seed);
    // None of the dimensions is a multiple of 96 (128 is 96 + 32), so the last block can reach
    // past d. The matrix itself says how long y must be.
    float* y = arena.allocateArray<float> (m->paddedOutputs());
    std::memset (y, 0, sizeof (float) * static_cast<std::size_t> (m->paddedOutputs()));
    for (auto _ : state)
    {
        m->multiplyAdd (table, x, d, d, y);
        benchmark::ClobberMemory();
    }
    // Counts d x d weights without padding, so work spent on padded rows lowers the rate instead
    // of inflating it.
    countFlops (state, 2.0 * d * d);
}

/** A vocoder convolution tap (blocks of 16), d x d, five frames at a time. */
void benchFiveFrames (benchmark::State& state, int tier, int d)
{
    KernelTable table;
    if (! tableFor (state, tier, table))
        return;
    Tvk::Arena arena (64 << 20);
    auto* m = NVGen::BlockMatrix::place (arena, table);
    m->init (d, d, arena, 16);
    std::uint32_t seed = 9u;
    for (int o = 0; o < d; ++o)
        for (int i = 0; i < d; ++i)
            m->setValue (table, o, i, randomValue (seed) * 0.1f);
    float* x[5];
    float* y[5];
    for (int k = 0; k < 5; ++k)
    {
        x[k] = arena.allocateArray<float> (d);
        y[k] = arena.allocateArray<float> (d);
        for (int i = 0; i < d; ++i)
        {
            x[k][i] = randomValue (seed);
            y[k][i] = 0.0f;
        }
    }
    for (auto _ : state)
    {
        // Each call produces 16 outputs for all five frames, starting at row c, with the output
        // pointers moved by the same c. For d = 64 that makes four calls.
        for (int c = 0; c < d; c += 16)
            m->multiplyAdd5 (table, x[0], x[1], x[2], x[3], x[4], y[0] + c, y[1] + c, y[2] + c, y[3] + c, y[4] + c, c, 0, d);
        benchmark::ClobberMemory();
    }
    countFlops (state, 2.0 * d * d * 5);
}

void benchDenseSgemv (benchmark::State& state, int d, int frames)
{
    // Operands serves as a dense d x d matrix here. frames may be at most 5, the number of vectors
    // it holds; registerAll passes 1 for the network matrix and 5 for the vocoder tap.
    Operands o (d, frames, d);
    for (auto _ : state)
    {
        for (int k = 0; k < frames; ++k)
            cblas_sgemv (CblasColMajor, CblasNoTrans, d, d, 1.0f, o.wf, d, o.xs[k], 1, 1.0f, o.ys[k], 1);
        benchmark::ClobberMemory();
    }
    countFlops (state, 2.0 * d * d * frames);
}

void benchDenseSgemm (benchmark::State& state, int d, int frames)
{
    Operands o (d, frames, d);
    for (auto _ : state)
    {
        // The sgemm counterpart of the loop in benchDenseSgemv, with the five frames as the
        // columns of packedX and block.
        cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, d, frames, d, 1.0f, o.wf, d, o.packedX, d, 1.0f, o.block, d);
        benchmark::ClobberMemory();
    }
    countFlops (state, 2.0 * d * d * frames);
}

std::string key (const std::string& group, const std::string& impl, const std::string& shape)
{
    // Gives names such as gemv/tier0/w16_k1_n64. Options that make the library append to a
    // benchmark's name, such as a thread count, would stop the summary from finding it.
    return group + "/" + impl + "/" + shape;
}

std::string kernelShape (Shape s, int n)
{
    return "w" + std::to_string (s.width) + "_k" + std::to_string (s.inputs) + "_n" + std::to_string (n);
}

void registerAll()
{
    // The names recur as literals in printSummary. "tier0" stands for the binary16 weights, and
    // the other entries use float weights.
    const struct { const char* name; int tier; bool half; } kernelImpls[] = {
        { "tier0", 0, true }, { "tier0-f32", 0, false }, { "tier1", 1, false }, { "tier3", 3, false },
    };
    for (const auto& shape : kernelShapes)
        for (int n : dimensions)
        {
            const auto s = kernelShape (shape, n);
            for (const auto& impl : kernelImpls)
            {
                if (! impl.half && impl.tier == 0 && shape.inputs > 1)
                    continue; // tier 0 keeps block weights in binary16 only
                // One trial call with n = 1 finds out whether the kernel exists. A tier this
                // processor lacks is registered all the same, because the && stops before the
                // call, and its benchmark then reports the skip.
                KernelTable probe;
                Operands probeOperands (shape.width, shape.inputs, 1);
                if (KernelTable::selectTier (probe, impl.tier) && ! runKernel (probe, impl.half, probeOperands))
                    continue; // the tier has no kernel of this shape
                benchmark::RegisterBenchmark (key ("gemv", impl.name, s).c_str(), benchKernel, impl.tier, impl.half, shape, n);
            }
            benchmark::RegisterBenchmark (key ("gemv", "sgemv", s).c_str(), benchSgemv, shape, n);
            // With one input no sgemm is registered, so its column shows a dash and the best
            // OpenBLAS figure is that of sgemv.
            if (shape.inputs > 1)
                benchmark::RegisterBenchmark (key ("gemv", "sgemm", s).c_str(), benchSgemm, shape, n);
        }

    for (int d : dimensions)
    {
        const auto s = "d" + std::to_string (d);
        for (int tier : { 0, 1, 3 })
        {
            benchmark::RegisterBenchmark (key ("matrix", "tier" + std::to_string (tier), s).c_str(), benchNetworkMatrix, tier, d);
            benchmark::RegisterBenchmark (key ("frames5", "tier" + std::to_string (tier), s).c_str(), benchFiveFrames, tier, d);
        }
        benchmark::RegisterBenchmark (key ("matrix", "sgemv", s).c_str(), benchDenseSgemv, d, 1);
        benchmark::RegisterBenchmark (key ("frames5", "sgemv", s).c_str(), benchDenseSgemv, d, 5);
        benchmark::RegisterBenchmark (key ("frames5", "sgemm", s).c_str(), benchDenseSgemm, d, 5);
    }
}

/** Keeps every run's rate so that the summary can put the implementations side by side. */
class SummaryReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
        {
            // The best repetition stands for the benchmark: on a shared or virtual
            // machine the slower ones measure the neighbours, not the kernel.
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const auto it = run.counters.find ("FLOP/s");
            if (it == run.counters.end())
                continue;
            // A name seen for the first time starts at 0.0, so any positive rate replaces it.
            // Aggregates such as the mean never get this far, as they fail the run type test.
            auto& best = rates[run.run_name.str()];
            best = std::max (best, it->second.value);
        }
        // The base class prints the usual table; without this call the rates would be kept but not
        // shown.
        ConsoleReporter::ReportRuns (runs);
    }

    std::map<std::string, double> rates;
};

std::string cell (const std::map<std::string, double>& rates, const std::string& k)
{
    // A name without a rate, because it was filtered out, skipped or not registered, becomes a
    // dash. With a 128 GFLOP/s peak, a rate of 102.4e9 prints as "102.4 (80%)".
    const auto it = rates.find (k);
    if (it == rates.end())
        return "-";
    char text[64];
    std::snprintf (text, sizeof text, "%.1f (%.0f%%)", it->second * 1e-9, 100.0 * it->second / peakFlops);
    return text;
}

double rateOf (const std::map<std::string, double>& rates, const std::string& k)
{
    const auto it = rates.find (k);
    // Zero stands for a missing rate: std::max passes over it and ratio turns it into a dash.
    return it == rates.end() ? 0.0 : it->second;
}

std::string ratio (double a, double b)
{
    // Also prevents a division by zero when the baseline did not run. Rates of 80 and 50 give
    // "1.60x".
    if (a <= 0.0 || b <= 0.0)
        return "-";
    char text[32];
    std::snprintf (text, sizeof text, "%.2fx", a / b);
    return text;
}

void printSummary (const std::map<std::string, double>& r)
{
    std::printf ("\n## Summary: GFLOP/s (share of the %.1f GFLOP/s FMA peak), best repetition\n\n", peakFlops * 1e-9);

    std::printf ("### Kernels (one call: `width` outputs, `inputs` input vectors, `n` inputs each)\n\n");
    std::printf ("| width | inputs | n | weights f16 / f32 | tier 0 (f16) | tier 0 (f32) | tier 1 | tier 3 | OpenBLAS sgemv | OpenBLAS sgemm | tier 0 / sgemv | tier 0 / best OpenBLAS |\n");
    std::printf ("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const auto& shape : kernelShapes)
        for (int n : dimensions)
        {
            const auto s = kernelShape (shape, n);
            const double blas = std::max (rateOf (r, key ("gemv", "sgemv", s)), rateOf (r, key ("gemv", "sgemm", s)));
            // Holds the number of weights, which the arguments below multiply by 2 for binary16
            // and 4 for float: 64 x 256 gives 32 / 64 KiB.
            const double bytes = static_cast<double> (shape.width) * n;
            std::printf ("| %d | %d | %d | %.0f / %.0f KiB | %s | %s | %s | %s | %s | %s | %s | %s |\n", shape.width, shape.inputs, n,
                         bytes * 2 / 1024, bytes * 4 / 1024, cell (r, key ("gemv", "tier0", s)).c_str(),
                         cell (r, key ("gemv", "tier0-f32", s)).c_str(), cell (r, key ("gemv", "tier1", s)).c_str(),
                         cell (r, key ("gemv", "tier3", s)).c_str(), cell (r, key ("gemv", "sgemv", s)).c_str(),
                         cell (r, key ("gemv", "sgemm", s)).c_str(),
                         ratio (rateOf (r, key ("gemv", "tier0", s)), rateOf (r, key ("gemv", "sgemv", s))).c_str(),
                         ratio (rateOf (r, key ("gemv", "tier0", s)), blas).c_str());
        }

    std::printf ("\n### Network matrix d x d, blocks of 96, one input (`Tvk::BlockMatrix::multiplyAdd`)\n\n");
    std::printf ("| d | tier 0 | tier 1 | tier 3 | OpenBLAS sgemv | tier 0 / OpenBLAS |\n|---|---|---|---|---|---|\n");
    for (int d : dimensions)
    {
        const auto s = "d" + std::to_string (d);
        std::printf ("| %d | %s | %s | %s | %s | %s |\n", d, cell (r, key ("matrix", "tier0", s)).c_str(),
                     cell (r, key ("matrix", "tier1", s)).c_str(), cell (r, key ("matrix", "tier3", s)).c_str(),
                     cell (r, key ("matrix", "sgemv", s)).c_str(),
                     ratio (rateOf (r, key ("matrix", "tier0", s)), rateOf (r, key ("matrix", "sgemv", s))).c_str());
    }

    std::printf ("\n### Vocoder tap d x d, blocks of 16, five frames (`NVGen::BlockMatrix::multiplyAdd5` per 16 outputs)\n\n");
    std::printf ("| d | tier 0 | tier 1 | tier 3 | OpenBLAS 5 x sgemv | OpenBLAS sgemm | tier 0 / sgemv | tier 0 / best OpenBLAS |\n|---|---|---|---|---|---|---|---|\n");
    for (int d : dimensions)
    {
        const auto s = "d" + std::to_string (d);
        const double blas = std::max (rateOf (r, key ("frames5", "sgemv", s)), rateOf (r, key ("frames5", "sgemm", s)));
        std::printf ("| %d | %s | %s | %s | %s | %s | %s | %s |\n", d, cell (r, key ("frames5", "tier0", s)).c_str(),
                     cell (r, key ("frames5", "tier1", s)).c_str(), cell (r, key ("frames5", "tier3", s)).c_str(),
                     cell (r, key ("frames5", "sgemv", s)).c_str(), cell (r, key ("frames5", "sgemm", s)).c_str(),
                     ratio (rateOf (r, key ("frames5", "tier0", s)), rateOf (r, key ("frames5", "sgemv", s))).c_str(),
                     ratio (rateOf (r, key ("frames5", "tier0", s)), blas).c_str());
    }
}
} // namespace

int main (int argc, char** argv)
{
    openblas_set_num_threads (1);
    // Removes the library's own flags from argv, so that the check after it sees just what is left
    // over.
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Best of several short runs, for the same reason as the best repetition.
    if (KernelTable::processorTier() == 0)
        for (int i = 0; i < 20; ++i)
            peakFlops = std::max (peakFlops, measureFmaPeakFlopsPerSecond (0.05));
    // 32 FLOP per cycle is two FMA pipes of 8 lanes with 2 flops each, so 128 GFLOP/s implies 4.00
    // GHz.
    std::printf ("processor tier %d; 256-bit FMA peak of one core %.1f GFLOP/s (%.2f GHz at 32 FLOP/cycle)\n",
                 KernelTable::processorTier(), peakFlops * 1e-9, peakFlops / 32e9);
    std::printf ("OpenBLAS %s, core %s, threads %d\n", openblas_get_config(), openblas_get_corename(),
                 openblas_get_num_threads());
    // The peak stays zero where the tier is not 0. It is replaced after the line above has printed
    // it, to keep the division in cell defined.
    if (peakFlops <= 0.0)
        peakFlops = 1.0;

    registerAll();
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    printSummary (reporter.rates);
    benchmark::Shutdown();
    return 0;
}
