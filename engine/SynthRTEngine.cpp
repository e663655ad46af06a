#include "engine/SynthRTEngine.h"

namespace Zel
{

SynthRTEngine::SynthRTEngine (ISynthRTFrontend& f)
    : frontend (f)
{
}

SynthRTEngine::~SynthRTEngine()
{
    cancelPendingUpdate();
    // A running build job gets one second to notice the stop request.
    buildPool.removeAllJobs (true, 1000);
}

void SynthRTEngine::handleAsyncUpdate()
{
    const std::lock_guard<std::recursive_timed_mutex> guard (engineLock);
    frontend.notifyRenderResourceForMessageThreadIsChanged();
}

} // namespace Zel
