// Component states as a host hands them to the built .vst3, JUCE's private-data trailer included:
// [the plug-in's own bytes][int64 0][private data][int64 private-data size]["JUCEPrivateData"].
// Whatever the bytes, the plug-in restores what is sound, refuses the rest, and never reads outside
// them (the ASan+UBSan end-to-end stage runs these too).
#include <gtest/gtest.h>

#include "tests/app/Vst3StateSupport.h"
#include "tools/testhost/Vst3TestHost.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>

using namespace Lirava::TestHost;
using namespace Vst3State;

namespace
{
constexpr const char* marker = "JUCEPrivateData";
constexpr size_t markerSize = 15;

juce::MemoryBlock int64Bytes (std::uint64_t value)
{
    juce::MemoryOutputStream out;
    out.writeInt64 ((juce::int64) value); // little-endian, as JUCE writes it
    return out.getMemoryBlock();
}

juce::MemoryBlock join (std::initializer_list<juce::MemoryBlock> parts)
{
    juce::MemoryBlock all;
    for (const auto& part : parts)
        all.append (part.getData(), part.getSize());
    return all;
}

juce::MemoryBlock text (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); }

/** JUCE's private section as its VST3 client writes it: a ValueTree with the bypass state. */
juce::MemoryBlock privateData (bool bypassed)
{
    juce::ValueTree tree (marker);
    tree.setProperty ("Bypass", bypassed, nullptr);
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

/** Private data that JUCE's ValueTree reader would trust: one property, then 2^31 - 1 children. */
juce::MemoryBlock hostilePrivateData()
{
    juce::MemoryOutputStream out;
    out.write (marker, markerSize + 1);
    out.writeCompressedInt (1);
    out.write ("Bypass", 7);
    out.writeCompressedInt (1);
    out.writeByte (2); // true
    out.writeCompressedInt (std::numeric_limits<int>::max());
    return out.getMemoryBlock();
}

juce::MemoryBlock withTrailer (const juce::MemoryBlock& own, const juce::MemoryBlock& privateBytes, std::uint64_t sizeField)
{
    return join ({ own, int64Bytes (0), privateBytes, int64Bytes (sizeField), text (marker) });
}

enum class Outcome
{
    restoresOwnPart, // Formant reads the saved state's 21
    keepsLiveState   // Formant keeps the live 64
};

/** own: the plug-in's own bytes of a real saved state (Formant at 21). */
struct Case
{
    const char* name;
    std::function<juce::MemoryBlock (const juce::MemoryBlock& own)> bytes;
    Outcome outcome;
};

void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

const Case cases[] = {
    { "AsSaved", [] (const auto& own) { return withTrailer (own, privateData (false), privateData (false).getSize()); }, Outcome::restoresOwnPart },
    { "WithoutTrailer", [] (const auto& own) { return own; }, Outcome::restoresOwnPart },
    // A size that does not fit: the trailer counts as absent, the own part still reads.
    { "SizeInt32Max", [] (const auto& own) { return withTrailer (own, privateData (false), 0x7fffffffu); }, Outcome::restoresOwnPart },
    { "SizeInt64Max", [] (const auto& own) { return withTrailer (own, privateData (false), (std::uint64_t) std::numeric_limits<juce::int64>::max()); }, Outcome::restoresOwnPart },
    { "SizeMinusOne", [] (const auto& own) { return withTrailer (own, privateData (false), ~std::uint64_t {}); }, Outcome::restoresOwnPart },
    { "SizeWithAFlippedBit", [] (const auto& own) { return withTrailer (own, privateData (false), privateData (false).getSize() ^ (std::uint64_t { 1 } << 40)); }, Outcome::restoresOwnPart },
    { "SizeOnePastTheStart", [] (const auto& own) { return withTrailer (own, privateData (false), own.getSize() + 8 + privateData (false).getSize() + 1); }, Outcome::restoresOwnPart },
    { "SizeOnePastTheZeroWord", [] (const auto& own) { return withTrailer (own, privateData (false), own.getSize() + privateData (false).getSize() + 1); }, Outcome::restoresOwnPart },
    // Sizes that fit are trusted: one that reaches into the own part cuts it, and the cut part is refused.
    { "SizeFitsButCutsTheOwnPart", [] (const auto& own) { return withTrailer (own, privateData (false), own.getSize() / 2 + privateData (false).getSize()); }, Outcome::keepsLiveState },
    { "SizeZero", [] (const auto& own) { return withTrailer (own, {}, 0); }, Outcome::restoresOwnPart },
    { "SizeExactWithNoOwnPart", [] (const auto&) { return withTrailer ({}, privateData (false), privateData (false).getSize()); }, Outcome::keepsLiveState },
    { "SizeExactOverTheOwnPart", [] (const auto& own) { return withTrailer ({}, join ({ own, privateData (false) }), own.getSize() + privateData (false).getSize()); }, Outcome::keepsLiveState },
    { "HostilePrivateData", [] (const auto& own) { return withTrailer (own, hostilePrivateData(), hostilePrivateData().getSize()); }, Outcome::restoresOwnPart },
    // The trailer with nothing before it.
    { "MarkerAlone", [] (const auto&) { return text (marker); }, Outcome::keepsLiveState },
    { "SizeFieldAndMarkerAlone", [] (const auto&) { return join ({ int64Bytes (0), text (marker) }); }, Outcome::keepsLiveState },
    { "EmptyObjectWithInt32MaxSize", [] (const auto&) { return join ({ text ("{}"), int64Bytes (0x7fffffffu), text (marker) }); }, Outcome::keepsLiveState },
};

struct BuiltPluginComponentState : ::testing::TestWithParam<Case>
{
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, 48000.0, 512, error)) << error;
        formant = parameterNamed (*host.getInstance(), "Formant");
        ASSERT_NE (formant, nullptr);
    }

    void setFormant (float plain) { formant->setValueNotifyingHost (plain / 100.0f); }
    float readFormant() const { return formant->getValue() * 100.0f; }

    void restore (const juce::MemoryBlock& componentState)
    {
        const auto carrier = hostStateCarrying (componentState);
        host.getInstance()->setStateInformation (carrier.getData(), (int) carrier.getSize());
    }

    /** The own part of a state the built plug-in saved with Formant at 21, checked to carry
        JUCE's trailer as the cases build it. */
    juce::MemoryBlock savedOwnPart()
    {
        setFormant (21.0f);
        const auto saved = componentStateOf (*host.getInstance());
        const auto privateBytes = privateData (false);
        const auto trailerSize = 8 + privateBytes.getSize() + 8 + markerSize;
        if (saved.getSize() <= trailerSize)
            return {};

        juce::MemoryBlock own (saved.getData(), saved.getSize() - trailerSize);
        EXPECT_EQ (withTrailer (own, privateBytes, privateBytes.getSize()), saved) << "JUCE's trailer is not as the cases build it";
        return own;
    }

    Vst3TestHost host;
    juce::AudioProcessorParameter* formant = nullptr;
};

