#include "engine/LiravaResampleSupplyer.h"
#include <algorithm>

namespace Zel
{

LiravaResampleSupplyer::LiravaResampleSupplyer (const IGate& g)
    : gate (g)
{
    envelope.prepare (32000.0f, 0.001f, 0.02f, true);
}

void LiravaResampleSupplyer::supply (int numSamples, float* dest) noexcept
{
    if (numSamples <= 0)
        return;

    auto* source = voiceSource.load();
    if (source == nullptr)
    {
        std::fill (dest, dest + numSamples, 0.0f);
        return;
    }

    source->renderVoice (dest, numSamples, position);

    const float gain = gate.isSynthesisAllowed() ? 1.0f : 0.0f;
    for (int i = 0; i < numSamples; ++i)
    {
        envelope.process (dest[i]);
        dest[i] = std::clamp (dest[i] * gain, -2.0f, 2.0f);
    }
}

} // namespace Zel
