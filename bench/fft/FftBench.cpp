// Real FFT of the synthesizer beside FFTW (single precision) and KissFFT, at the
// lengths the synthesizer and the rendering engine use. Not a test.
//
// forward: copy n samples into the transform's buffer, then one forward transform.
// inverse: copy a half spectrum into the buffer, then one inverse transform.
// roundTrip: one forward and one inverse transform, then a 1/n rescale.
// Every library does the same copies and rescales, so the differences are the transforms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <fftw3.h>
#include <kiss_fftr.h>

#include "core/render/Dft.h"
#include "core/render/RealFft.h"

namespace
{
std::vector<float> signal (std::int32_t n)
{
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> u (-1.0f, 1.0f);
    std::vector<float> v (static_cast<std::size_t> (n) + 2, 0.0f);
    for (std::int32_t i = 0; i < n; ++i)
        v[static_cast<std::size_t> (i)] = u (rng);
    return v;
}

void rescale (float* data, std::int32_t count, std::int32_t n)
{
    const float scale = 1.0f / static_cast<float> (n);
    for (std::int32_t i = 0; i < count; ++i)
        data[i] *= scale;
}

void ours (benchmark::State& state, bool roundTrip)
{
    const auto n = static_cast<std::int32_t> (state.range (0));
    Tvk::Dft dft;
    dft.setup (n, n);
    const auto input = signal (n);
    std::copy (input.begin(), input.end(), dft.work);
    for (auto _ : state)
    {
        if (! roundTrip)
            std::copy (input.begin(), input.begin() + n, dft.work);
        Tvk::RealFft::transform (dft, n, 0u);
        benchmark::DoNotOptimize (dft.work);
        benchmark::ClobberMemory();
        if (roundTrip)
        {
            Tvk::RealFft::transform (dft, n, 1u);
            rescale (dft.work, n, n);
        }
    }
}

/** Inverse alone: copy a half spectrum in, transform back. */
void oursInverse (benchmark::State& state)
{
    const auto n = static_cast<std::int32_t> (state.range (0));
    Tvk::Dft dft;
    dft.setup (n, n);
    auto spectrum = signal (n);
    std::copy (spectrum.begin(), spectrum.end(), dft.work);
    Tvk::RealFft::transform (dft, n, 0u);
    std::copy (dft.work, dft.work + n + 2, spectrum.begin());
    for (auto _ : state)
    {
        std::copy (spectrum.begin(), spectrum.end(), dft.work);
        Tvk::RealFft::transform (dft, n, 1u);
        benchmark::DoNotOptimize (dft.work);
        benchmark::ClobberMemory();
    }
}

void fftwInverse (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    auto* data = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<std::size_t> (n + 2)));
    auto* spectrumData = reinterpret_cast<fftwf_complex*> (data);
    fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, data, spectrumData, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d (n, spectrumData, data, FFTW_MEASURE);
    auto spectrum = signal (n);
    std::copy (spectrum.begin(), spectrum.end(), data);
    fftwf_execute (forward);
    std::copy (data, data + n + 2, spectrum.begin());
    for (auto _ : state)
    {
        std::copy (spectrum.begin(), spectrum.end(), data);
        fftwf_execute (backward);
        benchmark::DoNotOptimize (data);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (backward);
    fftwf_free (data);
}

void kissInverse (benchmark::State& state)
{
    const auto n = static_cast<int> (state.range (0));
    kiss_fftr_cfg forward = kiss_fftr_alloc (n, 0, nullptr, nullptr);
    kiss_fftr_cfg backward = kiss_fftr_alloc (n, 1, nullptr, nullptr);
    auto time = signal (n);
    std::vector<kiss_fft_cpx> spectrum (static_cast<std::size_t> (n / 2 + 1));
    kiss_fftr (forward, time.data(), spectrum.data());
    auto work = spectrum;
    for (auto _ : state)
    {
        std::copy (spectrum.begin(), spectrum.end(), work.begin());
        kiss_fftri (backward, work.data(), time.data());
        benchmark::DoNotOptimize (time.data());
        benchmark::ClobberMemory();
    }
    kiss_fftr_free (forward);
    kiss_fftr_free (backward);
}

void fftw (benchmark::State& state, bool roundTrip)
{
    const auto n = static_cast<int> (state.range (0));
    auto* data = static_cast<float*> (fftwf_malloc (sizeof (float) * static_cast<std::size_t> (n + 2)));
    auto* spectrum = reinterpret_cast<fftwf_complex*> (data);
    // In place, as ours runs; FFTW_MEASURE picks its fastest plan for this machine.
    fftwf_plan forward = fftwf_plan_dft_r2c_1d (n, data, spectrum, FFTW_MEASURE);
    fftwf_plan backward = fftwf_plan_dft_c2r_1d (n, spectrum, data, FFTW_MEASURE);
    const auto input = signal (n);
    std::copy (input.begin(), input.end(), data);
    for (auto _ : state)
    {
        if (! roundTrip)
            std::copy (input.begin(), input.begin() + n, data);
        fftwf_execute (forward);
        benchmark::DoNotOptimize (data);
        benchmark::ClobberMemory();
        if (roundTrip)
        {
            fftwf_execute (backward);
            rescale (data, n, n);
        }
    }
    fftwf_destroy_plan (forward);
    fftwf_destroy_plan (backward);
    fftwf_free (data);
}

void kiss (benchmark::State& state, bool roundTrip)
{
    const auto n = static_cast<int> (state.range (0));
    kiss_fftr_cfg forward = kiss_fftr_alloc (n, 0, nullptr, nullptr);
    kiss_fftr_cfg backward = kiss_fftr_alloc (n, 1, nullptr, nullptr);
    const auto input = signal (n);
    auto time = input;
    std::vector<kiss_fft_cpx> spectrum (static_cast<std::size_t> (n / 2 + 1));
    for (auto _ : state)
    {
        // Out of place only: the copy stands for the one the others make.
        if (! roundTrip)
            std::copy (input.begin(), input.begin() + n, time.begin());
        kiss_fftr (forward, time.data(), spectrum.data());
        benchmark::DoNotOptimize (spectrum.data());
        benchmark::ClobberMemory();
        if (roundTrip)
        {
            kiss_fftri (backward, spectrum.data(), time.data());
            rescale (time.data(), n, n);
        }
    }
    kiss_fftr_free (forward);
    kiss_fftr_free (backward);
}
} // namespace

/** The three lengths, and the best repetition beside the mean and median (a shared machine's slow runs measure its neighbours). */
void lengths (benchmark::internal::Benchmark* b)
{
    b->Arg (512)->Arg (1024)->Arg (2048);
    b->ComputeStatistics ("min", [] (const std::vector<double>& v) { return *std::min_element (v.begin(), v.end()); });
}

BENCHMARK_CAPTURE (ours, forward, false)->Apply (lengths);
BENCHMARK_CAPTURE (fftw, forward, false)->Apply (lengths);
BENCHMARK_CAPTURE (kiss, forward, false)->Apply (lengths);
BENCHMARK (oursInverse)->Name ("ours/inverse")->Apply (lengths);
BENCHMARK (fftwInverse)->Name ("fftw/inverse")->Apply (lengths);
BENCHMARK (kissInverse)->Name ("kiss/inverse")->Apply (lengths);
BENCHMARK_CAPTURE (ours, roundTrip, true)->Apply (lengths);
BENCHMARK_CAPTURE (fftw, roundTrip, true)->Apply (lengths);
BENCHMARK_CAPTURE (kiss, roundTrip, true)->Apply (lengths);

BENCHMARK_MAIN();
