#pragma once
// Timed and pitched notes to samples through the exported calls: the timbre model's acoustic
// frames, then the rendering engine frame by frame with the pitch generator's pitch, and
// silence past the stretch, as the engine's caller drives them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "lirava_core.h"
#include "tests/core/PitchTestSupport.h"

namespace SungRender
{
constexpr double sampleRate = 32000.0;
constexpr int hop = 160;

struct EngineDeleter
{
    void operator() (TvkRenderEngine* e) const { Func_0425ac3f (e); }
};

struct Rendered
{
    std::vector<float> samples;
    std::int32_t latency = 0;

    /** The samples that the input at [from, to) seconds became. */
    std::vector<float> heard (double from, double to) const
    {
        const auto at = [&] (double t) { return std::min (samples.size(), static_cast<std::size_t> (t * sampleRate) + static_cast<std::size_t> (latency)); };
        return { samples.begin() + static_cast<std::ptrdiff_t> (at (from)), samples.begin() + static_cast<std::ptrdiff_t> (at (to)) };
    }
};

struct Options
{
    std::int32_t pitchSinger = 0;
    /** Past the stretch, the silence frame's slot 6 counts the seconds since it ended. */
    bool countSilentSeconds = false;
};

/** Renders the given seconds of the timed segments with the timbre model, the pitch frames and their generator. */
inline Rendered render (TvkTimbreModel* timbre, std::vector<TvkPhonemeSegment>& segments, const PitchTest::Frames& pitchFrames,
                        TvkPitchGenerator* generator, double seconds, const Options& options = {})
{
    Rendered result;
    TvkSegmentSequence sequence { segments.data(), static_cast<std::int32_t> (segments.size()) };
    TvkTimbreModelInfo info {};
    Func_34c88d60 (timbre, &info);
    const auto frameCount = Func_b2d96da8 (timbre, &sequence);
    std::vector<float> acoustic (static_cast<std::size_t> (frameCount) * static_cast<std::size_t> (info.dim), 0.0f);
    TvkFrameMatrix matrix { acoustic.data(), frameCount, info.dim };
    EXPECT_EQ (Func_133d38ab (timbre, &sequence, &matrix), 0);
    EXPECT_EQ (matrix.frames, frameCount);
    EXPECT_EQ (pitchFrames.frames, frameCount);

    // Past the stretch the caller passes silence, as the engine does.
    std::vector<float> silence (static_cast<std::size_t> (info.dim), 0.0f);
    silence[5] = 1000000.0f;
    TvkRenderFrameInput in {};
    in.frame = frameCount > 0 ? acoustic.data() : silence.data();
    in.blendSinger = -1;
    std::unique_ptr<TvkRenderEngine, EngineDeleter> engine (Func_6b47c126 (timbre, nullptr, &in));
    EXPECT_NE (engine, nullptr) << "the timbre model gets a spectral-synthesizer engine";
    if (engine == nullptr)
        return result;
    result.latency = Func_a5e8ddbb (engine.get());

    const auto total = static_cast<std::int32_t> (std::ceil (seconds * sampleRate / hop));
    float out[512];
    for (std::int32_t f = 0; f < total; ++f)
    {
        const float* frame = silence.data();
        float pitch = 0.0f;
        if (f < frameCount)
        {
            frame = acoustic.data() + static_cast<std::size_t> (f) * static_cast<std::size_t> (info.dim);
            pitch = PitchTest::step (generator, pitchFrames.frame (f), options.pitchSinger).pitchCents;
        }
        else if (options.countSilentSeconds)
            silence[6] = static_cast<float> (f - frameCount) * 0.005f;
        in.frame = frame;
        in.pitchCents = std::min (4800.0f, std::max (-5400.0f, pitch));
        EXPECT_EQ (Func_92864e29 (engine.get(), &in, out), 0) << "frame " << f;
        for (int i = 0; i < hop; ++i)
            result.samples.push_back (out[i] + out[256 + i]);
    }
    return result;
}
} // namespace SungRender
