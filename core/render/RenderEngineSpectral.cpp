// Kind 0: the built-in spectral synthesizer renders every sample itself.
#include <stdexcept>

#include "core/render/RenderEngine.h"

namespace Tvk
{
struct SpectralSynthesizer
{
    std::int32_t latency = -1;
};

void destroySpectralSynthesizer (SpectralSynthesizer* synthesizer) noexcept
{
    delete synthesizer;
}

std::int32_t spectralLatency (const SpectralSynthesizer& synthesizer) noexcept
{
    return synthesizer.latency;
}

void RenderEngine::setupSynthesizer (const RenderFrameInput&)
{
    throw std::runtime_error ("rendering engine: the spectral synthesizer is not available in this build");
}

void RenderEngine::renderSpectralFrame (const RenderFrameInput&, float*)
{
    throw std::runtime_error ("rendering engine: the spectral synthesizer is not available in this build");
}
} // namespace Tvk
