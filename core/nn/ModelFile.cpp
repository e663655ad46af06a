/*
 * Takes a model file from raw bytes to its JSON root object. The bytes are unwrapped first, then
 * scanned for nesting depth, and then parsed, so the recursive parser never sees text that failed
 * the scan.
 */
#include "core/nn/ModelFile.h"

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelContainer.h"

namespace Tvk
{
namespace
{
// picojson recurses once per nesting level; a damaged file must not exhaust the stack.
constexpr int maximumNesting = 256;

bool nestsTooDeep (const char* text, std::size_t length) noexcept
{
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < length; ++i)
    {
        const char c = text[i];
        if (inString)
        {
            // Skipping the character after a backslash keeps an escaped quote from ending the
            // string, after which brackets inside it would be counted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
            inString = true;
        else if (c == '[' || c == '{')
        {
            // 256 open levels pass; the 257th returns true.
            if (++depth > maximumNesting)
                return true;
        }
        else if (c == ']' || c == '}')
            --depth;
    }
    return false;
}
} // namespace

picojson::object parseModelJson (const char* text, std::size_t length)
{
    if (nestsTooDeep (text, length))
        throw LoadError ("JSON nesting deeper than " + std::to_string (maximumNesting) + " levels");

    picojson::value root;
    std::string error;
    picojson::parse (root, text, text + length, &error);
    // The error text is the failure signal here; the return value of parse is not used.
    if (! error.empty())
        throw LoadError (error);
    return getAs<picojson::object> (root, "root");
}

picojson::object parseModelFile (const void* data, std::size_t length)
{
    const auto text = unwrapModelContainer (static_cast<const std::uint8_t*> (data), length);
    return parseModelJson (reinterpret_cast<const char*> (text.data()), text.size());
}
} // namespace Tvk
