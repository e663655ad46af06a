// Built only by scripts/rtsan.sh with clang's RealtimeSanitizer: runs the engine's audio path
// (frame supplier over a singing scripted core, resampler, voice effect chain, output smoothers and
// meter) and the audio block's MIDI work (the note clean-up a state restore queues, the guide
// tone's withheld notes and its MIDI) inside nonblocking functions, so any allocation, lock, wait,
// sleep or I/O in them aborts the run.
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/GuideToneMidi.h"
#include "engine/MidiCommandQueue.h"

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

namespace
{
/** The block's MIDI as a host delivers it, the clean-up a restore queued, and the guide tone's view. */
struct MidiPath
{
    MidiPath()
    {
        hostMidi.ensureSize (8192);
        guideMidi.ensureSize (16384);
        for (int i = 0; i < 40; ++i)
            notes.push_back ({ 0.25 * i, 0.25 * i + 0.2, (float) (100 * (i % 24) - 1200) });
    }

    void fill (int block, int n)
    {
        hostMidi.clear();
        for (int k = 0; k < 16; ++k)
        {
            const auto at = (k * 37 + block) % n;
            hostMidi.addEvent (juce::MidiMessage::noteOn (1 + k % 3, 48 + (block + k) % 24, (juce::uint8) 100), at);
            hostMidi.addEvent (juce::MidiMessage::noteOff (1 + k % 3, 48 + (block + k + 5) % 24), at);
        }
        hostMidi.addEvent (juce::MidiMessage::pitchWheel (1, (block * 131) % 16384), n / 2);
        for (const int cc : { 1, 7, 11 })
            hostMidi.addEvent (juce::MidiMessage::controllerEvent (1, cc, block % 128), n - 1);
        // A restore queues the clean-up; the block applies what it finds. The queue's try-lock is
        // left out here: RealtimeSanitizer counts every unlock, while the audio thread may try-lock.
        commandCount = 0;
        if (block % 50 == 7)
        {
            queue.queueNoteCleanUp();
            for (const int c : queue.startOfBlockCommands)
                commands[(size_t) commandCount++] = c;
            queue.startOfBlockCommands.clearQuick();
        }
    }

    void block (double t0, double t1) [[clang::nonblocking]]
    {
        Zel::lrva::applyMidiBufferCommands (commands.data(), commandCount, hostMidi, queue.scratch);
        const auto count = Zel::lrva::collectWithheldNotes (notes.data(), (int) notes.size(), t0, t1, withheld);
        Zel::lrva::buildGuideMidi (hostMidi, withheld.data(), count, guideMidi);
        for (const auto event : guideMidi)
            events += event.numBytes > 0 ? 1 : 0;
    }

    Zel::lrva::MidiBufferCommandQueue queue;
    juce::MidiBuffer hostMidi, guideMidi;
    std::vector<Zel::lrva::SungNote> notes;
    Zel::lrva::WithheldNotes withheld {};
    std::array<int, 8> commands {};
    int commandCount = 0;
    long events = 0;
};
} // namespace

int main()
{
    for (const int n : { 1, 64, 511, 1024 })
    {
        MidiPath midi;
        const double rate = 48000.0;
        for (int b = 0; b < 400; ++b)
        {
            midi.fill (b, n);
            midi.block (b * n / rate, (b + 1) * n / rate);
        }
        std::printf ("rtsan: MIDI path, block %d: clean, %ld guide events\n", n, midi.events);
    }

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
