#pragma once
#include <cstdint>
#include <string>

#include <picojson.h>

#include "core/nn/JsonMembers.h"

namespace Tvk
{
/*
    Optional members: an absent member leaves the field as it is and returns
    false; a present one of the wrong JSON type throws LoadError.
*/
bool readOptionalFloat (const picojson::object& object, const Member& member, float& field);
bool readOptionalInt (const picojson::object& object, const Member& member, std::int32_t& field);
bool readOptionalBool (const picojson::object& object, const Member& member, bool& field);

/**
    An enumeration given as a key string: lower-cased, then compared with the
    keys of the value names in order; the index of the first equal one is
    stored. A string equal to none leaves the field unchanged.
*/
bool readOptionalChoice (const picojson::object& object, const Member& member,
                         std::initializer_list<std::string (*)()> valueKeys, std::int32_t& field);
} // namespace Tvk
