/*
 * Reads typed members out of a parsed JSON object and reports a missing, mistyped or out-of-range
 * one as a LoadError. The require functions look the key up through findMember, then getAs checks
 * the type; requireInt adds a range check on top. Returned references and pointers lead into the
 * caller's object, so they must not outlive it.
 */
#include "core/nn/JsonMembers.h"

#include <cfloat>
#include <cmath>

namespace Tvk
{
float narrowToFloat (double value) noexcept
{
    // The limits are tested before the cast because converting a double beyond float's range is
    // undefined behaviour; 1e39 gives infinity.
    if (value > FLT_MAX)
        return HUGE_VALF;
    if (value < -FLT_MAX)
        return -HUGE_VALF;
    // NaN passes through the conversion unchanged.
    return static_cast<float> (value);
}

const picojson::value* findMember (const picojson::object& object, const std::string& key) noexcept
{
    const auto it = object.find (key);
    return it == object.end() ? nullptr : &it->second;
}

void failMember (const std::string& label, const std::string& problem)
{
    throw LoadError ("Member " + label + ": " + problem);
}

const picojson::value& requireMember (const picojson::object& object, const Member& member)
{
    if (const auto* value = findMember (object, member.key))
        return *value;
    throw LoadError ("Missing member " + member.label + " (key " + member.key + ")");
}

std::int32_t truncateToInt32 (double value, const std::string& label)
{
    const double truncated = std::trunc (value);
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // The fraction is already gone, so 2147483647.9 passes as 2147483647 while 2147483648 throws.
    if (! (truncated >= -2147483648.0 && truncated <= 2147483647.0))
        failMember (label, "number out of the 32-bit range");
    return static_cast<std::int32_t> (truncated);
}

double requireNumber (const picojson::object& object, const Member& member)
{
    return requireAs<double> (object, member);
}

std::int32_t requireInt (const picojson::object& object, const Member& member)
{
    return truncateToInt32 (requireNumber (object, member), member.label);
}

bool requireBool (const picojson::object& object, const Member& member)
{
    return requireAs<bool> (object, member);
}

const std::string& requireString (const picojson::object& object, const Member& member)
{
    return requireAs<std::string> (object, member);
}

const picojson::object& requireObject (const picojson::object& object, const Member& member)
{
    return requireAs<picojson::object> (object, member);
}
} // namespace Tvk
