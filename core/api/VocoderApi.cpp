// The vocoder's entry points of the C interface. Each one catches every
// exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"

#include <new>

#include "core/nn/vocoder/VocoderHandle.h"

extern "C" Tvk_VocoderHandle* Func_0ecc5890 (const void* data, int32_t length)
{
    Tvk::VocoderHandle* handle = nullptr;
    try
    {
        handle = new Tvk::VocoderHandle();
        handle->model = NVGen::Model::loadFromMemory (data, length);
        return handle;
    }
    catch (...)
    {
        delete handle;
        return nullptr;
    }
}

extern "C" void Func_2c8b9800 (Tvk_VocoderHandle* handle)
{
    if (handle == nullptr)
        return;
    try
    {
        NVGen::Model::destroy (handle->model);
    }
    catch (...)
    {
    }
    handle->model = nullptr;
    delete handle;
}
