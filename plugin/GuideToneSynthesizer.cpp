/*
 * Turns MIDI into sine tones mixed into an audio block. Rendering cuts the block at each event,
 * sounds the active voices up to that point, then applies the event, so notes start and stop on
 * their exact sample. The voices, the note set, the envelope and the rate are shared with the
 * set-up methods, which hold the lock that rendering only tries to take. A voice has to be set up
 * for a note before any can sound, and each note start copies the rate and envelope then in force.
 */
#include "plugin/GuideToneSynthesizer.h"
#include <cmath>

namespace Zel
{

namespace
{
constexpr double twoPi = (double) 6.2831854820251465f;
}

// One sine oscillator with its envelope. The key being down and the voice being active are
// separate states: after a release the key is up, but the voice keeps its note until the envelope
// has run out.
struct GuideToneSynthesizer::Voice
{
    int note = -1;
    int channel = 0;
    bool keyDown = false;
    juce::uint32 startOrder = 0;
    double angleDelta = 0.0;
    double currentAngle = 0.0;
    float levelLeft = 0.0f, levelRight = 0.0f;
    juce::ADSR envelope;

    bool isActive() const noexcept { return note >= 0 || envelope.isActive(); }

    void start (int midiNote, float velocity, double rate, const juce::ADSR::Parameters& parameters) noexcept
    {
        // Equal temperament around note 69 at 440 Hz, as radians per sample: at 44100 Hz that is
        // about 0.0627, and note 81, an octave up, gets twice as much.
        angleDelta = std::pow (2.0, (midiNote - 69) / 12.0) * 440.0 * twoPi / rate;
        currentAngle = 0.0;
        levelLeft = levelRight = velocity;
        envelope.setSampleRate (rate);
        envelope.setParameters (parameters);
        envelope.noteOn();
        note = midiNote;
        keyDown = true;
    }

    void stop (bool allowTailOff) noexcept
    {
        keyDown = false;
        if (allowTailOff)
        {
            envelope.noteOff();
            // With a release time of zero the envelope ends at once, so the voice is freed here
            // rather than after another render.
            if (! envelope.isActive())
                note = -1;
        }
        else
        {
            note = -1;
            envelope.reset();
        }
    }

    // Adds to the buffer instead of overwriting it, so a released note's tail and the new note
    // sound together. Channels beyond the second are left as they are.
    void render (juce::AudioBuffer<float>& out, int start, int num) noexcept
    {
        auto* left = out.getWritePointer (0, start);
        auto* right = out.getNumChannels() > 1 ? out.getWritePointer (1, start) : nullptr;

        for (int i = 0; i < num; ++i)
        {
            double a = currentAngle;
            if (a > twoPi)
                a = std::fmod (a, twoPi);
            const float v = (float) std::sin (a) * envelope.getNextSample();

            if (right != nullptr)
            {
                left[i] += levelLeft * v;
                right[i] += levelRight * v;
            }
            else
            {
                // A mono output gets the average of both sides, which keeps the level equal to
                // that of one stereo channel.
                left[i] += (levelLeft * v + levelRight * v) * 0.5f;
            }

            currentAngle += angleDelta;
            if (currentAngle > twoPi)
                currentAngle = std::fmod (currentAngle, twoPi);
        }

        // A voice whose release has run out frees itself instead of rendering silence forever.
        if (! keyDown && ! envelope.isActive())
            note = -1;
    }
};

GuideToneSynthesizer::GuideToneSynthesizer()
{
    formatManager.registerBasicFormats();
}

GuideToneSynthesizer::~GuideToneSynthesizer() = default;

void GuideToneSynthesizer::setCurrentPlaybackSampleRate (double newRate)
{
    const juce::ScopedLock sl (lock);
    if (newRate != sampleRate)
    {
        // Running voices hold a phase step worked out for the old rate and would sound at the
        // wrong pitch. Channel 0 reaches the voices of all channels.
        allNotesOff (0, false);
        sampleRate = newRate;
    }
}

void GuideToneSynthesizer::setUp (const juce::BigInteger& notes, const juce::ADSR::Parameters& envelope)
{
    // The new voices are allocated before the lock is taken, which leaves only copies and a swap
    // inside it and keeps the time in which rendering has to skip a block short.
    std::vector<std::unique_ptr<Voice>> fresh;
    fresh.reserve ((size_t) notes.countNumberOfSetBits());
    for (int i = 0; i < notes.countNumberOfSetBits(); ++i)
        fresh.push_back (std::make_unique<Voice>());

    {
        const juce::ScopedLock sl (lock);
        soundNotes = notes;
        soundEnvelope = envelope;
        hasSound = true;
        voices.swap (fresh);
        noteCounter = 0;
    }
    // The old voices die here, outside the lock.
}

bool GuideToneSynthesizer::appliesToNote (int note) const noexcept
{
    // The highest set bit is -1 for an empty set, so no note passes then.
    return hasSound && note >= 0 && note <= soundNotes.getHighestBit() && soundNotes[note];
}

int GuideToneSynthesizer::getNumActiveVoices() const noexcept
{
    int count = 0;
    for (const auto& v : voices)
        count += v->isActive() ? 1 : 0;
    return count;
}

int GuideToneSynthesizer::getVoiceNote (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, (int) voices.size()) ? voices[(size_t) index]->note : -1;
}

