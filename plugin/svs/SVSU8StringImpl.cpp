#include "plugin/svs/SVSU8StringImpl.h"

#include <vector>

namespace Zel
{

SVS::int64 PLUGIN_API SVSU8StringImpl::getLength()
{
    return static_cast<SVS::int64> (text.getNumBytesAsUTF8());
}

SVS::tresult PLUGIN_API SVSU8StringImpl::copyTo (char* buffer, SVS::int64 size)
{
    if (size <= 0)
        return SVS::kResultOk;

    if (buffer == nullptr)
        return SVS::kInvalidArgument;

    const auto count = std::min (size, getLength());

    if (count > 0)
        std::memcpy (buffer, text.toRawUTF8(), static_cast<size_t> (count));

    return SVS::kResultOk;
}

SVS::tresult PLUGIN_API SVSU8StringImpl::assign (const char* newText, SVS::int64 size)
{
    if (newText == nullptr || size == 0)
    {
        text = {};
        return SVS::kResultOk;
    }

    // A negative size would make the decoder hunt for a terminator the host may never have
    // written; a huge one claims more memory than any text needs. Both are refused.
    if (size < 0 || size > maxTextBytes)
        return SVS::kInvalidArgument;

    // Decoded from a zero-padded copy: a multi-byte sequence cut off at the end must not
    // make the decoder read past the host's bytes.
    std::vector<char> padded (static_cast<size_t> (size) + 4, 0);
    std::memcpy (padded.data(), newText, static_cast<size_t> (size));
    const auto end = std::find (padded.begin(), padded.begin() + static_cast<std::ptrdiff_t> (size), '\0');
    text = juce::String (juce::CharPointer_UTF8 (padded.data()),
                         juce::CharPointer_UTF8 (padded.data() + (end - padded.begin())));
    return SVS::kResultOk;
}

} // namespace Zel
