#pragma once
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <memory>
#include <vector>

namespace Zel
{

/** The guide tone: every note-on that reaches the plug-in sounds as a sine with a short ADSR envelope,
    one note at a time (a new note releases the previous one), at a fixed level whatever the velocity.

    Shaped like juce::Synthesiser (rate, sound, voices, renderNextBlock), but rendering never blocks:
    the audio thread only try-locks, and a block that finds the set-up busy renders no guide tone.
    Voices whose release has ended free themselves, so only sounding voices are rendered. */
class GuideToneSynthesizer
{
public:
    GuideToneSynthesizer();
    ~GuideToneSynthesizer();

    bool monophonic = true;
    bool useFixedVelocity = false;
    float fixedVelocity = 1.0f;

    /** Registered with JUCE's basic formats; the guide tone itself reads nothing. */
    juce::AudioFormatManager formatManager;

    /** Stops every note without tail-off when the rate changes (juce::Synthesiser behaviour). */
    void setCurrentPlaybackSampleRate (double sampleRate);
    double getSampleRate() const noexcept { return sampleRate; }

    /** Replaces the sound (the notes it plays and its envelope) and rebuilds one voice per note in the set,
        cutting any note that sounds. */
    void setUp (const juce::BigInteger& notes, const juce::ADSR::Parameters& envelope);

    /** Audio thread: renders the events of midi within [startSample, startSample + numSamples) and adds
        the voices into out over the same range. Never blocks. */
    void renderNextBlock (juce::AudioBuffer<float>& out, const juce::MidiBuffer& midi, int startSample, int numSamples) noexcept;

    void handleMidiEvent (const juce::MidiMessage& message) noexcept;
    void noteOn (int midiChannel, int midiNoteNumber, float velocity) noexcept;
    void noteOff (int midiChannel, int midiNoteNumber, bool allowTailOff) noexcept;
    /** channel 0 means every channel. */
    void allNotesOff (int midiChannel, bool allowTailOff) noexcept;

    int getNumVoices() const noexcept { return (int) voices.size(); }
    int getNumActiveVoices() const noexcept;
    /** The note a voice holds (-1 when free). */
    int getVoiceNote (int index) const noexcept;
    bool appliesToNote (int note) const noexcept;

private:
    struct Voice;
    void handleRawEvent (const juce::uint8* data, int size) noexcept;
    void renderVoices (juce::AudioBuffer<float>& out, int start, int num) noexcept;
    Voice* findFreeVoice() noexcept;
    Voice* findVoiceToSteal() noexcept;

    juce::CriticalSection lock;
    double sampleRate = 44100.0;
    juce::BigInteger soundNotes;
    bool hasSound = false;
    juce::ADSR::Parameters soundEnvelope;
    std::vector<std::unique_ptr<Voice>> voices;
    juce::uint32 noteCounter = 0;

    JUCE_DECLARE_NON_COPYABLE (GuideToneSynthesizer)
};

} // namespace Zel
