/*
 * Reads members that a JSON object may lack into fields the caller owns, so a default set
 * beforehand survives a missing key. Each reader looks the member up by its key and returns false
 * before touching the field; otherwise it converts the value, passing the member's label along.
 */
#include "core/render/OptionalMembers.h"

#include <cctype>

namespace Tvk
{
bool readOptionalFloat (const picojson::object& object, const Member& member, float& field)
{
    const auto* value = findMember (object, member.key);
    if (value == nullptr)
        return false;
    field = static_cast<float> (getAs<double> (*value, member.label));
    return true;
}

bool readOptionalInt (const picojson::object& object, const Member& member, std::int32_t& field)
{
    const auto* value = findMember (object, member.key);
    if (value == nullptr)
        return false;
    field = truncateToInt32 (getAs<double> (*value, member.label), member.label);
    return true;
}

bool readOptionalBool (const picojson::object& object, const Member& member, bool& field)
{
    const auto* value = findMember (object, member.key);
    if (value == nullptr)
        return false;
    field = getAs<bool> (*value, member.label);
    return true;
}

bool readOptionalChoice (const picojson::object& object, const Member& member,
                         std::initializer_list<std::string (*)()> valueKeys, std::int32_t& field)
{
    const auto* value = findMember (object, member.key);
    if (value == nullptr)
        return false;
    std::string text = getAs<std::string> (*value, member.label);
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (auto& ch : text)
        ch = static_cast<char> (std::tolower (static_cast<unsigned char> (ch)));
    std::int32_t index = 0;
    for (auto key : valueKeys)
    {
        if (text == key())
        {
            field = index;
            break;
        }
        ++index;
    }
    // True means only that the member was present; it is also returned when no key matched.
    return true;
}
} // namespace Tvk
