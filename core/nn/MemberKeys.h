#pragma once
#include <string>

#include "core/nn/MemberNames.h"

namespace Tvk
{
/** Key text of a member name: MD5 of name + member-key suffix, 32 lower-case hex digits. */
std::string memberKey (const std::string& name);

/** Key of name + ".weight" (a layer's weight member). */
std::string weightKey (const std::string& name);

/** Key of name + ".bias" (a layer's bias member). */
std::string biasKey (const std::string& name);

/** One fixed key with the clear name behind it, for listings and the fixture writer. */
struct FixedKey
{
    const char* group;
    const char* getter;
    const char* name;
    std::string (*key)();
};

/** Every fixed key, in table order. */
const FixedKey* fixedKeys (int& count);
} // namespace Tvk

// One getter per fixed member key, grouped by model section.
#define LIRAVA_DECLARE_MEMBER_KEY(ns, group, getter, name) \
    namespace ns { namespace group { std::string getter(); } }
LIRAVA_MEMBER_NAMES (LIRAVA_DECLARE_MEMBER_KEY)
#undef LIRAVA_DECLARE_MEMBER_KEY
