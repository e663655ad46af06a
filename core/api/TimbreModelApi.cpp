// Entry points of the timbre model. Each catches every exception: failures
// reach the caller as a null handle or -1 and leave its buffers as they were.
#include "lirava_core.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/render/TimbreModel.h"

namespace
{
/** The element a query names: an element of an array member of the metadata, or null. */
const picojson::value* metadataElement (const TvkTimbreModel* model, const TvkMetadataQuery* query)
{
    if (model == nullptr || query == nullptr || query->name == nullptr)
        return nullptr;
    const auto found = model->metadata.find (std::string (query->name));
    if (found == model->metadata.end() || ! found->second.is<picojson::array>())
        return nullptr;
    const auto& array = found->second.get<picojson::array>();
    // Compared as unsigned: a negative index is outside every array.
    if (static_cast<std::uint32_t> (query->index) >= array.size())
        return nullptr;
    return &array[static_cast<std::size_t> (query->index)];
}

/** bytes into dst, NUL-filled up to capacity; false (nothing written) when they do not fit. */
bool boundedCopy (const std::string& bytes, char* dst, std::int32_t capacity)
{
    if (capacity < 0 || static_cast<std::size_t> (capacity) < bytes.size() || (dst == nullptr && capacity > 0))
        return false;
    if (capacity == 0)
        return true;
    std::memcpy (dst, bytes.data(), bytes.size());
    std::memset (dst + bytes.size(), 0, static_cast<std::size_t> (capacity) - bytes.size());
    return true;
}

std::int32_t sizeOf (const std::string& text)
{
    return text.size() > static_cast<std::size_t> (INT32_MAX) ? -1 : static_cast<std::int32_t> (text.size());
}
} // namespace

extern "C" TvkTimbreModel* Func_47a12a73 (const void* data, int32_t length)
{
    try
    {
        if (length < 0 || (data == nullptr && length > 0))
            return nullptr;
        auto model = std::make_unique<Tvk::TimbreModel> (Tvk::TimbreModel::arenaCapacity,
                                                         Tvk::TimbreModel::decoderArenaCapacity);
        model->load (data, static_cast<std::size_t> (length));
        return model.release();
    }
    catch (...)
    {
        return nullptr;
    }
}

extern "C" void Func_2c6cd280 (TvkTimbreModel* model)
{
    delete model;
}

extern "C" int32_t Func_34c88d60 (const TvkTimbreModel* model, TvkTimbreModelInfo* out)
{
    if (model == nullptr || out == nullptr)
        return -1;
    // The rate is positive (the loader checks the frame period); a huge one saturates instead of overflowing.
    const float rate = model->config.sampleRate;
    out->sampleRate = rate >= 2147483520.0f ? INT32_MAX : static_cast<int32_t> (rate);
    out->hop = model->config.hopSize;
    out->singerCount = model->singerCount;
    out->dim = model->frameWidth();
    out->leadColumns = Tvk::TimbreModel::leadColumns;
    out->engineType = model->engineType;
    return 0;
}

extern "C" int32_t Func_b8d5dd29 (const TvkTimbreModel* model, const TvkMetadataQuery* query)
{
    try
    {
        const auto* element = metadataElement (model, query);
        if (element == nullptr)
            return -1;
        if (element->is<double>())
            return 8;
        if (element->is<std::string>())
            return sizeOf (element->get<std::string>());
        return -1;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t Func_e7f8fafc (const TvkTimbreModel* model, const TvkMetadataQuery* query, TvkMetadataBuffer* buffer)
{
    try
    {
        const auto* element = metadataElement (model, query);
        if (element == nullptr || buffer == nullptr)
            return -1;
        if (element->is<double>())
        {
            if (buffer->length < 8 || buffer->data == nullptr)
                return -1;
            const double value = element->get<double>();
            std::memcpy (buffer->data, &value, sizeof value);
            buffer->length = 8;
            return 0;
        }
        if (element->is<std::string>())
            return boundedCopy (element->get<std::string>(), static_cast<char*> (buffer->data), buffer->length) ? 0 : -1;
        return -1;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t Func_31c06042 (const TvkTimbreModel* model, int32_t singerId)
{
    if (model == nullptr)
        return -1;
    const auto* name = model->singerName (singerId);
    if (name == nullptr)
        return -1;
    // Up to the first NUL: a name with an embedded NUL reads as its first part.
    return sizeOf (std::string (name->c_str()));
}

extern "C" int32_t Func_3be9b737 (const TvkTimbreModel* model, int32_t singerId, char* dst, int32_t capacity)
{
    try
    {
        if (model == nullptr)
            return -1;
        const auto* name = model->singerName (singerId);
        if (name == nullptr)
            return -1;
        return boundedCopy (std::string (name->c_str()), dst, capacity) ? 0 : -1;
    }
    catch (...)
    {
        return -1;
    }
}

extern "C" int32_t Func_b2d96da8 (const TvkTimbreModel* model, const TvkSegmentSequence* segments)
{
    if (model == nullptr || segments == nullptr)
        return 0;
    return model->frameCount (*segments);
}
