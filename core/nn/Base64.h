#pragma once
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Tvk
{
/** A malformed base64 payload; the message says what is wrong. */
class Base64Error : public std::domain_error
{
public:
    using std::domain_error::domain_error;
};

/**
    Strict RFC 4648 base64 (standard alphabet, '=' padding required): the text
    is whole groups of four, nothing but alphabet symbols before the padding,
    at most two '=' and only at the very end. Throws Base64Error otherwise.
*/
std::vector<std::uint8_t> decodeBase64 (const char* text, std::size_t length);

inline std::vector<std::uint8_t> decodeBase64 (const std::string& text, std::size_t offset = 0)
{
    return decodeBase64 (text.data() + offset, offset < text.size() ? text.size() - offset : 0);
}
} // namespace Tvk
