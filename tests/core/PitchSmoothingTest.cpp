// The two smoothers of the rule-based curves and the voiced-name set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "core/models/PitchSmoothing.h"
#include "core/models/SegmentItem.h"

namespace
{
// Items are 0.1 s long whatever comes next, so a second item at 0.15 leaves a gap after the first.
// The join is then expected at the second item's start, not at the first one's end.
Tvk::SegmentItem item (double start, const char* name)
{
    Tvk::SegmentItem i;
    i.start = start;
    i.end = start + 0.1;
    i.name = name;
    return i;
}

// Naive reference of the normalised window over clamped indices, in double precision.
std::vector<double> reference (const std::vector<float>& x, int taps)
{
    std::vector<double> w (static_cast<std::size_t> (taps), 1.0);
    double sum = 0.0;
    for (int k = 0; k < taps; ++k)
    {
        // One tap keeps the weight 1, because the formula would divide by taps - 1 = 0.
        if (taps > 1)
            w[static_cast<std::size_t> (k)] = 0.54 - 0.46 * std::cos (2.0 * M_PI * k / (taps - 1));
        sum += w[static_cast<std::size_t> (k)];
    }
    const int n = static_cast<int> (x.size());
    std::vector<double> y (x.size(), 0.0);
    // Taps run from j - taps / 2 upwards, so an even count leans to the left: two taps cover j - 1
    // and j, each with 0.08 / 0.16 = 0.5. Clamped indices repeat the end values.
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < taps; ++k)
            y[static_cast<std::size_t> (j)] += w[static_cast<std::size_t> (k)] / sum
                                               * x[static_cast<std::size_t> (std::clamp (j - taps / 2 + k, 0, n - 1))];
    return y;
}

TEST (PitchSmoothing, HammingWindowMatchesReference)
{
    const std::vector<float> step { 0, 0, 0, 0, 0, 10, 10, 10, 10, 10, 10, 10, -5, -5, -5, 3, 3, 3, 3, 3, 3, 3 };
    for (const int taps : { 1, 2, 5, 11, 17 })
    {
        const auto y = Tvk::hammingSmooth (step, taps);
        const auto r = reference (step, taps);
        ASSERT_EQ (y.size(), step.size());
        for (std::size_t j = 0; j < y.size(); ++j)
            EXPECT_NEAR (y[j], r[j], 1e-4) << taps << " taps, frame " << j;
    }
    // One tap must be an exact copy, not just a close one.
    EXPECT_EQ (Tvk::hammingSmooth (step, 1), step);
    EXPECT_TRUE (Tvk::hammingSmooth ({}, 17).empty());
    // Dividing by the weight sum keeps a constant track at its level, also near the ends, where
    // the window reaches outside.
    for (const float v : Tvk::hammingSmooth (std::vector<float> (40, 250.0f), 17))
        EXPECT_NEAR (v, 250.0f, 1e-3f);
    // A step at the very start is not softened from outside: the first value repeats.
    const auto early = Tvk::hammingSmooth ({ 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7 }, 17);
    EXPECT_NEAR (early[0], 7.0f, 1e-4f);
}

// The step lies at frame 30, which is 0.15 s at 0.005 s per frame, right where the cases put their
// join. A join at 0.3 s would be frame 60, one past the last frame, and must change nothing.
TEST (PitchSmoothing, OnlyVoicedJoinsAreSmoothed)
{
    std::vector<float> track (60, 0.0f);
    for (std::size_t f = 30; f < 60; ++f)
        track[f] = 100.0f;
    const auto smoothed = Tvk::hammingSmooth (track, 11);

    struct Case
    {
        const char* first;
        const char* second;
        double joinAt;
        bool smoothedJoin;
    };
    const Case cases[] = {
        { "a", "k", 0.15, false },  { "a", "-", 0.15, true }, { "i\\", "N", 0.15, true },
        { "sil", "a", 0.15, false }, { "a", "e", 0.15, true }, { "a", "e", 0.3, false }, // join past the end
        { "A", "e", 0.15, false }, // names are case-sensitive
    };
    for (const auto& c : cases)
    {
        const std::vector<Tvk::SegmentItem> items { item (0.0, c.first), item (c.joinAt, c.second) };
        const auto y = Tvk::smoothAcrossVowels (items.data(), items.size(), track, 11);
        ASSERT_EQ (y.size(), track.size());
        if (! c.smoothedJoin)
        {
            // Without a voiced name on both sides the track must come back unchanged, so no
            // tolerance is given.
            EXPECT_EQ (y, track) << c.first << " " << c.second;
            continue;
        }
        // Join frame 30: fully smoothed there, blended by the Hann weights over four frames each side.
        const int join = 30;
        for (int f = 0; f < 60; ++f)
        {
            const int d = std::abs (f - join);
            // The weight is 1 at the join, about 0.905 one frame away and 0.095 at four frames.
            // From five frames on it is 0 and the raw track remains.
            const double u = d < 5 ? 0.5 - 0.5 * std::cos (2.0 * M_PI * (5 - d) / 10.0) : 0.0;
            const double want = track[static_cast<std::size_t> (f)] * (1.0 - u) + smoothed[static_cast<std::size_t> (f)] * u;
            EXPECT_NEAR (y[static_cast<std::size_t> (f)], want, 1e-3) << c.first << " " << c.second << " frame " << f;
        }
    }
}

TEST (PitchSmoothing, VoicedNameSet)
{
    const auto& names = Tvk::voicedPhonemeSet();
    EXPECT_EQ (names.size(), 79u);
    // A std::set drops duplicates, so the same size here proves that the names are all different.
    EXPECT_EQ (std::set<std::string> (names.begin(), names.end()).size(), 79u);
    for (const char* name : { "-", "7", "a", "i\\", "y{_n+1", "yE_r+1", "UN", "uo+0", "@`", "N" })
        EXPECT_TRUE (Tvk::isVoicedPhoneme (name)) << name;
    // "i" is the one voiced name in this list; the comparison expects false for the others. "ia"
    // shows that a voiced beginning is not enough: the whole name has to match.
    for (const char* name : { "k", "sil", "br", "", "A", "i", "ia", "n", "m" })
        EXPECT_EQ (Tvk::isVoicedPhoneme (name), std::string (name) == "i") << name;
}
} // namespace
