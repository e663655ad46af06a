#pragma once
// A complete render resource on the singing scripted core: all five handles, one style, and a part
// of pre-computed frames whose pitch rows carry the cents the core sings.
#include <functional>
#include <memory>

#include "engine/RenderResource.h"
#include "tools/testsupport/SingingCoreScript.h"

namespace LiravaTest
{
/** frames frames; pitch row f starts with pitchAt (f) cents, timbre value (f, j) is j. */
inline std::shared_ptr<Zel::SynthRT::RenderResource> makeSingingPart (const SingingCore& core, int frames,
                                                                     const std::function<float (int)>& pitchAt)
{
    auto resource = std::make_shared<Zel::SynthRT::RenderResource>();
    resource->isPlaceholder = false;
    auto& data = *resource->modelData;
    data.core = &core;
    data.timingModel = core.handle<Tvk::TimingModel>();
    data.pitchModel = core.handle<Tvk::PitchModel>();
    data.pitchGenerator = core.handle<Tvk::PitchGenerator>();
    data.timbreModel = core.handle<Tvk::TimbreModel>();
    data.renderingEngine = core.handle<Tvk::RenderEngine>();
    data.styleEntries = { { 0, 0, 0, 0 } };

    auto& pre = *resource->preComputeData;
    pre.pitchDim = core.pitchDim;
    pre.timbreDim = core.timbreDim;
    pre.pitchFrames.assign ((size_t) frames * (size_t) core.pitchDim, 0.0f);
    pre.timbreFrames.assign ((size_t) frames * (size_t) core.timbreDim, 0.0f);
    for (int f = 0; f < frames; ++f)
    {
        pre.pitchFrames[(size_t) f * (size_t) core.pitchDim] = pitchAt (f);
        for (int j = 0; j < core.timbreDim; ++j)
            pre.timbreFrames[(size_t) f * (size_t) core.timbreDim + (size_t) j] = (float) j;
    }
    pre.smoothedTimbreFrames = pre.timbreFrames;
    return resource;
}
} // namespace LiravaTest
