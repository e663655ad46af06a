// Entry points of the C interface (lirava_core.h). Each one catches every
// exception so that nothing thrown inside the core reaches the caller.
#include "lirava_core.h"

#include <cstring>

#include "core/nn/ModelContainer.h"

extern "C" int64_t Func_7b2b3a13 (const void* data, int64_t length, void* out, int64_t capacity)
{
    try
    {
        if (length < 0 || (data == nullptr && length > 0) || capacity < 0)
            return -1;
        const auto text = Tvk::unwrapModelContainer (static_cast<const std::uint8_t*> (data), static_cast<std::size_t> (length));
        const auto size = static_cast<int64_t> (text.size());
        if (out != nullptr && size <= capacity && size > 0)
            std::memcpy (out, text.data(), text.size());
        return size;
    }
    catch (...)
    {
        return -1;
    }
}
