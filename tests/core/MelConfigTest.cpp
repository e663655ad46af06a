/*
 * Exercises MelConfig::read, which turns a picojson object into a settings record. Members absent
 * from the object take the fixed defaults, present ones are converted to the field's type, and a
 * member of the wrong type raises LoadError while the destination keeps its old hop. The two
 * table-driven tests build small objects from the shared key getters, so they follow the keys if
 * those change. A default-constructed record is all zero and is not the same thing as
 * MelConfig::defaults().
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/render/MelConfig.h"

namespace
{
using namespace Tvk;

// Taking a double lets callers pass integer literals such as 2048, for which picojson::value has
// no exact constructor.
picojson::value number (double v) { return picojson::value (v); }

MelConfig readObject (const picojson::object& object)
{
    // The record starts all zero, so nonzero settings seen by a check were put there by read,
    // defaults included.
    MelConfig c;
    MelConfig::read (c, object);
    return c;
}

// These settings are whole numbers that float holds exactly, so plain equality is enough and no
// tolerance is needed.
void expectDefaults (const MelConfig& c)
{
    EXPECT_EQ (c.sampleRate, 32000.0f);
    EXPECT_EQ (c.minLevelDb, -140.0f);
    EXPECT_EQ (c.hop, 160);
    EXPECT_EQ (c.fftSize, 1024);
    EXPECT_EQ (c.windowLength, 1024);
    EXPECT_EQ (c.taperLength, -1);
    EXPECT_EQ (c.modeCode, 1);
    EXPECT_EQ (c.minFrequency, 50.0f);
    EXPECT_EQ (c.maxFrequency, 15000.0f);
    EXPECT_EQ (c.bandCount, 80);
    EXPECT_FALSE (c.isPower);
    EXPECT_EQ (c.scaleKind, 0);
    EXPECT_EQ (c.warpAlpha, 0.0f);
    EXPECT_TRUE (c.bandValues.empty());
}
} // namespace

TEST (MelConfig, EmptyObjectAndDefaultsGiveTheFixedSettings)
{
    expectDefaults (MelConfig::defaults());
    // A stale record is fully reset, band values included.
    MelConfig stale;
    // Both fields get values that differ from their defaults, so a read that only wrote the
    // members it found would leave them behind and fail.
    stale.bandValues = { 1.0f, 2.0f };
    stale.scaleKind = 2;
    MelConfig::read (stale, picojson::object {});
    expectDefaults (stale);
    // A record made when a list grows is all zero.
    const MelConfig grown;
    EXPECT_EQ (grown.sampleRate, 0.0f);
    EXPECT_EQ (grown.hop, 0);
    EXPECT_EQ (grown.taperLength, 0);
    EXPECT_EQ (grown.modeCode, 0);
}

TEST (MelConfig, ReadsEachMemberIntoItsField)
{
    struct Case
    {
        const char* what;
        picojson::object object;
        // Receives the record after read has finished. Each check looks only at the fields its
        // case is about.
        std::function<void (const MelConfig&)> check;
    };
    // The window length copies the transform length unless it has its own key: 2048 alone gives
    // 2048 for both, and adding 800 gives 2048 and 800. A warping coefficient also switches
    // scaleKind to 2, while a null one counts as absent. An unknown or null mode falls back to 1,
    // and the two known names give 15 and 0. Integer fields drop the fraction, so 160.9 becomes
    // 160 and -3.5 becomes -3, not -4.
    const Case cases[] = {
        { "window follows the transform length", { { MelConfigKeys::fftSize(), number (2048) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.fftSize, 2048); EXPECT_EQ (c.windowLength, 2048); } },
        { "explicit window length", { { MelConfigKeys::fftSize(), number (2048) }, { MelConfigKeys::windowLength(), number (800) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.fftSize, 2048); EXPECT_EQ (c.windowLength, 800); } },
        { "warping coefficient", { { MelConfigKeys::warpAlpha(), number (0.42) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.scaleKind, 2); EXPECT_EQ (c.warpAlpha, 0.42f); } },
        { "null warping coefficient", { { MelConfigKeys::warpAlpha(), picojson::value() } },
          [] (const MelConfig& c) { EXPECT_EQ (c.scaleKind, 0); EXPECT_EQ (c.warpAlpha, 0.0f); } },
        { "unknown mode", { { MelConfigKeys::mode(), picojson::value (std::string ("standard")) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.modeCode, 1); } },
        { "null mode", { { MelConfigKeys::mode(), picojson::value() } },
          [] (const MelConfig& c) { EXPECT_EQ (c.modeCode, 1); } },
        { "second mode", { { MelConfigKeys::mode(), picojson::value (MelConfigValues::modeExtended()) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.modeCode, 15); } },
        { "third mode", { { MelConfigKeys::mode(), picojson::value (MelConfigValues::modePlain()) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.modeCode, 0); } },
        { "integers truncate toward zero", { { MelConfigKeys::hop(), number (160.9) }, { MelConfigKeys::bandCount(), number (-3.5) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.hop, 160); EXPECT_EQ (c.bandCount, -3); } },
        { "floats, flag, taper and band values",
          { { MelConfigKeys::sampleRate(), number (24000) }, { MelConfigKeys::minLevelDb(), number (-100.5) },
            { MelConfigKeys::minFrequency(), number (40) }, { MelConfigKeys::maxFrequency(), number (11025) },
            { MelConfigKeys::isPower(), picojson::value (true) }, { MelConfigKeys::taperLength(), number (256) },
            { MelConfigKeys::bandValues(), picojson::value (picojson::array { number (0.5), number (-1.25) }) } },
          [] (const MelConfig& c) {
              // The numbers of this case all have exact float values, so narrowing them from
              // double loses nothing and equality holds.
              EXPECT_EQ (c.sampleRate, 24000.0f);
              EXPECT_EQ (c.minLevelDb, -100.5f);
              EXPECT_EQ (c.minFrequency, 40.0f);
              EXPECT_EQ (c.maxFrequency, 11025.0f);
              EXPECT_TRUE (c.isPower);
              EXPECT_EQ (c.taperLength, 256);
              // Guards the indexing below. An ASSERT in a lambda leaves only that lambda, so the
              // remaining cases still run.
              ASSERT_EQ (c.bandValues.size(), 2u);
              EXPECT_EQ (c.bandValues[0], 0.5f);
              EXPECT_EQ (c.bandValues[1], -1.25f);
          } },
        { "zero hop is kept", { { MelConfigKeys::hop(), number (0) } },
          [] (const MelConfig& c) { EXPECT_EQ (c.hop, 0); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check (readObject (c.object));
    }
}

TEST (MelConfig, WrongMemberTypesFailWithoutTouchingTheDestination)
{
    // Null is an error for the sample rate although mode and the warping coefficient accept it.
    // One bad element spoils the whole band list, and 1e12 has the right type but does not fit an
    // int.
    const std::pair<const char*, picojson::object> cases[] = {
        { "string hop", { { MelConfigKeys::hop(), picojson::value (std::string ("160")) } } },
        { "null sample rate", { { MelConfigKeys::sampleRate(), picojson::value() } } },
        { "string band value", { { MelConfigKeys::bandValues(), picojson::value (picojson::array { number (1), picojson::value (std::string ("x")) }) } } },
        { "band values not an array", { { MelConfigKeys::bandValues(), number (3) } } },
        { "numeric mode", { { MelConfigKeys::mode(), number (15) } } },
        { "numeric power flag", { { MelConfigKeys::isPower(), number (1) } } },
        { "string warping", { { MelConfigKeys::warpAlpha(), picojson::value (std::string ("0.4")) } } },
        { "huge window", { { MelConfigKeys::windowLength(), number (1e12) } } },
    };
    for (const auto& [what, object] : cases)
    {
        SCOPED_TRACE (what);
        MelConfig c;
        // 7 is neither the default 160 nor the zero of a fresh record, so a reset as well as a
        // partial write would show.
        c.hop = 7;
        EXPECT_THROW (MelConfig::read (c, object), LoadError);
        // Holds only if read does not reset hop in the destination before the whole object has
        // been accepted.
        EXPECT_EQ (c.hop, 7);
    }
}
