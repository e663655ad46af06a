#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

#include <picojson.h>

#include "core/nn/MemberKeys.h"

namespace Tvk
{
/** A model file that cannot be loaded; the message names the member at fault. */
class LoadError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

/** A member looked up by its key; label is how errors name it. */
struct Member
{
    std::string key;
    std::string label;
};

/** A member by fixed getter, labelled with the getter's name. */
#define LIRAVA_MEMBER(group, getter) ::Tvk::Member { group::getter(), #group "::" #getter }

/** The member's value, or null when the object has no such member. */
const picojson::value* findMember (const picojson::object& object, const std::string& key) noexcept;

/** The member's value; throws LoadError "Missing member ..." when absent. */
const picojson::value& requireMember (const picojson::object& object, const Member& member);

[[noreturn]] void failMember (const std::string& label, const std::string& problem);

/**
    The value as T through picojson's typed access. A value of another type
    throws LoadError with picojson's own text followed by the member's label.
*/
template <typename T>
const T& getAs (const picojson::value& value, const std::string& label)
{
    try
    {
        return value.get<T>();
    }
    catch (const std::runtime_error& e)
    {
        throw LoadError (std::string (e.what()) + " (member " + label + ")");
    }
}

template <typename T>
const T& requireAs (const picojson::object& object, const Member& member)
{
    return getAs<T> (requireMember (object, member), member.label);
}

/** A JSON number narrowed to float: beyond the float range it becomes an infinity, NaN stays NaN. */
float narrowToFloat (double value) noexcept;

/** A JSON number truncated toward zero; out-of-range values are a load error. */
std::int32_t truncateToInt32 (double value, const std::string& label);

/** Typed readers of required and optional members. */
double requireNumber (const picojson::object& object, const Member& member);
std::int32_t requireInt (const picojson::object& object, const Member& member);
bool requireBool (const picojson::object& object, const Member& member);
const std::string& requireString (const picojson::object& object, const Member& member);
const picojson::object& requireObject (const picojson::object& object, const Member& member);
} // namespace Tvk
