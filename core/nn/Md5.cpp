/*
 * Hashes a string at run time through the header's compute and prints digests as hexadecimal text.
 */
#include "core/nn/Md5.h"

#include <cstring>
#include <iomanip>
#include <ostream>
#include <sstream>

namespace Tvk
{
Digest md5 (const std::string& text)
{
    // Up to the first zero byte, as for a C string.
    const auto length = std::strlen (text.c_str());
    return md5detail::compute ({ text.data(), length, "", 0 });
}

void writeDigestHex (std::ostream& out, const Digest& digest)
{
    const auto flags = out.flags();
    const auto fill = out.fill();
    // The width lasts for one output only, so it is set again for each word; the zero fill prints
    // 0x1a as 0000001a.
    for (auto word : digest.w)
        out << std::hex << std::nouppercase << std::setw (8) << std::setfill ('0') << word;
    out.flags (flags);
    out.fill (fill);
}

std::string digestHex (const Digest& digest)
{
    std::ostringstream out;
    writeDigestHex (out, digest);
    return out.str();
}
} // namespace Tvk
