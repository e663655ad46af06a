#pragma once
#include "core/nn/vocoder/VocoderModel.h"

namespace Tvk
{
/** What the C interface hands out for a loaded vocoder: the holder of one model, which it owns. */
struct VocoderHandle
{
    NVGen::Model* model = nullptr;
};

/** The model behind a handle from the C interface; null for a null handle. */
inline const NVGen::Model* vocoderModel (const VocoderHandle* handle) noexcept
{
    return handle != nullptr ? handle->model : nullptr;
}
} // namespace Tvk