TEST_P (BuiltPluginComponentState, RestoresWhatIsSoundAndStaysUsable)
{
    const auto own = savedOwnPart();
    ASSERT_GT (own.getSize(), 0u);
    ASSERT_EQ (static_cast<const char*> (own.getData())[0], '{');

    setFormant (64.0f);
    restore (GetParam().bytes (own));
    const auto expected = GetParam().outcome == Outcome::restoresOwnPart ? 21.0f : 64.0f;
    EXPECT_NEAR (readFormant(), expected, 1e-3f);

    // Still a working plug-in: the saved state restores again and it renders.
    setFormant (50.0f);
    restore (withTrailer (own, privateData (false), privateData (false).getSize()));
    EXPECT_NEAR (readFormant(), 21.0f, 1e-3f);
    const auto audio = host.render (0.05, -1.0, {});
    EXPECT_EQ (audio.getNumSamples(), 2400);
}

INSTANTIATE_TEST_SUITE_P (BuiltPluginTrailers, BuiltPluginComponentState, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& test) { return std::string (test.param.name); });

/** JUCE's own private section still works: its bypass state restores with the plug-in's own part,
    and private data that would make JUCE's reader reserve 2^31 children is not read. */
/** The built plug-in with Formant at 0.21, and its own part of a component state without JUCE's
    private section: each test restores that part with a private section of its making. */
class BuiltPluginComponentStateBypass : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        ASSERT_TRUE (host.load (LIRAVA_VST3_BUNDLE, 48000.0, 512, error)) << error;
        auto& instance = *host.getInstance();
        bypass = instance.getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        formant = parameterNamed (instance, "Formant");
        ASSERT_NE (formant, nullptr);

        formant->setValueNotifyingHost (0.21f);
        const auto saved = componentStateOf (instance);
        const auto trailerSize = 8 + privateData (false).getSize() + 8 + markerSize;
        ASSERT_GT (saved.getSize(), trailerSize);
        own = juce::MemoryBlock (saved.getData(), saved.getSize() - trailerSize);
    }

    void restore (const juce::MemoryBlock& componentState)
    {
        const auto carrier = hostStateCarrying (componentState);
        host.getInstance()->setStateInformation (carrier.getData(), (int) carrier.getSize());
    }

    Vst3TestHost host;
    juce::AudioProcessorParameter* bypass = nullptr;
    juce::AudioProcessorParameter* formant = nullptr;
    juce::MemoryBlock own;
};

