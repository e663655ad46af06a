/*
 * Estimates the fundamental frequency of an integer sample stream, fed one sample at a time
 * through process. feedSample decimates the input, removes its slow mean and runs low-pass
 * channels of doubling length, whose event detectors queue period candidates in one ring per
 * channel. Once per hop collectCandidates brings the channels to a common analysis time; then
 * rawDecision takes the most confident one, or chooseBest follows the cheapest path through a
 * trellis of the channels and an unvoiced state. All buffers share one block with the tracker
 * object, laid out by create and wired up by init, so process allocates nothing.
 */
#include "core/render/F0Tracker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "core/nn/NetworkState.h"

namespace Tvk
{
namespace
{
constexpr std::uint32_t kTimeMask = 0x0FFFFFFFu; // event times: 28 bits
constexpr std::int32_t kQ12 = 4096;
constexpr std::size_t kAlign = 32;

/** Per-stage shift of a moving-average channel of length 2^n. */
constexpr std::int32_t kStageShift[7] = { 0, 0, 0, 1, 2, 3, 4 };

// Turns a wrapped difference of two 28-bit times into a signed one: 0x0FFFFFFF becomes -1.
std::int32_t signExtend28 (std::uint32_t x) noexcept
{
    x &= kTimeMask;
    return (x & 0x08000000u) != 0 ? static_cast<std::int32_t> (x | 0xF0000000u) : static_cast<std::int32_t> (x);
}

/** Division by 2^s rounding toward zero. */
std::int32_t divPow2 (std::int64_t v, std::int32_t s) noexcept
{
    // A right shift would round negative values down: -3 / 2 gives -1 here, but -3 >> 1 gives -2.
    return static_cast<std::int32_t> (v / (std::int64_t { 1 } << s));
}

/** a is before b on the 16-bit candidate clock. */
bool isBefore (std::uint16_t a, std::uint16_t b) noexcept
{
    // Compares across the wrap: 65530 is before 5, because the difference 0xFFF5 has its top bit
    // set. This holds while the two times are less than 32768 apart.
    return ((static_cast<std::uint32_t> (a) - b) & 0x8000u) != 0;
}

std::uint32_t saturate (std::uint64_t v) noexcept
{
    // A finite cost never reaches the value that means impossible.
    return v >= F0Tracker::kImpossible ? F0Tracker::kImpossible - 1 : static_cast<std::uint32_t> (v);
}

std::int32_t roundAway (double v) noexcept
{
    return static_cast<std::int32_t> (std::round (v));
}

// Strictly above n, so 7 gives 8 and 8 gives 16. A candidate ring therefore has room for one entry
// more than its limit, which feedSample needs because it writes before it drops the oldest.
std::uint32_t nextPowerOfTwoAbove (std::uint32_t n) noexcept
{
    std::uint32_t p = 1;
    while (p <= n)
        p <<= 1;
    return p;
}


std::size_t alignUp (std::size_t n) noexcept
{
    return (n + kAlign - 1) & ~(kAlign - 1);
}

// initTrellis multiplies amplitudes by 2^20 and casts them to 32 bits; this keeps that cast in
// range and also refuses NaN and infinities.
bool fitsQ20 (double v) noexcept
{
    return std::isfinite (v) && std::fabs (v) * 1048576.0 < 2147483647.0;
}

std::uint32_t amplitudeOf (const F0Tracker::Candidate& c) noexcept
{
    return static_cast<std::uint32_t> ((c.positivePeak - c.negativePeak) >> 1);
}

// The unsigned subtraction gives the right distance even where the signed difference would not
// fit.
std::uint32_t peakToPeak (const F0Tracker::Candidate& c) noexcept
{
    return static_cast<std::uint32_t> (c.positivePeak) - static_cast<std::uint32_t> (c.negativePeak);
}
} // namespace

// Each shift brings its rate to a working rate of 8000 to 12000 Hz: 192000 >> 4 is 12000 and 44100
// >> 2 is 11025.
const F0Tracker::RateRow F0Tracker::kRates[F0Tracker::kRateCount] = {
    { 192000, 4 }, { 96000, 3 }, { 48000, 2 }, { 44100, 2 }, { 32000, 2 }, { 24000, 1 }, { 22050, 1 },
    { 20000, 1 },  { 16000, 1 }, { 12000, 0 }, { 11025, 0 }, { 10000, 0 }, { 8000, 0 },
};

// Byte offsets from the start of the block, computed by create and turned into pointers by init.
struct F0Tracker::Layout
{
    std::size_t total = 0;
    std::size_t dcInputs = 0;
    std::size_t dcFirstSums = 0;
    std::size_t history[kChannels] = {};
    std::size_t ring[kChannels] = {};
    std::uint32_t ringCapacity[kChannels] = {};
    std::size_t records = 0;
    std::uint32_t recordCapacity = 0;
};

// Matches exactly, without picking the nearest rate. The -1 for an unlisted rate makes derive
// throw.
std::int32_t F0Tracker::rateShift (std::int32_t sampleRate) noexcept
{
    for (const auto& row : kRates)
        if (row.rate == sampleRate)
            return row.shift;
    return -1;
}

void F0Tracker::defaultParams (F0TrackerParams& params, double sampleRate) noexcept
{
    params.f0Min = 40.0;
    params.f0Max = 800.0;
    params.sampleRate = static_cast<std::int32_t> (sampleRate);
    // Truncated to whole samples: 44100 Hz gives a hop of 44.
    params.hopSamples = static_cast<std::int32_t> (0.001 * sampleRate);
    params.shortDcWindow = 0;
    params.trellisDepth = 30;
    params.minConfidence = 0.75;
    params.silenceAmplitude = 7.5e-4;
    params.minAmplitude = 5e-5;
}

//==============================================================================
namespace
{
/** Everything the block's size depends on, checked before anything is allocated. */
struct Derived
{
    std::int32_t shift = 0;
    std::int32_t workingRate = 0;
    std::int32_t dcLog2 = 0;
    std::int32_t bandLog2 = 0;
    std::int32_t cicDelay = 0;
    std::int32_t maxPeriodSamples = 0;
    std::int32_t maxInterval = 0;
    std::int32_t length[F0Tracker::kChannels] = {};
    std::int32_t delay[F0Tracker::kChannels] = {};
    std::int32_t minInterval[F0Tracker::kChannels] = {};
    std::int32_t limit[F0Tracker::kChannels] = {};
};

// Depends on the parameters alone. create calls it to size the block and init calls it again to
// fill the fields, so both must see the same values.
Derived derive (const F0TrackerParams& p)
{
    Derived d;
    d.shift = F0Tracker::rateShift (p.sampleRate);
    if (d.shift < 0)
        throw std::invalid_argument ("Unsupported sample rate for the f0 tracker.");
    if (p.hopSamples < 1)
        throw std::invalid_argument ("The f0 tracker's hop must be at least one sample.");
    // Testing for valid values and negating the result also catches NaN, which a plain f0Min <= 0
    // test would let through.
    if (! (std::isfinite (p.f0Min) && p.f0Min > 0.0 && std::isfinite (p.f0Max) && p.f0Max > 0.0))
        throw std::invalid_argument ("The f0 tracker's range must be positive.");
    if (! (std::isfinite (p.minConfidence) && std::fabs (p.minConfidence) < 1.0e5 && fitsQ20 (p.minAmplitude)
           && fitsQ20 (p.silenceAmplitude)))
        throw std::invalid_argument ("The f0 tracker's thresholds are out of range.");
    if (p.trellisDepth > 65536)
        throw std::invalid_argument ("The f0 tracker's trellis is too deep.");

    d.workingRate = p.sampleRate >> d.shift;
    const double wr = d.workingRate;
    d.dcLog2 = p.shortDcWindow != 0 ? 5 : 6;
    d.bandLog2 = p.narrowBands != 0 ? 2 : 3;
    // Four decimator stages of length 2^shift delay by 2 * (2^shift - 1) input samples, converted
    // here to whole working samples. A shift of 2 gives 6 >> 2 = 1.
    d.cicDelay = (2 * ((1 << d.shift) - 1)) >> d.shift;

    const double longest = wr / p.f0Min + 0.5;
    // Candidate times live on a 16-bit clock: the look-back must stay well inside half of it.
    if (longest > 8192.0 || wr / p.f0Max * kQ12 >= 2147483647.0)
        throw std::invalid_argument ("The f0 tracker's range is outside what it can measure.");
    d.maxPeriodSamples = static_cast<std::int32_t> (longest);
    // Neighbouring events, a zero crossing and a peak, lie about a quarter period apart, and 1.2
    // adds slack. At 12000 Hz and 40 Hz the period is 300 samples, a quarter is 75 and the limit
    // is 90.
    d.maxInterval = static_cast<std::int32_t> (std::ceil (1.2 * wr / (4.0 * p.f0Min)));

    for (int i = 0; i < F0Tracker::kChannels; ++i)
    {
        d.length[i] = 1 << (d.bandLog2 + i);
        // Adds the delays of the mean remover, six moving averages and the decimator. With a
        // 64-sample mean window, length 8 and a shift of 2 this is 63 + 21 + 1 = 85 working
        // samples.
        d.delay[i] = ((1 << d.dcLog2) - 1) + 3 * (d.length[i] - 1) + d.cicDelay;
        // A quarter period at 0.8 times the working rate over the length, taken as the channel's
        // highest frequency. Length 8 gives 2.5, floored to 2, and length 4 still gives 1, so the
        // division below has no zero divisor.
        d.minInterval[i] = static_cast<std::int32_t> (std::floor (0.25 * wr / std::min (wr, 0.8 * wr / d.length[i])));
    }
    // Bounds how many candidates can wait between arrival and analysis. Events are at least
    // minInterval apart, so a span of 553 samples with an interval of 2 rounds up to 277 entries.
    const std::int32_t span = d.maxPeriodSamples + d.delay[3];
    for (int i = 0; i < F0Tracker::kChannels; ++i)
        d.limit[i] = (span + d.minInterval[i] - 1) / d.minInterval[i];
    return d;
}
} // namespace

F0Tracker* F0Tracker::create (const F0TrackerParams& params)
{
    // Throws on bad parameters while there is still nothing to free.
    const Derived d = derive (params);

    Layout layout;
    std::size_t at = alignUp (sizeof (F0Tracker));
    const std::size_t dcLength = std::size_t { 1 } << d.dcLog2;
    layout.dcInputs = at;
    at = alignUp (at + dcLength * sizeof (std::uint32_t));
    layout.dcFirstSums = at;
    at = alignUp (at + dcLength * sizeof (std::uint32_t));
    for (int i = 0; i < kChannels; ++i)
    {
        layout.history[i] = at;
        // One word for each of the six filter stages in each of the length positions.
        at = alignUp (at + static_cast<std::size_t> (d.length[i]) * 6 * sizeof (std::uint32_t));
    }
    for (int i = 0; i < kChannels; ++i)
    {
        layout.ringCapacity[i] = nextPowerOfTwoAbove (static_cast<std::uint32_t> (d.limit[i]));
        layout.ring[i] = at;
        at = alignUp (at + layout.ringCapacity[i] * sizeof (CandidateEntry));
    }
    // Even without a trellis one record exists, so recordMask_ stays valid. Otherwise the depth is
    // rounded up to a power of two: 30 gives 32.
    layout.recordCapacity = params.trellisDepth <= 0 ? 1u : static_cast<std::uint32_t> (powerOfTwoAtLeast (static_cast<std::int64_t> (params.trellisDepth)));
    layout.records = at;
    at = alignUp (at + layout.recordCapacity * sizeof (TrellisRecord));
    layout.total = at;

    // The tracker object sits at the start of this block and its buffers follow, so one allocation
    // carries everything. destroy has to be used in place of delete.
    auto* block = static_cast<unsigned char*> (::operator new (layout.total, std::align_val_t { kAlign }));
    std::memset (block, 0, layout.total);
    auto* tracker = new (block) F0Tracker();
    tracker->init (params, layout, block);
    tracker->ownsBlock_ = true;
    return tracker;
}

void F0Tracker::destroy (F0Tracker* tracker) noexcept
{
    if (tracker == nullptr)
        return;
    // Both fields are read before the destructor runs, because they live inside the object that is
    // ending.
    const bool owns = tracker->ownsBlock_;
    unsigned char* block = tracker->block_;
    tracker->~F0Tracker();
    if (owns)
        ::operator delete (block, std::align_val_t { kAlign });
}

//==============================================================================
void F0Tracker::init (const F0TrackerParams& params, const Layout& layout, unsigned char* block)
{
    const Derived d = derive (params);
    params_ = params;
    block_ = block;
    shift_ = d.shift;
    workingRate_ = d.workingRate;
    dcLog2_ = d.dcLog2;
    cicDelay_ = d.cicDelay;
    maxPeriodSamples_ = d.maxPeriodSamples;
    maxInterval_ = d.maxInterval;
    for (int i = 0; i < kChannels; ++i)
    {
        channelLength_[i] = d.length[i];
        channelDelay_[i] = d.delay[i];
        minInterval_[i] = d.minInterval[i];
        candidateLimit_[i] = d.limit[i];
    }

    dcInputs_ = reinterpret_cast<std::uint32_t*> (block + layout.dcInputs);
    dcFirstSums_ = reinterpret_cast<std::uint32_t*> (block + layout.dcFirstSums);
    dcMask_ = (1u << dcLog2_) - 1;
    for (int i = 0; i < kChannels; ++i)
    {
        auto& ch = channels_[i];
        const std::int32_t n = d.bandLog2 + i;
        ch.length = d.length[i];
        ch.stageShift = kStageShift[n];
        // Six averages of length 2^n have a gain of 2^(6n). The stages remove part of it along the
        // way to limit growth, and this removes the rest: for n = 6 the stages take 24 of 36 bits
        // and leave 12.
        ch.finalShift = 6 * n - 6 * ch.stageShift;
        ch.history = reinterpret_cast<std::uint32_t*> (block + layout.history[i]);
        ch.ring = reinterpret_cast<CandidateEntry*> (block + layout.ring[i]);
        ch.ringMask = layout.ringCapacity[i] - 1;
        for (std::uint32_t k = 0; k < layout.ringCapacity[i]; ++k)
            new (ch.ring + k) CandidateEntry();
    }
    records_ = reinterpret_cast<TrellisRecord*> (block + layout.records);
    recordMask_ = layout.recordCapacity - 1;

    initAnalyser();
    for (int i = 0; i < kChannels; ++i)
        initEventDetector (i);
    initTrellis();

    // The wait, in input samples, until the slowest channel can describe a time one longest period
    // back. With 300 + 253 working samples and a shift of 2 it is 2212, and the first analysis
    // time is then 0.
    firstHop_ = (maxPeriodSamples_ + channelDelay_[3]) << shift_;
    hopCountdown_ = firstHop_;
    // With a trellis, the first report also waits for the depth in hops. The two countdowns differ
    // by a multiple of the hop, so they reach zero on the same sample.
    outputCountdown_ = params_.trellisDepth < 0 ? firstHop_ : firstHop_ + params_.trellisDepth * params_.hopSamples;
    lastF0_ = 0.0;
}

void F0Tracker::initAnalyser()
{
    sampleCount_ = 0;
    workingCount_ = 0;
    std::fill (std::begin (integrators_), std::end (integrators_), 0u);
    std::fill (std::begin (combs_), std::end (combs_), 0u);
    std::fill (dcInputs_, dcInputs_ + dcMask_ + 1, 0u);
    std::fill (dcFirstSums_, dcFirstSums_ + dcMask_ + 1, 0u);
    dcSum1_ = dcSum2_ = 0;
    for (auto& ch : channels_)
    {
        std::fill (std::begin (ch.sums), std::end (ch.sums), 0u);
        std::fill (ch.history, ch.history + ch.length * 6, 0u);
    }
}

void F0Tracker::initEventDetector (int channel)
{
    auto& ch = channels_[channel];
    ch.detector = EventDetector();
    // Event times have 12 fractional bits, so the limits are scaled to match.
    ch.detector.minIntervalQ12 = static_cast<std::uint32_t> (minInterval_[channel]) << 12;
    ch.detector.maxIntervalQ12 = static_cast<std::uint32_t> (maxInterval_) << 12;
    ch.writeCount = ch.readCount = 0;
    ch.current = CandidateEntry();
    candidates_[channel] = Candidate();
    previousCandidates_[channel] = Candidate();
}

void F0Tracker::initTrellis()
{
    const double hop = static_cast<double> (params_.hopSamples) / params_.sampleRate;
    const double wr = workingRate_;
    auto& k = constants_;
    // The trellis costs are specified per second, so dividing by the hop duration adapts them to
    // the hop size. A 1 ms hop gives a knee of 85 and slopes of 819 and 3686.
    k.knee = roundAway (0.05 / 1200.0 / hop * 2048.0);
    k.slopeLow = roundAway (4e-4 / hop * 2048.0);
    k.slopeHigh = roundAway (0.0018 / hop * 2048.0);
    // Shifts the steep line so that it meets the shallow one at the knee: -3823 for a 1 ms hop.
    k.offsetHigh = roundAway ((4e-4 / hop - 0.0018 / hop) * (0.05 / 1200.0 / hop) * 65536.0);
    k.weightToUnvoiced = roundAway (0.006 / hop * 256.0);
    k.weightToVoiced = roundAway (1e-6 / hop * 256.0);
    k.minConfidenceQ12 = static_cast<std::int32_t> (params_.minConfidence * kQ12);
    k.minPeriodQ12 = static_cast<std::int32_t> (wr / params_.f0Max * kQ12);
    k.maxPeriodQ12 = static_cast<std::int32_t> (wr / params_.f0Min * kQ12);
    k.minAmplitudeInt = static_cast<std::int32_t> (params_.minAmplitude * 1048576.0);
    k.silenceAmplitudeInt = static_cast<std::int32_t> (params_.silenceAmplitude * 1048576.0);
    k.unvoicedBias = static_cast<std::int32_t> (0.1 * kQ12);

    for (int i = 0; i < 256; ++i)
    {
        const double v = std::round (std::log2 (1.0 + i / 256.0) * 65536.0);
        log2Table_[i] = static_cast<std::uint16_t> (std::min (v, 65535.0));
    }
    // log2Q15 interpolates toward entry index + 1, so it can read entry 256. The exact value 65536
    // does not fit in 16 bits.
    log2Table_[256] = 0xFFFF;

    std::fill (std::begin (accumulated_), std::end (accumulated_), 0u);
    // Tracing back through records not yet written ends in the unvoiced state with 0 Hz.
    for (std::uint32_t r = 0; r <= recordMask_; ++r)
        for (int s = 0; s < kStates; ++s)
        {
            records_[r].backPointer[s] = kUnvoiced;
            records_[r].f0[s] = 0.0;
        }
    recordCount_ = 0;
}

std::int32_t F0Tracker::latency() const noexcept
{
    return firstHop_ + std::max (params_.trellisDepth, 0) * params_.hopSamples;
}

//==============================================================================
bool F0Tracker::process (std::int32_t sample, double* f0) noexcept
{
    // The decimator's gain is at most 2^16, so 16-bit input keeps its result within a signed
    // 32-bit value.
    feedSample (std::clamp (sample, -32768, 32767));

    bool reported = false;
    if (hopCountdown_ == 0)
    {
        collectCandidates();
        // A negative depth turns the trellis off and reports at each hop, without the extra delay.
        if (params_.trellisDepth < 0)
        {
            lastF0_ = rawDecision();
            reported = true;
        }
        else
        {
            // Runs at each hop, even before a report is due, because the trellis needs these hops
            // as history. Early results are dropped.
            const double decided = chooseBest();
            if (outputCountdown_ == 0)
            {
                lastF0_ = decided;
                reported = true;
            }
        }
        // The current sample has been consumed, so hopSamples - 1 more pass with a nonzero
        // countdown and the hops stay exactly hopSamples apart.
        hopCountdown_ = params_.hopSamples - 1;
    }
    else
    {
        --hopCountdown_;
    }

    if (params_.trellisDepth >= 0)
    {
        if (reported)
            outputCountdown_ = params_.hopSamples - 1;
        else if (outputCountdown_ > 0)
            --outputCountdown_;
    }

    // Between reports the caller gets the last reported value, and 0.0 before the first.
    if (f0 != nullptr)
        *f0 = lastF0_;
    return reported;
}

// The running sums are unsigned and may wrap. This does no harm, since the later subtractions use
// the same modulus and the differences fit in 32 bits.
void F0Tracker::feedSample (std::int32_t x) noexcept
{
    // CIC decimator: integrators at the input rate, combs at the working rate.
    integrators_[0] += static_cast<std::uint32_t> (x);
    integrators_[1] += integrators_[0];
    integrators_[2] += integrators_[1];
    integrators_[3] += integrators_[2];
    // One input in 2^shift goes further, starting with the very first sample; the others just
    // update the integrators.
    if ((sampleCount_ & ((1u << shift_) - 1)) != 0)
    {
        ++sampleCount_;
        return;
    }
    std::uint32_t v = integrators_[3];
    for (auto& comb : combs_)
    {
        const std::uint32_t out = v - comb;
        comb = v;
        v = out;
    }
    // Removes the gain of the four stages, (2^shift)^4: a shift of 2 divides by 256.
    const std::int32_t w = divPow2 (static_cast<std::int32_t> (v), 4 * shift_);

    // DC remover: the input minus its triangular mean, times 16.
    const std::uint32_t pos = workingCount_ & dcMask_;
    // Two running sums in a row weight the window as a triangle. Each adds the newest value and
    // subtracts the one that is a window length old, which is why the slot is read before it is
    // overwritten.
    dcSum1_ += static_cast<std::uint32_t> (w) - dcInputs_[pos];
    dcInputs_[pos] = static_cast<std::uint32_t> (w);
    dcSum2_ += dcSum1_ - dcFirstSums_[pos];
    dcFirstSums_[pos] = dcSum1_;
    // The slot after the newest is the oldest, 63 samples back in a 64-sample window. That is the
    // centre of the triangle, so the input and its mean line up in time.
    const auto delayed = static_cast<std::int32_t> (dcInputs_[(pos + 1) & dcMask_]);
    const std::int64_t centred = static_cast<std::int64_t> (delayed) * (std::int64_t { 1 } << (2 * dcLog2_))
                                 - static_cast<std::int32_t> (dcSum2_);
    const std::int32_t h = divPow2 (centred, 2 * dcLog2_ - 4);

    for (int i = 0; i < kChannels; ++i)
    {
        auto& ch = channels_[i];
        // The slot holds the six stage sums from exactly one filter length ago.
        std::uint32_t* previous = ch.history + (workingCount_ & static_cast<std::uint32_t> (ch.length - 1)) * 6;
        std::int32_t in = h;
        for (int stage = 0; stage < 6; ++stage)
        {
            ch.sums[stage] += static_cast<std::uint32_t> (in);
            // The running sum minus its value one length ago is the sum of the last length inputs,
            // so a stage costs the same whatever its length.
            const auto difference = static_cast<std::int32_t> (ch.sums[stage] - previous[stage]);
            previous[stage] = ch.sums[stage];
            in = divPow2 (difference, ch.stageShift);
        }
        const std::int32_t out = divPow2 (in, ch.finalShift);

        if (! stepEventDetector (ch.detector, out))
            continue;
        CandidateEntry entry = estimatePeriod (ch.detector);
        if (entry.periodQ12 == 0)
            continue;
        // Subtracting the channel's delay puts the candidates of all channels on the input's time
        // line, wrapping at 16 bits. collectCandidates relies on this when it compares them with
        // one common time.
        entry.time = static_cast<std::uint16_t> (entry.time - channelDelay_[i]);
        ch.ring[ch.writeCount & ch.ringMask] = entry;
        ++ch.writeCount;
        // If hops are far apart, the oldest candidate gives way to the newest.
        if (ch.writeCount - ch.readCount > static_cast<std::uint32_t> (candidateLimit_[i]))
            ++ch.readCount;
    }

    ++workingCount_;
    ++sampleCount_;
}

//==============================================================================
bool F0Tracker::stepEventDetector (EventDetector& d, std::int32_t v) noexcept
{
    // The state is the kind of event awaited next, in the order rising zero, positive peak,
    // falling zero, negative peak. The last accepted kind is one step back, so state 0 gives 3.
    const int previousKind = (d.state + 3) & 3;
    // A 16-bit counter with 12 fractional bits fills exactly 28 bits, so the masked difference
    // stays right when the counter wraps.
    const std::uint32_t elapsed = (static_cast<std::uint32_t> (d.counter) * kQ12 - d.lastTime[previousKind]) & kTimeMask;
    if (elapsed > d.maxIntervalQ12)
    {
        // Too long since the last event: start counting afresh.
        std::fill (std::begin (d.eventCount), std::end (d.eventCount), 0);
        std::fill (std::begin (d.interval), std::end (d.interval), 0u);
    }
    bool event = false;
    // Events closer than the minimum interval are not even tested, which keeps fast ripple from
    // advancing the state.
    if (elapsed >= d.minIntervalQ12)
    {
        switch (d.state)
        {
            case 0: event = onRisingZero (d, v); break;
            case 1: event = onPositivePeak (d, v); break;
            case 2: event = onFallingZero (d, v); break;
            default: event = onNegativePeak (d, v); break;
        }
    }
    // The history moves on even when no test ran, because the peak tests need three consecutive
    // values.
    d.beforePrevious = d.previous;
    d.previous = v;
    d.counter = static_cast<std::uint16_t> (d.counter + 1);
    return event;
}

namespace
{
/** Q12 time of the zero crossing between the previous value c and the current v. */
std::uint32_t crossingTime (std::uint16_t n, std::int32_t c, std::int32_t v) noexcept
{
    const std::int64_t base = (static_cast<std::int64_t> (n) - 1) * kQ12;
    // For c = -3 and v = 1 the fraction is -3072, which puts the crossing three quarters of a
    // sample after n - 1. The callers accept only v different from c, so the divisor is not zero.
    const std::int64_t fraction = (static_cast<std::int64_t> (c) * kQ12) / (static_cast<std::int64_t> (v) - c);
    return static_cast<std::uint32_t> (base - fraction) & kTimeMask;
}

/** Q12 time of the vertex of the parabola through (a, c, v), c at n - 1. */
std::uint32_t peakTime (std::uint16_t n, std::int32_t a, std::int32_t c, std::int32_t v) noexcept
{
    const std::int64_t q = (static_cast<std::int64_t> (a) + v) / 2 - c;
    std::int64_t offset = 0;
    // For 2, 6, 4 the curvature q is -3 and the offset 682, about a sixth of a sample past the
    // middle value. A zero q has no vertex to solve for, so the middle sample's own time is kept.
    if (q != 0)
        offset = -((((static_cast<std::int64_t> (v) - a) / 2) * kQ12) / q) / 2;
    const std::int64_t base = (static_cast<std::int64_t> (n) - 1) * kQ12;
    return static_cast<std::uint32_t> (base + offset) & kTimeMask;
}
} // namespace

void F0Tracker::acceptEvent (EventDetector& d, std::uint32_t time) noexcept
{
    const int kind = d.state;
    // The distance to the previous event of the same kind is one full period. The first one is
    // measured from a stale or zero time, so estimatePeriod waits for a count of 2.
    d.interval[kind] = (time - d.lastTime[kind]) & kTimeMask;
    d.lastTime[kind] = time;
    d.eventCount[kind] = std::min (d.eventCount[kind] + 1, 2);
    d.state = (d.state + 1) & 3;
}

bool F0Tracker::onRisingZero (EventDetector& d, std::int32_t v) noexcept
{
    const std::int32_t c = d.previous;
    // The strict v > c ignores a run of zeros, while a sample of exactly zero may serve as either
    // end of a crossing.
    if (! (v >= 0 && c <= 0 && v > c))
        return false;
    acceptEvent (d, crossingTime (d.counter, c, v));
    return true;
}

bool F0Tracker::onPositivePeak (EventDetector& d, std::int32_t v) noexcept
{
    const std::int32_t c = d.previous;
    const std::int32_t a = d.beforePrevious;
    // A peak shows one sample late, once the signal stops rising. It must also exceed an eighth of
    // the last negative peak: after -800, a value of 100 is refused and 101 accepted.
    if (! (c >= v && c > 0 && a <= c && 8 * static_cast<std::int64_t> (c) > -static_cast<std::int64_t> (d.lastNegativePeak)))
        return false;
    d.lastPositivePeak = c;
    acceptEvent (d, peakTime (d.counter, a, c, v));
    return true;
}

bool F0Tracker::onFallingZero (EventDetector& d, std::int32_t v) noexcept
{
    const std::int32_t c = d.previous;
    if (! (v <= 0 && c >= 0 && v < c))
        return false;
    acceptEvent (d, crossingTime (d.counter, c, v));
    return true;
}

bool F0Tracker::onNegativePeak (EventDetector& d, std::int32_t v) noexcept
{
    const std::int32_t c = d.previous;
    const std::int32_t a = d.beforePrevious;
    const auto minusEightC = static_cast<std::uint32_t> (-8 * static_cast<std::int64_t> (c));
    // Mirrors the positive test: c must be below its neighbours' level, and eight times its size
    // must exceed the last positive peak. For positive c the unsigned value is meaningless, but c
    // < 0 has already failed.
    if (! (c <= v && c < 0 && a >= c && minusEightC > static_cast<std::uint32_t> (d.lastPositivePeak)))
        return false;
    d.lastNegativePeak = c;
    acceptEvent (d, peakTime (d.counter, a, c, v));
    return true;
}

F0Tracker::CandidateEntry F0Tracker::estimatePeriod (const EventDetector& d) noexcept
{
    CandidateEntry entry;
    // A period of 0 in the returned entry means no estimate, and feedSample drops it. Each of the
    // four kinds needs two events first.
    for (int k = 0; k < 4; ++k)
        if (d.eventCount[k] < 2)
            return entry;

    // Each interval measures a whole period, so this is their mean. Four 28-bit values sum to at
    // most 30 bits.
    const std::uint32_t period = (d.interval[0] + d.interval[1] + d.interval[2] + d.interval[3]) >> 2;
    if (period == 0)
        return entry;

    const std::uint32_t m0 = (d.lastTime[0] - d.interval[0] / 2) & kTimeMask;
    std::int32_t spread = 0;
    // Averages the four interval midpoints as signed offsets from the first, because averaging the
    // raw times would fail when they lie on both sides of the wrap.
    for (int k = 1; k < 4; ++k)
        spread += signExtend28 (d.lastTime[k] - d.interval[k] / 2 - m0);
    const std::uint32_t centre = (m0 + static_cast<std::uint32_t> (spread / 4)) & kTimeMask;

    std::uint64_t deviation = 0;
    for (int k = 0; k < 4; ++k)
        deviation += static_cast<std::uint64_t> (std::llabs (static_cast<std::int64_t> (d.interval[k]) - period));
    // The mean deviation relative to the period, with 12 fractional bits. Intervals of 100, 100,
    // 104 and 96 deviate by 8 in total, giving a loss of 81 and a confidence of 4015 out of 4096.
    const std::uint64_t loss = (deviation * kQ12 / period) / 4;

    entry.time = static_cast<std::uint16_t> (centre >> 12);
    entry.periodQ12 = static_cast<std::int32_t> (period);
    entry.confidenceQ12 = loss > static_cast<std::uint64_t> (kQ12) ? 0 : kQ12 - static_cast<std::int32_t> (loss);
    entry.positivePeak = d.lastPositivePeak;
    entry.negativePeak = d.lastNegativePeak;
    return entry;
}

//==============================================================================
void F0Tracker::collectCandidates() noexcept
{
    // The newest time for which every channel has had time to report.
    const auto t = static_cast<std::uint16_t> ((sampleCount_ >> shift_) - static_cast<std::uint32_t> (channelDelay_[3])
                                               - static_cast<std::uint32_t> (maxPeriodSamples_));
    for (int i = 0; i < kChannels; ++i)
    {
        auto& ch = channels_[i];
        // Counts the queued entries older than t. The last of them becomes current and the earlier
        // ones are skipped.
        std::uint32_t due = 0;
        while (ch.readCount + due != ch.writeCount && isBefore (ch.ring[(ch.readCount + due) & ch.ringMask].time, t))
            ++due;
        if (due > 0)
        {
            ch.current = ch.ring[(ch.readCount + due - 1) & ch.ringMask];
            ch.readCount += due;
        }

        auto& cand = candidates_[i];
        const auto& cur = ch.current;
        // The peaks are copied even without a usable period, because the unvoiced costs and the
        // silence test still need the amplitude.
        cand.positivePeak = cur.positivePeak;
        cand.negativePeak = cur.negativePeak;
        if (cur.periodQ12 == 0)
        {
            cand.periodQ12 = 0;
            cand.confidenceQ12 = cur.confidenceQ12;
            continue;
        }
        const auto age = static_cast<std::int16_t> (static_cast<std::uint16_t> (t - cur.time));
        if (age > maxInterval_)
        {
            // Stale: nothing reported for longer than any event interval.
            ch.current.time = 0;
            ch.current.periodQ12 = 0;
            ch.current.confidenceQ12 = 0;
            cand.periodQ12 = 0;
            cand.confidenceQ12 = 0;
            continue;
        }
        cand.periodQ12 = cur.periodQ12;
        cand.confidenceQ12 = cur.confidenceQ12;
        // With no later entry there is nothing to interpolate toward, so the current values stand.
        if (ch.readCount == ch.writeCount)
            continue;

        // Interpolate toward the next entry to bring the estimate to the analysis time.
        const auto& next = ch.ring[ch.readCount & ch.ringMask];
        const std::uint32_t span = static_cast<std::uint16_t> (next.time - cur.time);
        if (span == 0)
            continue;
        const std::uint32_t into = static_cast<std::uint16_t> (t - cur.time);
        // The weight of the next entry in 256ths: 30 samples into a span of 40 gives 192. The next
        // entry is not before t, so the weight stays within 256.
        const std::uint32_t m = std::min ((into * 65536u / span) / 256u, 256u);
        // Dividing by 16 before and after the multiplication removes the factor of 256 in two
        // steps, which leaves headroom in 32 bits.
        const auto mix = [m] (std::int32_t from, std::int32_t to) {
            return static_cast<std::int32_t> (((static_cast<std::uint32_t> (from) / 16u) * (256u - m)
                                               + (static_cast<std::uint32_t> (to) / 16u) * m)
                                              / 16u);
        };
        cand.periodQ12 = mix (cur.periodQ12, next.periodQ12);
        cand.confidenceQ12 = mix (cur.confidenceQ12, next.confidenceQ12);
    }
}

double F0Tracker::periodToHz (std::int32_t periodQ12) const noexcept
{
    // At a working rate of 12000 Hz, a period of 100 samples is stored as 409600 and gives 120 Hz.
    // Zero means no period and stays 0 Hz.
    return periodQ12 == 0 ? 0.0 : static_cast<double> (workingRate_) * kQ12 / periodQ12;
}

double F0Tracker::rawDecision() const noexcept
{
    std::int32_t confidence = 0;
    std::int32_t period = 0;
    if (candidates_[0].confidenceQ12 > 0)
    {
        confidence = candidates_[0].confidenceQ12;
        period = candidates_[0].periodQ12;
    }
    for (int i = 1; i < kChannels; ++i)
        if (candidates_[i].confidenceQ12 > confidence)
        {
            confidence = candidates_[i].confidenceQ12;
            period = candidates_[i].periodQ12;
        }
    return periodToHz (period);
}

std::uint32_t F0Tracker::log2Q15 (std::uint32_t g) const noexcept
{
    if (g == 0)
        return 0;
    // The highest set bit gives the whole part of the logarithm and the table gives the rest. For
    // 3, m is 1 and table entry 128 yields 19168, so the result is 51936, or 1.585 in units of
    // 32768.
    const auto m = static_cast<std::uint32_t> (31 - __builtin_clz (g));
    const std::uint32_t mantissa = g - (1u << m);
    std::uint32_t value = 0;
    if (m > 8)
    {
        const std::uint32_t index = mantissa >> (m - 8);
        // The eight bits below the leading one pick the table entry, and up to 16 further bits
        // interpolate to the next. Lower bits are dropped for large inputs.
        const std::uint32_t fraction = (mantissa & ((1u << (m - 8)) - 1)) >> (m > 24 ? m - 24 : 0);
        const std::uint32_t width = std::min (m - 8, 16u);
        const std::uint64_t mixed = static_cast<std::uint64_t> (log2Table_[index]) * ((std::uint64_t { 1 } << width) - fraction)
                                    + static_cast<std::uint64_t> (log2Table_[index + 1]) * fraction;
        value = static_cast<std::uint32_t> ((mixed >> width) >> 1);
    }
    else
    {
        value = static_cast<std::uint32_t> (log2Table_[mantissa << (8 - m)] >> 1);
    }
    return value + m * 32768u;
}

static bool inPeriodRange (std::int32_t period, const F0Tracker::TrellisConstants& k) noexcept
{
    return period >= k.minPeriodQ12 && period <= k.maxPeriodQ12;
}

std::uint32_t F0Tracker::localCost (int state) const noexcept
{
    const auto& k = constants_;
    const auto minAmplitude = static_cast<std::uint32_t> (k.minAmplitudeInt);
    if (state < kChannels)
    {
        const auto& c = candidates_[state];
        // A candidate must pass the period, confidence and amplitude limits to be a possible
        // state; its cost then falls as confidence rises. A confidence of 4015 costs 81 * 256 =
        // 20736.
        if (c.periodQ12 != 0 && inPeriodRange (c.periodQ12, k) && c.confidenceQ12 >= k.minConfidenceQ12
            && amplitudeOf (c) >= minAmplitude)
            return static_cast<std::uint32_t> (kQ12 - c.confidenceQ12) * 256u;
        return kImpossible;
    }

    // When the channel with the shortest filter is this quiet, staying unvoiced costs just the
    // small bias.
    if (amplitudeOf (candidates_[0]) < static_cast<std::uint32_t> (k.silenceAmplitudeInt))
        return static_cast<std::uint32_t> (k.unvoicedBias);
    std::int32_t best = 0;
    for (const auto& c : candidates_)
        if (inPeriodRange (c.periodQ12, k) && amplitudeOf (c) >= minAmplitude)
            best = std::max (best, c.confidenceQ12);
    // The better the best candidate, the dearer the unvoiced state. A best below the threshold
    // wraps to a huge unsigned value and is capped, but then no channel has a finite cost, so the
    // unvoiced state remains the one possible choice.
    const std::uint32_t r = std::min (static_cast<std::uint32_t> (best - k.minConfidenceQ12),
                                      static_cast<std::uint32_t> (kQ12 - k.minConfidenceQ12));
    return saturate ((static_cast<std::uint64_t> (r) + static_cast<std::uint32_t> (k.unvoicedBias)) * 256u);
}

std::uint32_t F0Tracker::transitionCost (int from, int to) const noexcept
{
    const auto& k = constants_;
    if (from < kChannels && to < kChannels)
    {
        const std::int32_t previous = previousCandidates_[from].periodQ12;
        const std::int32_t current = candidates_[to].periodQ12;
        if (previous == 0 || current == 0)
            return kImpossible;
        // The period ratio with 11 fractional bits: equal periods give 2048, whose logarithm is
        // the 11 * 32768 subtracted below, so no change costs nothing. The lower clamp of 1 keeps
        // the logarithm's input nonzero.
        const std::uint64_t ratio64 = static_cast<std::uint64_t> (static_cast<std::uint32_t> (previous)) * 2048u
                                      / static_cast<std::uint32_t> (current);
        const auto ratio = static_cast<std::uint32_t> (std::clamp<std::uint64_t> (ratio64, 1u, 0xFFFFFFFFu));
        const std::int64_t l = static_cast<std::int64_t> (log2Q15 (ratio)) - 11 * 32768;
        // Taking the absolute value makes a rise and a fall by the same ratio cost about the same.
        const std::uint64_t a = static_cast<std::uint64_t> (l < 0 ? -l : l);
        std::int64_t c = 0;
        // Small changes follow the shallow slope and larger ones the steep one. At the knee of a 1
        // ms hop the two lines give 1087 and 1072, so the cost has almost no step there.
        if (a < 16u * static_cast<std::uint64_t> (k.knee))
            c = static_cast<std::int64_t> ((a * static_cast<std::uint32_t> (k.slopeLow)) >> 10);
        else
            c = static_cast<std::int64_t> ((a * static_cast<std::uint32_t> (k.slopeHigh)) >> 10) + k.offsetHigh;
        return saturate (static_cast<std::uint64_t> (std::max<std::int64_t> (c, 0)) * 16u);
    }
    if (from == kUnvoiced && to == kUnvoiced)
        return 0;
    if (from == kUnvoiced)
    {
        // The previous amplitude over the current one: a sound that is growing makes the start of
        // voicing cheap. The added 1 prevents a division by zero in silence.
        const std::uint64_t num = static_cast<std::uint64_t> (peakToPeak (previousCandidates_[to]) & ~1u) * 2048u;
        const std::uint64_t den = peakToPeak (candidates_[to]) / 2u + 1u;
        return saturate ((num / den) * static_cast<std::uint32_t> (k.weightToVoiced));
    }
    // The reverse ratio, so a fading sound makes the end of voicing cheap. Before weighting, a
    // steady peak-to-peak value of 1000 gives 4087 and a drop from 1000 to 100 gives 408.
    const std::uint64_t num = static_cast<std::uint64_t> (peakToPeak (candidates_[from]) & ~1u) * 2048u;
    const std::uint64_t den = peakToPeak (previousCandidates_[from]) / 2u + 1u;
    return saturate ((num / den) * static_cast<std::uint32_t> (k.weightToUnvoiced));
}

void F0Tracker::bestTransitions (std::uint32_t* costs, std::int32_t* backPointers) const noexcept
{
    for (int s = 0; s < kStates; ++s)
    {
        // For a channel the local cost may rule the state out at once. The unvoiced state has a
        // finite local cost and a free step from itself, so at least one path survives each hop.
        const std::uint32_t local = localCost (s);
        costs[s] = kImpossible;
        backPointers[s] = kUnvoiced;
        if (local == kImpossible)
            continue;
        backPointers[s] = 0;
        for (int j = 0; j < kStates; ++j)
        {
            const std::uint32_t step = transitionCost (j, s);
            if (step == kImpossible || accumulated_[j] == kImpossible)
                continue;
            const std::uint32_t total = saturate (static_cast<std::uint64_t> (local) + step + accumulated_[j]);
            // The strict comparison keeps the lowest-numbered predecessor on a tie.
            if (total < costs[s])
            {
                costs[s] = total;
                backPointers[s] = j;
            }
        }
    }
}

double F0Tracker::chooseBest() noexcept
{
    std::uint32_t costs[kStates];
    std::int32_t backPointers[kStates];
    bestTransitions (costs, backPointers);

    int best = 0;
    for (int s = 1; s < kStates; ++s)
        if (costs[s] < costs[best])
            best = s;

    const std::int32_t depth = params_.trellisDepth;
    for (std::int32_t r = 1; r < depth; ++r)
        best = records_[(recordCount_ - static_cast<std::uint32_t> (r)) & recordMask_].backPointer[best];

    double result = 0.0;
    // The stored record is read before this hop's record is written. With a depth of 32 and 32
    // records both share one slot, so the order matters.
    if (best != kUnvoiced)
        result = depth > 0 ? records_[(recordCount_ - static_cast<std::uint32_t> (depth)) & recordMask_].f0[best]
                           : periodToHz (candidates_[best].periodQ12);

    // Must follow bestTransitions, which compares this hop's candidates with the previous ones.
    std::copy (std::begin (candidates_), std::end (candidates_), std::begin (previousCandidates_));
    std::uint32_t smallest = costs[0];
    for (int s = 1; s < kStates; ++s)
        smallest = std::min (smallest, costs[s]);
    // Only differences between paths matter, so the smallest cost is subtracted at each hop to
    // keep the totals from growing without bound. Impossible states keep their marker.
    for (int s = 0; s < kStates; ++s)
        accumulated_[s] = costs[s] == kImpossible ? kImpossible : costs[s] - smallest;

    auto& record = records_[recordCount_ & recordMask_];
    for (int s = 0; s < kStates; ++s)
    {
        record.backPointer[s] = backPointers[s];
        // Stores the frequency itself, because the candidates will have been replaced by the time
        // this hop is decided.
        record.f0[s] = s < kChannels ? periodToHz (candidates_[s].periodQ12) : 0.0;
    }
    ++recordCount_;
    return result;
}
} // namespace Tvk
