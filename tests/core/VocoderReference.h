#pragma once
// The whole vocoder network computed offline, naively, in double precision,
// from the writer's weights in (output, input, tap) order. Every signal is held
// over absolute time at its own rate; a signal is zero before the first frame
// the streaming network writes, exactly as its rings are.
#include <cmath>
#include <cstdint>
#include <vector>

#include "tools/modelwriter/VocoderWriter.h"

namespace VocoderReference
{
using Tvk::Writer::VocoderSpec;
using Tvk::Writer::VocoderWeights;

struct Signal
{
    int width = 0;
    long start = 0; ///< first frame; earlier frames are zero
    long end = 0;   ///< frames from here on are taken as zero (never needed by the compared output)
    std::vector<double> v;

    Signal (int w, long s, long e) : width (w), start (s), end (e), v (static_cast<std::size_t> ((e - s) * w), 0.0) {}

    double at (long t, int c) const
    {
        return t < start || t >= end ? 0.0 : v[static_cast<std::size_t> ((t - start) * width + c)];
    }
    double& ref (long t, int c) { return v[static_cast<std::size_t> ((t - start) * width + c)]; }
};

inline double leaky (double x, double slope) { return x >= 0.0 ? x : slope * x; }

/** Ordinary layer: y[m] = b + sum_k W_k act(x[m S - A + k D]); mode 1 leaks the input, 2 the output. */
inline Signal conv (const Signal& x, const VocoderWeights::Layer& w, int stride, int dilation, long shift, int mode,
                    long start, long end)
{
    Signal y (w.out, start, end);
    for (long m = start; m < end; ++m)
        for (int o = 0; o < w.out; ++o)
        {
            double sum = w.bias[static_cast<std::size_t> (o)];
            for (int k = 0; k < w.taps; ++k)
            {
                const long t = m * stride - shift + static_cast<long> (k) * dilation;
                for (int i = 0; i < w.in; ++i)
                {
                    double v = x.at (t, i);
                    if (mode == 1)
                        v = leaky (v, 0.1);
                    sum += w.at (o, i, k) * v;
                }
            }
            y.ref (m, o) = mode == 2 ? leaky (sum, 0.1) : sum;
        }
    return y;
}

/** Transposed layer: output T takes tap q = T + offset - f m of input m (leaky 0.1 on the input). */
inline Signal transposed (const Signal& x, const VocoderWeights::Layer& w, int factor, int offset, long start, long end)
{
    Signal y (w.out, start, end);
    const int used = w.taps / factor * factor;
    for (long T = start; T < end; ++T)
        for (int o = 0; o < w.out; ++o)
        {
            double sum = w.bias[static_cast<std::size_t> (o)];
            for (int q = 0; q < used; ++q)
            {
                const long num = T + offset - q;
                if (num % factor != 0)
                    continue;
                const long m = num / factor;
                for (int i = 0; i < w.in; ++i)
                    sum += w.at (o, i, q) * leaky (x.at (m, i), 0.1);
            }
            y.ref (T, o) = sum;
        }
    return y;
}

inline void addInto (Signal& y, const Signal& x)
{
    for (long t = y.start; t < y.end; ++t)
        for (int c = 0; c < y.width; ++c)
            y.ref (t, c) += x.at (t, c);
}

inline int ceilDiv (int a, int b) { return (a + b - 1) / b; }

/** Samples from time -latency on, one per excitation sample; lags computed here from the shapes alone. */
inline std::vector<double> run (const VocoderSpec& spec, const VocoderWeights& w, const std::vector<float>& excitation,
                                const std::vector<float>& conditioning, int frames, int& latencyOut)
{
    const int K = spec.kernelSize, H = spec.hiddenChannels, C = spec.conditioningChannels;
    const int K2 = spec.writeSecondKernelSize ? spec.secondKernelSize : K;
    const long T = 160L * frames;
    const long margin = 64;

    Signal cond (C, 0, frames);
    for (long m = 0; m < frames; ++m)
        for (int c = 0; c < C; ++c)
            cond.ref (m, c) = conditioning[static_cast<std::size_t> (m * C + c)];
    Signal exc (1, 0, T);
    for (long t = 0; t < T; ++t)
        exc.ref (t, 0) = excitation[static_cast<std::size_t> (t)];

    const int lc = K / 2;
    Signal condOut = conv (cond, w.conditioningConv, 1, 1, K / 2, 0, -lc, frames + margin);
    Signal features = conv (exc, w.inputConv, 1, 1, K / 2, 0, -(K / 2), T + margin);

    // Strided chain: each layer's lags from the previous one's.
    std::vector<Signal> branches;
    const Signal* in = &features;
    int b = K / 2;
    long rateIn = 160;
    for (int i = 0; i < 3; ++i)
    {
        const int u = spec.factors[static_cast<std::size_t> (3 - i)];
        const int k = spec.upsampleKernels[static_cast<std::size_t> (3 - i)];
        const int o = b + k / 2;
        const int nb = ceilDiv (o, u);
        const long shift = static_cast<long> (u) * nb + (u - 1) - static_cast<long> (u) * nb;
        rateIn /= u;
        branches.push_back (conv (*in, w.strided[i], u, 1, shift, 2, -nb, rateIn * frames + margin));
        in = &branches.back();
        b = nb;
    }

    const Signal* stageIn = &condOut;
    Signal current (1, 0, 1);
    long rate = 1;
    int lag = lc;
    const Signal* adds[4] = { &branches[2], &branches[1], &branches[0], &features };
    std::vector<Signal> keep;
    keep.reserve (32);
    for (int s = 0; s < 4; ++s)
    {
        const int u = spec.factors[static_cast<std::size_t> (s)];
        const int offset = ceilDiv (u, 2);
        rate *= u;
        const long end = rate * frames + margin;
        Signal stage = transposed (*stageIn, w.upsample[s], u, offset, -(static_cast<long> (u) * lag + offset), end);
        addInto (stage, *adds[s]);
        lag = lag * u + offset;
        keep.push_back (std::move (stage));
        for (int j = 0; j < 3; ++j)
        {
            const Signal& unitIn = keep.back();
            const int d = spec.dilations[0][static_cast<std::size_t> (j)];
            lag += K / 2 * d;
            Signal y = conv (unitIn, w.first[s][j], 1, d, K / 2 * d, 1, -lag, end);
            if (spec.withSecondConv)
            {
                lag += K2 / 2;
                y = conv (y, w.second[s][j], 1, 1, K2 / 2, 1, -lag, end);
            }
            // Residual rows begin where the unit's last convolution begins writing.
            Signal sum (y.width, y.start, y.end);
            for (long t = y.start; t < y.end; ++t)
                for (int c = 0; c < y.width; ++c)
                    sum.ref (t, c) = y.at (t, c) + unitIn.at (t, c);
            keep.push_back (std::move (sum));
        }
        stageIn = &keep.back();
        (void) H;
    }

    const int latency = lag + K / 2;
    latencyOut = latency;
    std::vector<double> out (static_cast<std::size_t> (T));
    for (long p = 0; p < T; ++p)
    {
        const long tau = p - latency;
        double sum = w.outputConv.bias[0];
        for (int m = 0; m < K; ++m)
            for (int i = 0; i < 16; ++i)
                sum += w.outputConv.at (0, i, m) * leaky (stageIn->at (tau - K / 2 + m, i), 0.01);
        out[static_cast<std::size_t> (p)] = std::tanh (sum);
    }
    return out;
}
} // namespace VocoderReference
