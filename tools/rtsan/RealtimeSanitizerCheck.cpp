// Built only by scripts/rtsan.sh with clang's RealtimeSanitizer: runs the engine's audio path
// (frame supplier, resampler, voice effect chain, output smoothers and meter) inside a
// nonblocking function, so any allocation, lock or wait in it aborts the run.
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/LiravaResampleSupplyer.h"
#include "engine/OutputLevelMeter.h"
#include "engine/PullHybridResampler.h"
#include "engine/ResamplerPrototype.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/VoiceEffectChain.h"

namespace
{
struct OpenGate : Zel::LiravaResampleSupplyer::IGate
{
    bool isSynthesisAllowed() const override { return true; }
};

struct Sine : Zel::LiravaResampleSupplyer::IVoiceSource
{
    void renderVoice (float* dest, int n, double) noexcept override
    {
        for (int i = 0; i < n; ++i)
            dest[i] = 0.5f * (float) std::sin (0.098 * (double) (produced++));
    }
    long long produced = 0;
};

struct AudioPath
{
    OpenGate gate;
    Sine sine;
    Zel::LiravaResampleSupplyer supplier { gate };
    REX::PullHybridResampler<float> resampler;
    Zel::VoiceEffectChain chain;
    Zel::SecondOrderSmoother mix, gain;
    Zel::OutputLevelMeter meter;
    std::vector<float> out, dry;

    void prepare (int rate, int block)
    {
        supplier.setVoiceSource (&sine);
        resampler.setBypassed (rate == Zel::synthesisSampleRate);
        if (rate != Zel::synthesisSampleRate)
            resampler.prepare (Zel::synthesisSampleRate, rate, Zel::designResamplerPrototype ((float) rate), 8, 4096);
        resampler.setSupplier (&supplier);
        chain.prepare (rate);
        mix.prepareForOutput ((float) rate);
        gain.prepareForOutput ((float) rate);
        meter.prepare ((float) rate);
        out.assign ((size_t) block, 0.0f);
        dry.assign ((size_t) block, 0.0f);
    }

    void block (int n) [[clang::nonblocking]]
    {
        resampler.pull (out.data(), n);
        for (int i = 0; i < n; ++i)
            dry[(size_t) i] = out[(size_t) i];
        chain.setPresence (30.0f);
        chain.process (dry.data(), out.data(), n);
        for (int i = 0; i < n; ++i)
        {
            const float y = mix.process (0.5f);
            float v = dry[(size_t) i] + y * (out[(size_t) i] - dry[(size_t) i]);
            v *= std::pow (10.0f, gain.process (-6.0f) / 20.0f);
            meter.process (v);
            out[(size_t) i] = v;
        }
    }
};
} // namespace

int main()
{
    for (const int rate : { 32000, 44100, 48000, 96000, 22050 })
        for (const int n : { 1, 333, 512, 1024 })
        {
            AudioPath path;
            path.prepare (rate, n);
            for (int b = 0; b < 200; ++b)
                path.block (n);
            std::printf ("rtsan: %d Hz, block %d: clean, level %.4f\n", rate, n, path.meter.level);
        }
    return 0;
}
