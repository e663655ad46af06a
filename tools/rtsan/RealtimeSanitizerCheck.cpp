// Built only by scripts/rtsan.sh with clang's RealtimeSanitizer: runs the engine's audio path
// (frame supplier over a singing scripted core, resampler, voice effect chain, output smoothers and
// meter) inside a nonblocking function, so any allocation, lock or wait in it aborts the run.
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/LiravaResampleSupplyer.h"
#include "engine/OutputLevelMeter.h"
#include "engine/PullHybridResampler.h"
#include "engine/ResamplerPrototype.h"
#include "engine/SecondOrderSmoother.h"
#include "engine/VoiceEffectChain.h"
#include "tools/testsupport/SingingCoreScript.h"

namespace
{
/** A part of 2000 frames at 220 cents with every parameter at its default. */
struct Part : Zel::LiravaResampleSupplyer::ISource
{
    Part()
    {
        pitch.assign (2000 * 4, 220.0f);
        timbre.assign (2000 * 8, 0.5f);
    }

    bool beginSupply (Zel::LiravaResampleSupplyer::Inputs& in) noexcept override
    {
        core.bind (in, pitch, timbre, &timbre);
        in.parameters = { 2.0f, 0.0f, 50.0f, 50.0f, 0.0f, 0.0f, 50.0f, 0.0f, 50.0f, 0.0f, 440.0f, 50.0f, 0.0f };
        in.synthesisAllowed = true;
        return true;
    }

    LiravaTest::SingingCore core;
    std::vector<float> pitch, timbre;
};

struct AudioPath
{
    Part part;
    Zel::LiravaResampleSupplyer supplier { part };
    REX::PullHybridResampler<float> resampler;
    Zel::VoiceEffectChain chain;
    Zel::SecondOrderSmoother mix, gain;
    Zel::OutputLevelMeter meter;
    std::vector<float> out, dry;
    double position = 0.0;
    int rate = 44100;

    void prepare (int hostRate, int block)
    {
        rate = hostRate;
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
        supplier.setPosition (position);
        position += (double) n / rate;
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
