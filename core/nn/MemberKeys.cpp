/*
 * Turns clear member names into the hashed key text used to look up model members. Names built at
 * run time go through memberKey, while each entry of the fixed list gets a generated getter; both
 * hash the name followed by the same suffix, so equal names give equal keys. fixedKeys exposes the
 * same list as a table.
 */
#include "core/nn/MemberKeys.h"
#include "core/nn/Md5.h"

#include "CoreConfig.h"

namespace Tvk
{
std::string memberKey (const std::string& name)
{
    return digestHex (md5 (name + Config::memberKeySuffix));
}

std::string weightKey (const std::string& name)
{
    return memberKey (name + ".weight");
}

std::string biasKey (const std::string& name)
{
    return memberKey (name + ".bias");
}
} // namespace Tvk

// The digests are computed by the compiler from the clear names; each getter
// only formats its constant.
#define LIRAVA_DEFINE_MEMBER_KEY(ns, group, getter, name)                                      \
    std::string ns::group::getter()                                                            \
    {                                                                                          \
        static constexpr Tvk::Digest digest = Tvk::md5Of (name, Tvk::Config::memberKeySuffix); \
        return Tvk::digestHex (digest);                                                        \
    }
// Expanded outside namespace Tvk because each entry brings its own namespace, Tvk or NVGen.
LIRAVA_MEMBER_NAMES (LIRAVA_DEFINE_MEMBER_KEY)
#undef LIRAVA_DEFINE_MEMBER_KEY

namespace Tvk
{
const FixedKey* fixedKeys (int& count)
{
#define LIRAVA_LIST_MEMBER_KEY(ns, group, getter, name) { #ns "::" #group, #getter, name, &ns::group::getter },
    static const FixedKey keys[] = { LIRAVA_MEMBER_NAMES (LIRAVA_LIST_MEMBER_KEY) };
#undef LIRAVA_LIST_MEMBER_KEY
    count = static_cast<int> (sizeof (keys) / sizeof (keys[0]));
    // The table is static, so the pointer stays valid after the call and the caller must not free
    // it.
    return keys;
}
} // namespace Tvk
