/*
 * Smooths a value track only around joins of two voiced items and leaves the rest as it was.
 * smoothAcrossVowels marks each join as an impulse in a per-frame mask, spreads it with a
 * raised-cosine window and uses the result as the blend weight between the track and
 * hammingSmooth's output. Both windows have the same tap count, and reads beyond either end of the
 * track repeat its edge value.
 */
#include "core/models/PitchSmoothing.h"

#include <algorithm>
#include <cmath>

#include "core/models/SegmentItem.h"

namespace Tvk
{
namespace
{
// A zero or negative tap count acts as one tap (the identity).
std::vector<float> window (std::int32_t taps, float a, float b)
{
    const auto k = std::max<std::int32_t> (taps, 1);
    std::vector<float> w (static_cast<std::size_t> (k), 1.0f);
    // One tap skips the formula, which would divide by k - 1 = 0. Five taps with a = b = 0.5 give
    // about 0, 0.5, 1, 0.5, 0.
    if (k > 1)
        for (std::int32_t i = 0; i < k; ++i)
            w[static_cast<std::size_t> (i)] =
                a - b * std::cos (static_cast<float> (i) * 6.2831855f / static_cast<float> (k - 1));
    return w;
}

// Needs n of at least 1: for n = 0 the upper bound would fall below the lower one, which
// std::clamp does not allow.
std::size_t clampedIndex (std::int64_t j, std::size_t n)
{
    return static_cast<std::size_t> (std::clamp<std::int64_t> (j, 0, static_cast<std::int64_t> (n) - 1));
}
} // namespace

const std::vector<std::string>& voicedPhonemeSet()
{
    static const std::vector<std::string> names {
        "-", "7", "@_n", "@`", "@N", "@U", "a", "a_n", "a|CH", "aa", "ae", "ah", "aI", "AN", "ao", "AU", "aw", "ay",
        "e", "eh", "ei", "er", "ey",
        "i", "i_n", "i@U+0", "i@U+1", "i\\", "i`", "i|CH", "ia+0", "ia+1", "iAN+0", "iAN+1", "iAU+0", "iAU+1",
        "iE_n+0", "iE_n+1", "iE_r+0", "iE_r+1", "ih", "iN", "iUN+0", "iUN+1", "iy",
        "N", "o", "o|CH", "ow", "oy",
        "u", "u@_n+0", "u@_n+1", "u@N+0", "u@N+1", "u|CH", "ua_n+0", "ua_n+1", "ua+0", "ua+1", "uaI+0", "uaI+1",
        "uAN+0", "uAN+1", "uei+0", "uei+1", "uh", "UN", "uo+0", "uo+1", "uw",
        "wo", "y", "y_n", "y{_n+0", "y{_n+1", "y|CH", "yE_r+0", "yE_r+1"
    };
    return names;
}

bool isVoicedPhoneme (const std::string& name)
{
    const auto& names = voicedPhonemeSet();
    return std::find (names.begin(), names.end(), name) != names.end();
}

std::vector<float> hammingSmooth (const std::vector<float>& x, std::int32_t taps)
{
    auto w = window (taps, 0.54f, 0.46f);
    float sum = 0.0f;
    for (const float v : w)
        sum += v;
    // Weights that sum to 1 keep a constant track at its level.
    for (auto& v : w)
        v /= sum;

    const auto n = x.size();
    std::vector<float> y (n, 0.0f);
    const auto k = static_cast<std::int64_t> (w.size());
    // An even count reaches one frame further back than forward: 4 taps read j - 2 to j + 1.
    const auto h = k / 2;
    for (std::size_t j = 0; j < n; ++j)
    {
        float acc = 0.0f;
        for (std::int64_t i = 0; i < k; ++i)
            acc += w[static_cast<std::size_t> (i)] * x[clampedIndex (static_cast<std::int64_t> (j) - h + i, n)];
        y[j] = acc;
    }
    return y;
}

std::vector<float> smoothAcrossVowels (const SegmentItem* items, std::size_t count, const std::vector<float>& x,
                                       std::int32_t taps)
{
    const auto n = x.size();
    if (n == 0)
        return {};
    std::vector<float> mask (n, 0.0f);
    for (std::size_t i = 1; i < count; ++i)
    {
        if (! isVoicedPhoneme (items[i - 1].name) || ! isVoicedPhoneme (items[i].name))
            continue;
        // A join at 0.123 s falls in frame 24; joins outside the track leave no mark.
        const double frame = std::floor (items[i].start / 0.005);
        if (frame >= 0.0 && frame < static_cast<double> (n))
            mask[static_cast<std::size_t> (frame)] = 1.0f;
    }

    const auto u = window (taps, 0.5f, 0.5f);
    const auto k = static_cast<std::int64_t> (u.size());
    const auto s = hammingSmooth (x, taps);
    std::vector<float> y (n, 0.0f);
    for (std::size_t j = 0; j < n; ++j)
    {
        float m = 0.0f;
        for (std::int64_t i = 0; i < k; ++i)
            m += u[static_cast<std::size_t> (i)] * mask[clampedIndex (static_cast<std::int64_t> (j) - k / 2 + i, n)];
        // Windows of close joins overlap and can add up to more than 1, which would push the blend
        // past the smoothed value.
        m = std::min (1.0f, m);
        const float smoothedPart = s[j] * m;
        y[j] = static_cast<float> (static_cast<double> (x[j]) * (1.0 - static_cast<double> (m))
                                   + static_cast<double> (smoothedPart));
    }
    return y;
}
} // namespace Tvk
