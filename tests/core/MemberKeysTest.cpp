/*
 * Checks the MD5 code and the JSON member keys built on it. A key is the lowercase hex digest of a
 * clear name followed by a configured suffix; weightKey and biasKey first add ".weight" or ".bias"
 * to the name. The digest is tested on its own, then the key functions against fixed digests, and
 * then the listed getters against memberKey of their clear names. Because of that chain, a fault
 * in the digest shows up in the key tests too.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "core/nn/Md5.h"
#include "core/nn/MemberKeys.h"
#include "CoreConfig.h"

namespace
{
// An MD5 digest has 16 bytes and so 32 hex digits. Uppercase digits are refused, since keys are
// compared as exact text.
bool isKeyText (const std::string& key)
{
    return key.size() == 32 && key.find_first_not_of ("0123456789abcdef") == std::string::npos;
}
} // namespace

TEST (Md5, MatchesTheReferenceVectors)
{
    struct Case { std::string text; const char* digest; };
    const Case cases[] = {
        // RFC 1321 test suite
        { "", "d41d8cd98f00b204e9800998ecf8427e" },
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890", "57edf4a22be3c955ac49da2e2107b67a" },
        // Padding boundaries: 55 bytes fit one block, 56 and 64 need a second.
        { std::string (55, 'a'), "ef1772b6dff9a122358552954ad0df65" },
        { std::string (56, 'a'), "3b0c8ac703f828b04c6c197006d17218" },
        { std::string (63, 'a'), "b06521f39153d618550606be297466d5" },
        { std::string (64, 'a'), "014842d480b571495a4a0363793f7367" },
        { std::string (65, 'a'), "c743a45e0d2e6a95cb859adae0248435" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (Tvk::digestHex (Tvk::md5 (c.text)), c.digest) << c.text.size() << " bytes";
        // md5Of hashes its two arguments as one joined text, so an empty second part must change
        // nothing.
        EXPECT_EQ (Tvk::md5Of (c.text.c_str(), ""), Tvk::md5 (c.text));
    }
}

TEST (Md5, StopsAtTheFirstZeroByteAndKeepsLeadingZeros)
{
    // The explicit length 7 keeps the zero byte and "def" inside the string. Without it the
    // literal would already end at "abc" and the test would show nothing.
    EXPECT_EQ (Tvk::md5 (std::string ("abc\0def", 7)), Tvk::md5 ("abc"));

    // Four 32-bit words, each printed as eight digits: 0x1 becomes 00000001 and 0xabc becomes
    // 00000abc. Without the padding the text would be shorter than 32 digits.
    Tvk::Digest small { { 0x1u, 0x0u, 0xabcu, 0x0fffffffu } };
    std::ostringstream out;
    // The caller's uppercase flag must not leak into the digest, which is expected in lowercase.
    out << std::uppercase << std::dec;
    Tvk::writeDigestHex (out, small);
    EXPECT_EQ (out.str(), "000000010000000000000abc0fffffff");
    // Prints as 255 only if the stream is back in decimal; left in hex it would come out as ff or
    // FF.
    out << 255;
    EXPECT_EQ (out.str(), "000000010000000000000abc0fffffff255") << "stream state restored";
}

TEST (MemberKeys, HashNamesWithTheSuffix)
{
    // The digests below were computed with this exact suffix. If it changes they all have to be
    // computed again, so the test stops here at once.
    ASSERT_STREQ (Tvk::Config::memberKeySuffix, "Zel.Tvk.member-key.v1.00");
    // Independently computed MD5 of name + suffix.
    struct Case { std::string key; const char* expected; };
    // The suffix is 24 bytes long, so 31, 32 and 40 letters give 55, 56 and 64 bytes, on both
    // sides of the MD5 padding boundary. An empty name hashes the suffix alone.
    const Case cases[] = {
        { Tvk::memberKey (""), "8f124238499650a36ade7f623e8c5b64" },
        { Tvk::memberKey ("weight"), "cc4b5582ca6cc31421c725f656f03576" },
        { Tvk::weightKey ("pre1"), "88463599186e0e2eeebe04679e4e2337" },
        { Tvk::biasKey ("pre1"), "b02010a3affbf6d76f996a0a78a6283d" },
        // Name + suffix of 55, 56 and 64 bytes.
        { Tvk::memberKey (std::string (31, 'x')), "cfa886250f7c1dfde0e36a2890eea174" },
        { Tvk::memberKey (std::string (32, 'x')), "ecebde4ff3e10f8ade7548c4ef60d7aa" },
        { Tvk::memberKey (std::string (40, 'x')), "d52e887ebe3ab36d40e4fe3b7dfacff1" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.key, c.expected);

    // The dot belongs to the added part and stays even when the name is empty.
    EXPECT_EQ (Tvk::weightKey (""), Tvk::memberKey (".weight"));
    EXPECT_EQ (Tvk::biasKey ("conv3"), Tvk::memberKey ("conv3.bias"));
}

TEST (MemberKeys, EveryFixedGetterIsTheKeyOfItsClearName)
{
    int count = 0;
    // Returns the first entry of a table and writes the number of entries to count.
    const auto* keys = Tvk::fixedKeys (count);
    // With no entries the loop would pass without having checked anything.
    ASSERT_GT (count, 0);

    std::set<std::string> labels;
    for (int i = 0; i < count; ++i)
    {
        const auto key = keys[i].key();
        EXPECT_TRUE (isKeyText (key)) << keys[i].getter << ": " << key;
        // Ties a getter to its clear name: changing the name or the suffix without the matching
        // key fails here.
        EXPECT_EQ (key, Tvk::memberKey (keys[i].name)) << keys[i].group << "::" << keys[i].getter;
        // insert reports false for a label already present. The group is part of the label because
        // different groups may use the same getter name, as inputSize does.
        EXPECT_TRUE (labels.insert (std::string (keys[i].group) + "::" + keys[i].getter).second) << "listed twice: " << keys[i].getter;
    }
}

TEST (MemberKeys, SharedMembersGiveEqualKeys)
{
    // One key serves getters of several groups, so changing the name behind one of them means
    // changing the others as well.
    EXPECT_EQ (Tvk::NetworkKeys::header(), Tvk::TimingModelKeys::network());
    EXPECT_EQ (Tvk::NetworkKeys::header(), Tvk::ModelSectionKeys::recurrentHeader());
    EXPECT_EQ (Tvk::NetworkKeys::inputGroupWidths(), Tvk::ProjectedNetworkKeys::inputSize());
    EXPECT_EQ (Tvk::NetworkKeys::inputGroupWidths(), Tvk::RecurrentBlockKeys::inputSize());
    EXPECT_EQ (Tvk::NetworkKeys::headWidths(), Tvk::ProjectedNetworkKeys::outputSize());
    EXPECT_EQ (Tvk::NetworkKeys::headWidths(), Tvk::RecurrentBlockKeys::outputSize());

    // Sections of one model object must be told apart.
    const std::set<std::string> sections { Tvk::ModelSectionKeys::singerTable(), Tvk::ModelSectionKeys::recurrentBlock(),
                                           Tvk::ModelSectionKeys::phonemeEncoder(), Tvk::ModelSectionKeys::decoder(),
                                           Tvk::ModelSectionKeys::phonemeTable(), Tvk::ModelSectionKeys::config() };
    // A set drops equal strings, so a size of six proves that no two of these keys coincide.
    EXPECT_EQ (sections.size(), 6u);
}
