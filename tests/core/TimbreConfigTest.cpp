/*
 * Checks how a timbre model's JSON settings become typed configuration, and how two quantities are
 * derived from them: the synthesis window and the number of frames a filter has to look ahead.
 * Small helpers build picojson objects in memory under the same key functions the readers use, so
 * no model file is involved. The tests first pin the defaults, then change one member at a time to
 * show conversions, tolerated values and the errors that stop a load. The window and look-ahead
 * tests skip the JSON and set the parameter fields directly. Cases are independent of each other
 * and share no state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <string>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/render/TimbreConfig.h"

namespace
{
using namespace Tvk;

// picojson holds numbers as double, so integer settings also arrive as doubles and the reader has
// to convert them.
picojson::value number (double v) { return picojson::value (v); }
picojson::value text (const std::string& s) { return picojson::value (s); }

// Both members are present even when empty, because a section lacking either one is refused. Tests
// for a missing member therefore build their object by hand.
picojson::object section (const picojson::object& parameters, const picojson::object& options = {})
{
    return { { SynthesizerKeys::parameters(), picojson::value (parameters) },
             { SynthesizerKeys::options(), picojson::value (options) } };
}

std::string upper (std::string s)
{
    // The parameter is unsigned char because std::toupper is undefined for negative values, which
    // a plain char can hold.
    std::transform (s.begin(), s.end(), s.begin(), [] (unsigned char c) { return static_cast<char> (std::toupper (c)); });
    return s;
}

// A complete, valid configuration whose seven numbers all differ, so a reader that swapped two
// members would be caught. Tests copy it and spoil one member.
picojson::object blockConfig()
{
    return { { TimbreNetworkKeys::inputChannels(), number (16) }, { TimbreNetworkKeys::outputChannels(), number (8) },
             { TimbreNetworkKeys::innerChannels(), number (32) }, { TimbreNetworkKeys::skipChannels(), number (24) },
             { TimbreNetworkKeys::conditioningChannels(), number (4) }, { TimbreNetworkKeys::layerCount(), number (6) },
             { TimbreNetworkKeys::dilationCycle(), number (3) }, { TimbreNetworkKeys::causal(), picojson::value (true) } };
}
} // namespace

TEST (SynthesizerParameters, EmptyObjectsGiveTheDefaults)
{
    // Both objects are present but empty, so each field must keep its initial value. The numbers
    // are written out here rather than taken from a default-constructed struct, so a changed
    // default shows up; subharmonicMode alone is compared with the struct.
    const auto r = readSynthesizerParameters (section ({}));
    const SynthesizerParameters d;
    EXPECT_EQ (r.envelopeSize, 40);
    EXPECT_EQ (r.thirdBlockSize, 20);
    EXPECT_EQ (r.windowLength, -1);
    EXPECT_EQ (r.lowFrequency, -1.0f);
    EXPECT_TRUE (r.levelEnabled);
    EXPECT_EQ (r.warpKind, 1);
    EXPECT_EQ (r.reservedKind, 1);
    EXPECT_EQ (r.subharmonicFirst, 2);
    EXPECT_EQ (r.subharmonicLast, 3);
    EXPECT_EQ (r.auxBufferSize, 16);
    EXPECT_EQ (r.reservedRatio, 0.6f);
    EXPECT_EQ (r.filterLength, 127);
    EXPECT_EQ (r.reservedSize, 256);
    EXPECT_EQ (r.reservedIndex, -1);
    EXPECT_EQ (r.warpSkip, -1);
    EXPECT_EQ (r.fftSize, 1024);
    EXPECT_EQ (r.interpolationA, 1);
    EXPECT_EQ (r.interpolationB, 1);
    EXPECT_EQ (r.windowShape, 0);
    EXPECT_EQ (r.rampLength, 0);
    EXPECT_EQ (r.subharmonicMode, d.subharmonicMode);
}

// Each case sets a few members and checks the fields they affect, in some cases along with a
// neighbour that must keep its default.
TEST (SynthesizerParameters, ReadsMembersWithTheirConversions)
{
    struct Case
    {
        const char* what;
        picojson::object parameters;
        picojson::object options;
        std::function<void (const SynthesizerParameters&)> check;
    };
    // A warp value of 0.0 still switches the kind from 1 to 2, so presence decides and not the
    // number. Integers drop their fraction: 2.9 gives 2, and -2.9 gives -2 where rounding down
    // would give -3. Enumeration text matches in upper case too, but text that is not a known key,
    // here the plain word "linear", leaves the default without an error. A ramp length among the
    // parameters is ignored: 99 there loses to 40 in the options.
    const Case cases[] = {
        { "warping presence sets the kind", { { SynthesizerKeys::warpValue(), number (0.0) } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.warpKind, 2); EXPECT_EQ (r.warpValue, 0.0f); } },
        { "reserved value sets its kind", { { SynthesizerKeys::reservedValue(), number (0.25) } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.reservedKind, 2); EXPECT_EQ (r.reservedValue, 0.25f); EXPECT_EQ (r.warpKind, 1); } },
        { "ints truncate toward zero", { { SynthesizerKeys::envelopeSize(), number (2.9) }, { SynthesizerKeys::filterLength(), number (-2.9) } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.envelopeSize, 2); EXPECT_EQ (r.filterLength, -2); } },
        { "enumeration by key", { { SynthesizerKeys::subharmonicMode(), text (SynthesizerValues::subharmonicTriple()) },
                                  { SynthesizerKeys::interpolationA(), text (SynthesizerValues::interpolationLinear()) } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.subharmonicMode, 3); EXPECT_EQ (r.interpolationA, 0); EXPECT_EQ (r.interpolationB, 1); } },
        { "upper-case key accepted", { { SynthesizerKeys::subharmonicMode(), text (upper (SynthesizerValues::subharmonicSingle())) } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.subharmonicMode, 1); } },
        { "unknown enumeration keeps the default", { { SynthesizerKeys::interpolationB(), text ("linear") } }, {},
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.interpolationB, 1); } },
        { "floats and flags", { { SynthesizerKeys::spectrumCut(), number (0.5) }, { SynthesizerKeys::levelEnabled(), picojson::value (false) },
                                { SynthesizerKeys::unitGain(), picojson::value (true) }, { SynthesizerKeys::highFrequency(), number (8000) } }, {},
          [] (const SynthesizerParameters& r) {
              EXPECT_EQ (r.spectrumCut, 0.5f);
              EXPECT_FALSE (r.levelEnabled);
              EXPECT_TRUE (r.unitGain);
              EXPECT_EQ (r.highFrequency, 8000.0f);
          } },
        { "window options come from the options object",
          { { SynthesizerKeys::rampLength(), number (99) } },
          { { SynthesizerKeys::windowShape(), text (SynthesizerValues::windowTrapezoid()) }, { SynthesizerKeys::rampLength(), number (40) } },
          [] (const SynthesizerParameters& r) { EXPECT_EQ (r.windowShape, 1); EXPECT_EQ (r.rampLength, 40); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.check (readSynthesizerParameters (section (c.parameters, c.options)));
    }
}

// Unlike an unknown enumeration text, a value of the wrong JSON type is an error. Nothing is
// coerced: "1024" is not an integer, 1 is not a flag, and a member that is present but null
// doesn't count as absent.
TEST (SynthesizerParameters, DamagedSectionsFailTheLoad)
{
    // The first three objects are written out in full because section() would add the missing
    // member or give it the right type.
    const std::pair<const char*, picojson::object> cases[] = {
        { "no parameters object", { { SynthesizerKeys::options(), picojson::value (picojson::object {}) } } },
        { "no options object", { { SynthesizerKeys::parameters(), picojson::value (picojson::object {}) } } },
        { "parameters not an object", { { SynthesizerKeys::parameters(), number (1) }, { SynthesizerKeys::options(), picojson::value (picojson::object {}) } } },
        { "string int", section ({ { SynthesizerKeys::fftSize(), text ("1024") } }) },
        { "number flag", section ({ { SynthesizerKeys::unitGain(), number (1) } }) },
        { "number enumeration", section ({ { SynthesizerKeys::subharmonicMode(), number (2) } }) },
        { "null float", section ({ { SynthesizerKeys::warpValue(), picojson::value() } }) },
        { "string ramp", section ({}, { { SynthesizerKeys::rampLength(), text ("8") } }) },
    };
    for (const auto& [what, object] : cases)
    {
        SCOPED_TRACE (what);
        EXPECT_THROW (readSynthesizerParameters (object), LoadError);
    }
}

TEST (SynthesisWindow, HannAndTrapezoidShapes)
{
    SynthesizerParameters p;
    // Default parameters select the Hann shape. The window spans two hops, so neighbouring windows
    // overlap by half.
    const auto hann = synthesisWindow (p, 160);
    ASSERT_EQ (hann.size(), 320u);
    // The cosine is divided by the full length of 320 and not by 319. With that period, values one
    // hop apart add up to 1, for example 0.5 at index 80 and 0.5 at index 240, so overlapped
    // frames keep a constant gain.
    for (int i = 0; i < 320; i += 7)
        EXPECT_NEAR (hann[i], 0.5 - 0.5 * std::cos (2 * 3.14159265358979 * i / 320), 1e-6) << i;

    p.windowShape = SynthesizerParameters::kWindowTrapezoid;
    // The leading zeros are half of hop minus ramp, rounded down, and the plateau is twice that.
    // For hop 160 and ramp 40 this gives 60 zeros, 40 rising, 120 ones, 40 falling and 60 zeros.
    // An odd difference leaves the surplus at the end: ramp 1 gives 79 + 1 + 158 + 1 = 239 values,
    // followed by 81 zeros.
    struct Case { int hop, ramp; int zeros, ones; };
    const Case cases[] = { { 160, 0, 80, 160 }, { 160, 40, 60, 120 }, { 160, 1, 79, 158 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.ramp);
        p.rampLength = c.ramp;
        const auto w = synthesisWindow (p, c.hop);
        ASSERT_EQ (w.size(), static_cast<std::size_t> (2 * c.hop));
        // One index walks through the sections in order, so a section of the wrong length shifts
        // what follows and fails there.
        std::size_t at = 0;
        for (int i = 0; i < c.zeros; ++i) ASSERT_EQ (w[at++], 0.0f);
        // The rising ramp starts at 0 and stops one step short of 1, while the falling ramp below
        // starts at 1 and stops one step short of 0. With a ramp of 1 these are a single 0 and a
        // single 1.
        for (int i = 0; i < c.ramp; ++i) ASSERT_EQ (w[at++], static_cast<float> (i) / c.ramp);
        for (int i = 0; i < c.ones; ++i) ASSERT_EQ (w[at++], 1.0f);
        for (int i = 0; i < c.ramp; ++i) ASSERT_EQ (w[at++], 1.0f - static_cast<float> (i) / c.ramp);
        while (at < w.size()) ASSERT_EQ (w[at++], 0.0f);
    }

    // No room for a plateau: the ramps start at once; a ramp beyond the hop stays inside the window.
    for (int ramp : { 159, 160, 500 })
    {
        SCOPED_TRACE (ramp);
        p.rampLength = ramp;
        const auto w = synthesisWindow (p, 160);
        ASSERT_EQ (w.size(), 320u);
        // A ramp longer than the hop acts as one of exactly a hop, so 500 gives the same window as
        // 160.
        const int n = std::min (ramp, 160);
        EXPECT_EQ (w[0], 0.0f);
        EXPECT_EQ (w[1], 1.0f / n);
        EXPECT_EQ (w[n], 1.0f);
        // Two ramps of 159 fill 318 values and leave two zeros at the end. Two ramps of 160 fill
        // the window, so its last value is the last falling step, 1/160.
        EXPECT_EQ (w[319], ramp == 159 ? 0.0f : 1.0f - 159.0f / 160.0f);
    }
    // A hop of zero would give an empty window and is refused with an exception, but not with
    // LoadError.
    EXPECT_THROW (synthesisWindow (p, 0), std::invalid_argument);
}

TEST (SynthesisWindow, FilterLookAheadRoundsUp)
{
    SynthesizerParameters p;
    struct Case { int filter, window, hop, frames; };
    // The counts fit the filter length less one, plus half the window rounded down, divided by the
    // hop and rounded up. For 65 and 257 over hop 96 that is 64 + 128 = 192, exactly 2 hops; for
    // 66 and 256 it is 193 and takes a third. A filter and window of zero need no look-ahead.
    const Case cases[] = { { 127, 1024, 160, 4 }, { 128, 192, 160, 2 }, { 1, 320, 160, 1 }, { 0, 0, 160, 0 }, { 64, 256, 96, 2 }, { 65, 257, 96, 2 }, { 66, 256, 96, 3 } };
    for (const auto& c : cases)
    {
        p.filterLength = c.filter;
        EXPECT_EQ (filterLookAheadFrames (p, c.window, c.hop), c.frames) << c.filter << " " << c.window;
    }
}

TEST (BlockNetworkConfig, ReadsRequiredMembersAndTheOptionalConditioning)
{
    const auto c = BlockNetworkConfig::read (blockConfig());
    EXPECT_EQ (c.inputChannels, 16);
    EXPECT_EQ (c.outputChannels, 8);
    EXPECT_EQ (c.residualChannels, 32);
    EXPECT_EQ (c.skipChannels, 24);
    EXPECT_EQ (c.conditioningChannels, 4);
    EXPECT_EQ (c.blockCount, 6);
    EXPECT_EQ (c.dilationCycle, 3);
    EXPECT_TRUE (c.causal);

    // Conditioning is optional, so null, text or a flag in its place reads as 0 channels, the same
    // as leaving the member out. The text "4" is not parsed as a number.
    for (const auto& conditioning : { picojson::value(), text ("4"), picojson::value (true) })
    {
        auto object = blockConfig();
        object[TimbreNetworkKeys::conditioningChannels()] = conditioning;
        EXPECT_EQ (BlockNetworkConfig::read (object).conditioningChannels, 0);
    }
    auto object = blockConfig();
    object.erase (TimbreNetworkKeys::conditioningChannels());
    EXPECT_EQ (BlockNetworkConfig::read (object).conditioningChannels, 0);

    // The seven required members are tried one by one, first removed and then given text, which is
    // wrong for the numbers and for the causal flag alike. Each attempt starts from a fresh
    // configuration, so the exception can only come from that member.
    for (const auto& key : { TimbreNetworkKeys::inputChannels(), TimbreNetworkKeys::outputChannels(),
                             TimbreNetworkKeys::innerChannels(), TimbreNetworkKeys::skipChannels(),
                             TimbreNetworkKeys::layerCount(), TimbreNetworkKeys::dilationCycle(), TimbreNetworkKeys::causal() })
    {
        auto missing = blockConfig();
        missing.erase (key);
        EXPECT_THROW (BlockNetworkConfig::read (missing), LoadError) << key;
        auto wrong = blockConfig();
        wrong[key] = text ("x");
        EXPECT_THROW (BlockNetworkConfig::read (wrong), LoadError) << key;
    }
}
