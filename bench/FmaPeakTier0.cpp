// The core's fused multiply-add peak with 256-bit vectors: twelve independent
// chains keep both FMA pipes busy whatever their latency.
#include <chrono>
#include <immintrin.h>

double measureFmaPeakFlopsPerSecond (double seconds)
{
    constexpr int chains = 12;
    __m256 acc[chains];
    for (int v = 0; v < chains; ++v)
        acc[v] = _mm256_set1_ps (1.0f + 0.01f * static_cast<float> (v));
    const __m256 m = _mm256_set1_ps (0.9999f);
    const __m256 c = _mm256_set1_ps (1e-4f);

    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    long long rounds = 0;
    double elapsed = 0.0;
    do
    {
        for (int r = 0; r < 4096; ++r)
        {
#pragma GCC unroll 12
            for (int v = 0; v < chains; ++v)
                acc[v] = _mm256_fmadd_ps (acc[v], m, c);
        }
        rounds += 4096;
        elapsed = std::chrono::duration<double> (Clock::now() - start).count();
    } while (elapsed < seconds);

    __m256 sum = acc[0];
    for (int v = 1; v < chains; ++v)
        sum = _mm256_add_ps (sum, acc[v]);
    volatile float sink = _mm256_cvtss_f32 (sum);
    (void) sink;

    return static_cast<double> (rounds) * chains * 16.0 / elapsed; // 8 lanes x 2 flops per FMA
}