TEST_F (BuiltPluginComponentStateBypass, PrivateSectionRestoresBypassUnlessItIsHostile)
{

    ASSERT_LT (bypass->getValue(), 0.5f);
    restore (withTrailer (own, privateData (true), privateData (true).getSize()));
    EXPECT_GT (bypass->getValue(), 0.5f) << "the private section's bypass state";

    restore (withTrailer (own, privateData (false), privateData (false).getSize()));
    EXPECT_LT (bypass->getValue(), 0.5f);

    formant->setValueNotifyingHost (0.64f);
    restore (withTrailer (own, hostilePrivateData(), hostilePrivateData().getSize()));
    EXPECT_LT (bypass->getValue(), 0.5f) << "hostile private data was read";
    EXPECT_NEAR (formant->getValue(), 0.21f, 1e-5f) << "the own part restores all the same";
}

/** JUCE's private section with Bypass on, then children as `tail` writes them (the root's child
    count first). Were the check to let it through, JUCE's reader would set the bypass. */
juce::MemoryBlock bypassingPrivateData (const std::function<void (juce::MemoryOutputStream&)>& tail)
{
    juce::MemoryOutputStream out;
    out.write (marker, markerSize + 1);
    out.writeCompressedInt (1);
    out.write ("Bypass", 7);
    out.writeCompressedInt (1);
    out.writeByte (2); // true
    tail (out);
    return out.getMemoryBlock();
}

/** Two children: "b", whose property count is negative, so that JUCE's reader ends it at once
    and reads on with the next bytes as a second child "\x01" without properties; `children` then
    writes that child's child count and children. A walk that took the bytes after "b"'s count as
    its child count would see "b" end without children and an empty type end the root. */
void afterAChildEndingAtOnce (juce::MemoryOutputStream& out, const std::function<void (juce::MemoryOutputStream&)>& children)
{
    out.writeCompressedInt (2);
    out.write ("b", 2);
    out.write ("\x81\x01", 2);
    out.write ("\x01\0\0", 3);
    children (out);
}

TEST_F (BuiltPluginComponentStateBypass, PrivateDataTheReaderWouldTrustIsRefusedBeforeItReadsIt)
{
    struct Hostile { const char* name; std::function<void (juce::MemoryOutputStream&)> tail; };
    const Hostile hostileSections[] = {
        // 40,000 levels: JUCE's reader recurses once for each (it overflowed the host's stack).
        { "a deep tail after a child that ends at once", [] (auto& out)
          {
              afterAChildEndingAtOnce (out, [] (auto& rest)
              {
                  rest.writeCompressedInt (1);
                  for (int level = 0; level < 40000; ++level)
                  {
                      rest.write ("a", 2);
                      rest.writeCompressedInt (0);
                      rest.writeCompressedInt (1);
                  }
                  rest.write ("a\0\0\0", 4);
              });
          } },
        // A property count of 2^31 - 1: the reader loops that many times.
        { "a huge count after a child that ends at once", [] (auto& out)
          {
              afterAChildEndingAtOnce (out, [] (auto& rest)
              {
                  rest.writeCompressedInt (1);
                  rest.write ("c", 2);
                  rest.writeCompressedInt (std::numeric_limits<int>::max());
                  for (int i = 0; i < 300; ++i)
                      rest.write ("p\0\0", 3);
              });
          } },
        // 200,000 properties in one tree, every count below the bytes left: JUCE's property
        // storage takes quadratic time over them.
        { "200,000 properties in one child", [] (auto& out)
          {
              out.writeCompressedInt (1);
              out.write ("c", 2);
              out.writeCompressedInt (200000);
              for (int i = 0; i < 200000; ++i)
              {
                  out << "p" << juce::String (i);
                  out.writeByte (0);
                  out.writeCompressedInt (0);
              }
              out.writeCompressedInt (0);
          } },
        // JUCE reserves room for all of them before it reads the first.
        { "a million children announced, one there", [] (auto& out)
          {
              out.writeCompressedInt (1000000);
              out.write ("c\0\0\0", 4);
              out.writeByte (0);
              out.writeRepeatedByte (0, 1000000);
          } },
        { "5,000 children", [] (auto& out)
          {
              out.writeCompressedInt (5000);
              for (int i = 0; i < 5000; ++i)
                  out.write ("c\0\0\0", 4);
          } },
    };


    // The same section with a sound tail is read: the bypass turns on.
    const auto sound = bypassingPrivateData ([] (auto& out) { out.writeCompressedInt (1); out.write ("c\0\0\0", 4); });
    restore (withTrailer (own, sound, sound.getSize()));
    ASSERT_GT (bypass->getValue(), 0.5f) << "a sound section sets the bypass";

    for (const auto& c : hostileSections)
    {
        SCOPED_TRACE (c.name);
        restore (withTrailer (own, privateData (false), privateData (false).getSize()));
        ASSERT_LT (bypass->getValue(), 0.5f);

        formant->setValueNotifyingHost (0.64f);
        const auto hostile = bypassingPrivateData (c.tail);
        restore (withTrailer (own, hostile, hostile.getSize()));
        EXPECT_LT (bypass->getValue(), 0.5f) << "JUCE's reader read the section";
        EXPECT_NEAR (formant->getValue(), 0.21f, 1e-5f) << "the own part restores all the same";
    }
}
} // namespace