//==============================================================================
void GuideToneSynthesizer::renderNextBlock (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi,
                                            int startSample, int numSamples) noexcept
{
    // A failed try leaves the output untouched, and the events of that block are not applied
    // either.
    const juce::ScopedTryLock stl (lock);
    if (! stl.isLocked() || numSamples <= 0 || out.getNumChannels() == 0)
        return;

    const int end = startSample + numSamples;
    int position = startSample;

    for (const auto event : midi)
    {
        // Relies on the buffer being in time order: once one event lies at or past the end, so do
        // the rest.
        if (event.samplePosition >= end)
            break;

        // Events before the start are not skipped but applied at the first sample, so a note-off
        // there still takes effect.
        const int at = juce::jmax (event.samplePosition, startSample);
        if (at > position)
        {
            renderVoices (out, position, at - position);
            position = at;
        }
        handleRawEvent (event.data, event.numBytes);
    }

    if (end > position)
        renderVoices (out, position, end - position);
}

void GuideToneSynthesizer::renderVoices (juce::AudioBuffer<float>& out, int start, int num) noexcept
{
    for (auto& v : voices)
        if (v->isActive())
            v->render (out, start, num);
}

void GuideToneSynthesizer::handleRawEvent (const juce::uint8* data, int size) noexcept
{
    if (size < 1)
        return;

    // The high half of the first byte is the message type and the low half the channel from 0,
    // counted from 1 here: 0x92 is a note-on for channel 3. Missing data bytes read as 0.
    const int status = data[0] & 0xf0;
    const int channel = (data[0] & 0x0f) + 1;
    const int d1 = size > 1 ? data[1] : 0;
    const int d2 = size > 2 ? data[2] : 0;

    // A note-on with velocity 0 counts as a note-off, as MIDI defines it. Controllers 123 and 120
    // both release with a tail, so neither cuts the sound abruptly.
    if (status == 0x90 && d2 > 0)
        noteOn (channel, d1, (float) d2 / 127.0f);
    else if (status == 0x80 || status == 0x90)
        noteOff (channel, d1, true);
    else if (status == 0xb0 && (d1 == 123 || d1 == 120))
        allNotesOff (channel, true);
}

void GuideToneSynthesizer::handleMidiEvent (const juce::MidiMessage& message) noexcept
{
    handleRawEvent (message.getRawData(), message.getRawDataSize());
}

void GuideToneSynthesizer::noteOn (int midiChannel, int midiNoteNumber, float velocity) noexcept
{
    if (useFixedVelocity)
        velocity = fixedVelocity;

    // This comes before the check of the note set, so a note outside the set still releases what
    // sounds on its channel.
    if (monophonic)
        allNotesOff (midiChannel, true);

    if (! appliesToNote (midiNoteNumber))
        return;

    // In polyphonic use the same key may still be held here; releasing it first leaves just one
    // held voice per note and channel for a later note-off to find.
    for (auto& v : voices)
        if (v->note == midiNoteNumber && v->channel == midiChannel && v->keyDown)
            v->stop (true);

    auto* voice = findFreeVoice();
    if (voice == nullptr)
    {
        voice = findVoiceToSteal();
        if (voice == nullptr)
            return;
        // Stopping without a tail resets the envelope, so the new note's attack starts from
        // silence rather than from the old note's level.
        voice->stop (false);
    }

    voice->channel = midiChannel;
    voice->startOrder = ++noteCounter;
    voice->start (midiNoteNumber, velocity, sampleRate, soundEnvelope);
}

void GuideToneSynthesizer::noteOff (int midiChannel, int midiNoteNumber, bool allowTailOff) noexcept
{
    // Voices already in release are passed over, so a repeated note-off does not restart their
    // tail.
    for (auto& v : voices)
        if (v->note == midiNoteNumber && v->channel == midiChannel && v->keyDown)
            v->stop (allowTailOff);
}

void GuideToneSynthesizer::allNotesOff (int midiChannel, bool allowTailOff) noexcept
{
    for (auto& v : voices)
        if (v->isActive() && (midiChannel <= 0 || v->channel == midiChannel))
            v->stop (allowTailOff);
}

GuideToneSynthesizer::Voice* GuideToneSynthesizer::findFreeVoice() noexcept
{
    // A voice in its release still counts as active and is not handed out here.
    for (auto& v : voices)
        if (! v->isActive())
            return v.get();
    return nullptr;
}

GuideToneSynthesizer::Voice* GuideToneSynthesizer::findVoiceToSteal() noexcept
{
    // The oldest released voice first, else the oldest of all.
    Voice* oldestReleased = nullptr;
    Voice* oldest = nullptr;
    for (auto& v : voices)
    {
        if (oldest == nullptr || v->startOrder - noteCounter < oldest->startOrder - noteCounter)
            oldest = v.get();
        if (! v->keyDown && (oldestReleased == nullptr || v->startOrder - noteCounter < oldestReleased->startOrder - noteCounter))
            oldestReleased = v.get();
    }
    return oldestReleased != nullptr ? oldestReleased : oldest;
}

} // namespace Zel
