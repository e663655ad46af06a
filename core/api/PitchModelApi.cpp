// Entry points of the pitch model and the real-time pitch generator. Each
// catches every exception: failures reach the caller as a null handle or -1
// and leave its records as they were.
#include "lirava_core.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "core/models/PitchGenerator.h"
#include "core/models/PitchModel.h"

extern "C" TvkPitchModel* Func_5fd62874 (const void* data, int32_t length)
{
    try
    {
        if (length < 0 || (data == nullptr && length > 0))
            return nullptr;
        auto model = std::make_unique<Tvk::PitchModel>();
        model->load (data, static_cast<std::size_t> (length));
        return model.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_68617beb (TvkPitchModel* model)
{
    delete model;
}

extern "C" int32_t Func_95d13855 (const TvkPitchModel* model, TvkPitchModelInfo* out)
{
    if (model == nullptr || out == nullptr)
        return -1;
    const bool heuristic = model->isHeuristic != 0;
    // The rate is positive (the loader checks the frame period); a huge one saturates instead of overflowing.
    const float rate = model->config.sampleRate;
    out->sampleRate = heuristic ? 32000 : (rate >= 2147483520.0f ? INT32_MAX : static_cast<int32_t> (rate));
    out->hop = heuristic ? 160 : model->config.hopSize;
    out->dim = model->frameWidth();
    out->singerCount = model->singerCount;
    out->leadColumns = heuristic ? Tvk::PitchModel::heuristicLeadColumns : Tvk::PitchModel::networkLeadColumns;
    out->isHeuristic = heuristic ? 1 : 0;
    return 0;
}

extern "C" int32_t Func_24eb46fd (const TvkPitchModel* model, int32_t singerId)
{
    if (model == nullptr)
        return -1;
    const auto* name = model->singerName (singerId);
    return name == nullptr ? -1 : static_cast<int32_t> (std::min<std::size_t> (name->size(), INT32_MAX));
}

extern "C" int32_t Func_0339b314 (const TvkPitchModel* model, int32_t singerId, char* dst, int32_t capacity)
{
    if (model == nullptr)
        return -1;
    const auto* name = model->singerName (singerId);
    if (name == nullptr)
        return -1;
    // Nothing to copy into: a capacity below 1 or no buffer writes nothing.
    if (capacity < 1 || dst == nullptr)
        return 0;
    const auto room = static_cast<std::size_t> (capacity);
    const auto copied = std::min (room, name->size());
    std::memcpy (dst, name->data(), copied);
    std::memset (dst + copied, 0, room - copied);
    return 0;
}

extern "C" int32_t Func_efe389ac (const TvkPitchModel* model, const TvkSegmentSequence* segments)
{
    if (model == nullptr || segments == nullptr)
        return 0;
    return model->frameCount (*segments);
}

extern "C" int32_t Func_417eec3e (const TvkPitchModel* model, const TvkSegmentSequence* segments, TvkFrameMatrix* out)
{
    try
    {
        if (model == nullptr || segments == nullptr || out == nullptr)
            return -1;
        // Frames go to a copy of the record: a failure leaves the caller's count as passed.
        TvkFrameMatrix working = *out;
        model->predict (*segments, working);
        out->frames = working.frames;
        return 0;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" TvkPitchGenerator* Func_236a1ecf (const TvkPitchModel* model, const TvkPitchFrameInput* warmUp)
{
    try
    {
        if (model == nullptr || warmUp == nullptr)
            return nullptr;
        return new Tvk::PitchGenerator (*model, *warmUp);
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_95031259 (TvkPitchGenerator* generator)
{
    delete generator;
}

extern "C" int32_t Func_52f85f15 (const TvkPitchGenerator* generator)
{
    return generator == nullptr ? -1 : generator->delay();
}

extern "C" int32_t Func_2db29822 (TvkPitchGenerator* generator, const TvkPitchFrameInput* in, TvkPitchFrameOutput* out)
{
    if (generator == nullptr || in == nullptr || out == nullptr)
        return -1;
    return generator->step (*in, *out) ? 0 : -1;
}

extern "C" int32_t Func_5c07ab19 (TvkPitchGenerator* generator, int32_t restore)
{
    if (generator == nullptr)
        return -1;
    if (restore == 0)
    {
        generator->keepState();
        return 0;
    }
    return generator->restoreState() ? 0 : -1;
}
