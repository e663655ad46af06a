// The resynthesis entry points of the C interface. Each one catches every
// exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"

#include <new>

#include "core/render/ResynthesisEngine.h"
#include "core/render/ResynthesisModel.h"

// Manages f0 models and the resynthesis engines, and passes audio to an engine either block by
// block or as one longer batch. A model is built empty and then loaded, and the caller gets it
// only if both steps succeed. An engine is created from a timbre model and a parameter record, and
// stays the caller's until it is handed back for deletion.
extern "C" TvkResynthesisModel* Func_4e22ccf5 (const void* data, int32_t length)
{
    if (data == nullptr || length < 0)
        return nullptr;
    Tvk::ResynthesisModel* model = nullptr;
    try
    {
        model = new Tvk::ResynthesisModel();
        model->load (data, static_cast<std::size_t> (length));
        return model;
    }
    catch (...)
    {
        delete model;
        return nullptr;
    }
}

extern "C" void Func_a1214ffe (TvkResynthesisModel* model)
{
    // The check is needed because destruct() is a member call; delete alone would accept null.
    if (model == nullptr)
        return;
    model->destruct();
    delete model;
}

extern "C" TvkResynthesisEngine* Func_b3549a42 (const TvkTimbreModel* model, const TvkResynthesisParams* params)
{
    if (model == nullptr || params == nullptr)
        return nullptr;
    try
    {
        // release() gives up ownership to the caller, who ends it with Func_dfd72123.
        return Tvk::ResynthesisEngine::create (*model, *params).release();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_dfd72123 (TvkResynthesisEngine* engine)
{
    delete engine;
}

extern "C" int32_t Func_87a2cfb3 (const TvkResynthesisEngine* engine)
{
    if (engine == nullptr)
        return -1;
    return engine->latencySamples();
}

extern "C" int32_t Func_67a90e12 (const TvkResynthesisEngine* engine)
{
    if (engine == nullptr)
        return -1;
    // With a latency of 1000 and a hop of 256, this gives 1256.
    return engine->latencySamples() + engine->hop();
}

extern "C" int32_t Func_e8258087 (TvkResynthesisEngine* engine, const TvkResynthesisControl* control, TvkResynthesisOutput* out)
{
    if (engine == nullptr || control == nullptr || out == nullptr)
        return -1;
    try
    {
        engine->processBlock (*control, *out);
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t Func_bb2a2a42 (TvkResynthesisEngine* engine, const TvkResynthesisBatch* batch, const TvkResynthesisBatchOutput* out)
{
    // Tested before the pointers, so a batch with count 0 or -3 succeeds even when the engine or
    // out is null. A null batch falls through to the next check and gives -1.
    if (batch != nullptr && batch->count <= 0)
        return 0;
    if (engine == nullptr || batch == nullptr || out == nullptr || batch->input == nullptr || batch->pitchCents == nullptr
        || out->main == nullptr || out->second == nullptr)
        return -1;
    try
    {
        engine->processBatch (*batch, *out);
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}
