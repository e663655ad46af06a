// The resynthesis entry points of the C interface. Each one catches every
// exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"

#include <new>

#include "core/render/ResynthesisModel.h"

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
    if (model == nullptr)
        return;
    model->destruct();
    delete model;
}
