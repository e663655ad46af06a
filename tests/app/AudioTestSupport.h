#pragma once
// Small measurements on rendered audio shared by the audio tests.
#include <juce_audio_basics/juce_audio_basics.h>

namespace LiravaTest
{
/** Zero-crossing frequency of x over [from, to); 0 when fewer than two upward crossings. */
inline double crossingFrequency (const float* x, int from, int to, double rate)
{
    int first = -1, last = -1, crossings = 0;
    for (int i = from + 1; i < to; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0.0;
}

/** The same over channel 0 of a buffer. */
inline double crossingFrequency (const juce::AudioBuffer<float>& b, int from, int to, double rate)
{
    return crossingFrequency (b.getReadPointer (0), from, to, rate);
}
} // namespace LiravaTest
