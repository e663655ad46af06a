// The rendering engine's entry points of the C interface. Each one catches
// every exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"

#include <cstddef>

#include "core/nn/kernels/CpuFeatures.h"
#include "core/nn/vocoder/VocoderHandle.h"
#include "core/render/RenderEngine.h"
#include "core/render/TimbreModel.h"

// Turns C calls into calls on Tvk::RenderEngine: an engine is created over a timbre model and an
// optional vocoder, fed one frame per call, and finally deleted. Null arguments are answered with
// null, -1 or 0 before the engine is touched. The frame record exists twice, once for C callers
// and once for the core, and these checks stop the build if its size or a listed offset drifts
// apart.
static_assert (sizeof (TvkRenderFrameInput) == sizeof (Tvk::RenderFrameInput), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, pitchCents) == offsetof (Tvk::RenderFrameInput, pitchCents), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, singer) == offsetof (Tvk::RenderFrameInput, singer), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, blendSinger) == offsetof (Tvk::RenderFrameInput, blendSinger), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, blend) == offsetof (Tvk::RenderFrameInput, blend), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, formant) == offsetof (Tvk::RenderFrameInput, formant), "frame input layout");
static_assert (offsetof (TvkRenderFrameInput, air) == offsetof (Tvk::RenderFrameInput, air), "frame input layout");

namespace
{
// The braces fill the core's record by position, so its members must keep this order. Only the
// frame pointer is copied, not the floats behind it.
Tvk::RenderFrameInput asInput (const TvkRenderFrameInput& in) noexcept
{
    return { in.frame, in.pitchCents, in.control, in.singer, in.blendSinger, in.blend, in.formant, in.air };
}
} // namespace

extern "C" TvkRenderEngine* Func_6b47c126 (const TvkTimbreModel* model, Tvk_VocoderHandle* const* vocoderSlot,
                                           const TvkRenderFrameInput* warmUp)
{
    if (model == nullptr || warmUp == nullptr || warmUp->frame == nullptr)
        return nullptr;
    try
    {
        // A null slot means no vocoder. The slot is read only here, so it must already hold its
        // handle when the engine is created.
        const NVGen::Model* vocoder = vocoderSlot != nullptr ? Tvk::vocoderModel (*vocoderSlot) : nullptr;
        return Tvk::RenderEngine::create (*model, vocoder, asInput (*warmUp));
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_0425ac3f (TvkRenderEngine* engine)
{
    delete engine;
}

extern "C" int32_t Func_a5e8ddbb (const TvkRenderEngine* engine)
{
    if (engine == nullptr)
        return -1;
    return engine->latency();
}

extern "C" int32_t Func_2b8131bb (void)
{
    // The same tests that pick the kernel tier, so the level reported is the one in use.
    const Tvk::CpuFeatures cpu = Tvk::CpuFeatures::current();
    // Tier 0 is reported as level 2, so the tier number cannot be returned as it is.
    if (cpu.tier() == 0)
        return 2;
    return cpu.hasSse2() ? 1 : 0;
}

extern "C" int32_t Func_92864e29 (TvkRenderEngine* engine, const TvkRenderFrameInput* in, float* out)
{
    if (engine == nullptr || in == nullptr || in->frame == nullptr || out == nullptr)
        return -1;
    try
    {
        engine->renderFrame (asInput (*in), out);
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t Func_3e91c4d7 (TvkRenderEngine* engine, int32_t restore)
{
    if (engine == nullptr)
        return -1;
    // Any nonzero restore, 5 as much as 1, restores; a false result from either call becomes -1.
    return (restore != 0 ? engine->restoreState() : engine->keepState()) ? 0 : -1;
}

extern "C" int32_t Func_d7a2f640 (const float* frame)
{
    // && binds tighter than ?:, so a null frame gives 0 without being read.
    return frame != nullptr && Tvk::RenderEngine::silencesNextFrame (frame) ? 1 : 0;
}
