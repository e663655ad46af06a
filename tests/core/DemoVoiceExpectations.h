#pragma once
// What the demo voice does that tests on either side of the plug-in measure alike.

namespace DemoVoiceExpectations
{
/** A note that starts on its vowel after a rest passes a level of 0.01 (2 ms windows) this long
    after its beginning: the phonemes cross-fade over about 40 ms around the boundary and the
    synthesizer's windows rise over a hop. Measured through the core, where the output's timeline
    is known exactly; the plug-in must add nothing to it but the latency it reports. */
constexpr double onsetRiseSeconds = 0.0185;
constexpr double onsetRiseTolerance = 0.004;
constexpr double onsetLevel = 0.01;
} // namespace DemoVoiceExpectations
