#pragma once
#include <vector>


namespace Zel
{

/** The low-pass prototype of the 32000 Hz -> host resampler, designed at the 256000 Hz intermediate rate:
    a windowed sinc (Kaiser, 40 dB) with its cut-off at half the lower of the two rates. All in float32,
    so the tap count matches the published examples exactly (357 taps at 32000 Hz and above). */
std::vector<float> designResamplerPrototype (float hostRate);

/** Intermediate rate of the resampler: 32000 Hz times its 8 polyphase branches. */
constexpr int resamplerIntermediateRate = 256000;
constexpr int synthesisSampleRate = 32000;
constexpr int resamplerPhases = 8;

} // namespace Zel
