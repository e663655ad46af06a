#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <picojson.h>

namespace Tvk::Writer::Demo
{
/**
    The demo voice: model files whose weights are designed, not trained, so that
    the built plug-in sings audibly out of the box. It is a fixture and a demo,
    not a product voice (docs/demo-voicebank.md).

    Timbre (engine type 0, the built-in spectral synthesizer): the sequence
    network's features are, per phoneme, a spectral envelope and an aperiodicity
    envelope built from average vowel-formant figures; the second-stage network
    passes them through to the synthesizer's parameter slice. Pitch: the
    rule-based model with vibrato. Timing: fixed onset and coda lengths.
*/

/** What a phoneme sounds like in the demo voice. */
enum class Sound
{
    silence,
    vowel,     ///< voiced, formants as given
    nasal,     ///< voiced, damped above the first formant
    voicedBar, ///< voiced plosive: low voice bar only
    burst,     ///< voiceless plosive or fricative: noise around noiseHz
    voicedFricative,
    breath
};

/** Formant frequencies (Hz) of one vowel quality. */
struct Formants
{
    float f1 = 500.0f, f2 = 1500.0f, f3 = 2500.0f;
};

struct DemoPhoneme
{
    std::string name;
    Sound sound = Sound::vowel;
    Formants start;
    /** Diphthongs glide from start to end over the phoneme; others keep start. */
    bool glides = false;
    Formants end;
    /** Peak level of the envelope in dB below full scale (per harmonic). */
    float levelDb = -22.0f;
    /** Centre of the noise of bursts and fricatives. */
    float noiseHz = 0.0f;
};

/** The phoneme inventory, in unit-id order (id 0 is silence, which unknown names read as). */
const std::vector<DemoPhoneme>& demoPhonemes();

// ---- layout of the acoustic features and the synthesizer's parameter slice ----
constexpr std::int32_t envelopeBins = 80;
constexpr std::int32_t aperiodicityBins = 20;
constexpr std::int32_t shapeValues = 8;
constexpr std::int32_t featureCount = envelopeBins + aperiodicityBins;
constexpr std::int32_t parameterCount = featureCount + shapeValues;
/** The envelope covers 0 Hz to this on the HTK mel scale; reads above it take the last bin. */
constexpr float envelopeTopHz = 8000.0f;
/** Harmonic row width of the synthesizer (24 groups of 8 harmonics). */
constexpr std::int32_t harmonicWidth = 192;
/** Band count of the synthesizer's own analysis (the second-stage network's input). */
constexpr std::int32_t feedbackBands = 40;
/** Conditioning of the second-stage network: the features and the three pitch slots. */
constexpr std::int32_t frameConditioning = featureCount + 3;

/** Frequency of envelope bin i (and of aperiodicity bin i with aperiodicityBins). */
float binHz (std::int32_t bin, std::int32_t binCount);

/** Envelope (dB) and aperiodicity (dB offset of the noise) of a phoneme at a point of it (0..1). */
std::vector<float> envelopeDb (const DemoPhoneme& phoneme, float where);
std::vector<float> aperiodicityDb (const DemoPhoneme& phoneme);

/** The synthesizer's decoding of a parameter value: envelope dB and aperiodicity dB. */
float envelopeDbOf (float value) noexcept;
float aperiodicityDbOf (float value) noexcept;

/** The acoustic feature that the second-stage network turns into parameter value v. */
float featureForParameter (float v) noexcept;
/** The parameter value the second-stage network makes of feature x (the exact inverse). */
float parameterForFeature (float x) noexcept;

/** The parameter slice (envelope then aperiodicity values) of a phoneme at a point of it. */
std::vector<float> parameterSlice (const DemoPhoneme& phoneme, float where);

// ---- the three model files (root objects) ----
picojson::value timbreModel();
picojson::value pitchModel();
picojson::value timingModel();

/** Singer names inside the models, one per group a style selects. */
const std::vector<std::string>& pitchSingers();
const std::string& timbreSinger();
} // namespace Tvk::Writer::Demo
