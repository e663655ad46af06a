#pragma once
#include <cstddef>
#include <cstdint>

namespace Tvk
{
/** Settings of an f0 tracker; defaultParams fills all but narrowBands, so clear the record first. */
struct F0TrackerParams
{
    double f0Min = 0.0;
    double f0Max = 0.0;
    std::int32_t sampleRate = 0;
    std::int32_t hopSamples = 0;
    std::int32_t shortDcWindow = 0;
    std::int32_t narrowBands = 0;
    /** Hops of decision delay; negative: no trellis, the most confident channel decides at once. */
    std::int32_t trellisDepth = 0;
    double minConfidence = 0.0;
    double silenceAmplitude = 0.0;
    double minAmplitude = 0.0;
};

/**
    Real-time fundamental-frequency tracker in integer fixed point.

    The input is decimated to 8000..12000 Hz, cleared of DC and smoothed by four
    moving-average channels an octave apart; an event detector per channel
    times zero crossings and peaks to measure the period, and a five-state
    trellis (four channels, unvoiced) picks a smooth path, reporting a fixed
    number of hops late. 0 Hz means unvoiced.

    Q12 values are times 4096. Event times are Q12 working-sample indices
    modulo 2^28; candidate times are working-sample indices modulo 2^16.
    The tracker and all its rings live in one block allocated at creation, so
    process() never allocates.
*/
class F0Tracker
{
public:
    static constexpr std::int32_t kChannels = 4;
    static constexpr std::int32_t kStates = kChannels + 1;
    static constexpr std::int32_t kUnvoiced = kChannels;
    static constexpr std::uint32_t kImpossible = 0xFFFFFFFFu;

    struct CandidateEntry
    {
        std::uint16_t time = 0;
        std::int32_t periodQ12 = 0;
        std::int32_t confidenceQ12 = 0;
        std::int32_t positivePeak = 0;
        std::int32_t negativePeak = 0;
    };

    struct Candidate
    {
        std::int32_t periodQ12 = 0;
        std::int32_t confidenceQ12 = 0;
        std::int32_t positivePeak = 0;
        std::int32_t negativePeak = 0;
    };

    /** One row of the supported input rates and their decimation. */
    struct RateRow
    {
        std::int32_t rate;
        std::int32_t shift;
    };
    static constexpr std::int32_t kRateCount = 13;
    static const RateRow kRates[kRateCount];

    /** The decimation shift of a supported rate, or -1. */
    static std::int32_t rateShift (std::int32_t sampleRate) noexcept;

    /** Fills every field but narrowBands with the defaults for the rate. */
    static void defaultParams (F0TrackerParams& params, double sampleRate) noexcept;

    /**
        Builds a tracker owning its block. Throws std::invalid_argument for a
        rate outside the table or unusable settings, std::bad_alloc when the
        block cannot be had.
    */
    static F0Tracker* create (const F0TrackerParams& params);

    /** Frees a tracker made by create(); null is accepted. */
    static void destroy (F0Tracker* tracker) noexcept;

    /**
        Feeds one sample (16-bit range). Returns true and writes the new value
        on a hop that decides one; otherwise writes the last reported value.
    */
    bool process (std::int32_t sample, double* f0) noexcept;

    /** Input samples until the first report, and the delay of the f0 behind the audio. */
    std::int32_t latency() const noexcept;

    //==============================================================================
    // Quantities derived at creation, readable for tests and set-ups.
    const F0TrackerParams& params() const noexcept { return params_; }
    std::int32_t workingRate() const noexcept { return workingRate_; }
    std::int32_t decimationShift() const noexcept { return shift_; }
    std::int32_t channelLength (int i) const noexcept { return channelLength_[i]; }
    std::int32_t channelDelay (int i) const noexcept { return channelDelay_[i]; }
    std::int32_t minInterval (int i) const noexcept { return minInterval_[i]; }
    std::int32_t maxInterval() const noexcept { return maxInterval_; }
    std::int32_t maxPeriodSamples() const noexcept { return maxPeriodSamples_; }
    std::int32_t candidateLimit (int i) const noexcept { return candidateLimit_[i]; }
    std::int32_t firstHopSample() const noexcept { return firstHop_; }

    struct TrellisConstants
    {
        std::int32_t knee = 0;
        std::int32_t slopeLow = 0;
        std::int32_t slopeHigh = 0;
        std::int32_t offsetHigh = 0;
        std::int32_t weightToUnvoiced = 0;
        std::int32_t weightToVoiced = 0;
        std::int32_t minConfidenceQ12 = 0;
        std::int32_t minPeriodQ12 = 0;
        std::int32_t maxPeriodQ12 = 0;
        std::int32_t minAmplitudeInt = 0;
        std::int32_t silenceAmplitudeInt = 0;
        std::int32_t unvoicedBias = 0;
    };
    const TrellisConstants& trellisConstants() const noexcept { return constants_; }

    /** log2 of g >= 1 in Q15, from the interpolated table. */
    std::uint32_t log2Q15 (std::uint32_t g) const noexcept;

    /** The candidates of the last hop. */
    const Candidate& hopCandidate (int channel) const noexcept { return candidates_[channel]; }

    F0Tracker (const F0Tracker&) = delete;
    F0Tracker& operator= (const F0Tracker&) = delete;

private:
    struct EventDetector
    {
        std::uint32_t minIntervalQ12 = 0;
        std::uint32_t maxIntervalQ12 = 0;
        std::int32_t previous = 0;       // c
        std::int32_t beforePrevious = 0; // a
        std::uint16_t counter = 0;
        std::int32_t state = 0;
        std::uint32_t lastTime[4] = {};
        std::uint32_t interval[4] = {};
        std::int32_t eventCount[4] = {};
        std::int32_t lastPositivePeak = 0;
        std::int32_t lastNegativePeak = 0;
    };

    struct ChannelState
    {
        std::int32_t length = 0;
        std::int32_t stageShift = 0;
        std::int32_t finalShift = 0;
        std::uint32_t sums[6] = {};
        std::uint32_t* history = nullptr; // length x 6 previous sums
        EventDetector detector;
        CandidateEntry* ring = nullptr;
        std::uint32_t ringMask = 0;
        std::uint32_t writeCount = 0;
        std::uint32_t readCount = 0;
        CandidateEntry current;
    };

    struct TrellisRecord
    {
        std::int32_t backPointer[kStates];
        double f0[kStates];
    };

    struct Layout;

    F0Tracker() = default;
    ~F0Tracker() = default;

    void init (const F0TrackerParams& params, const Layout& layout, unsigned char* block);
    void initAnalyser();
    void initEventDetector (int channel);
    void initTrellis();

    void feedSample (std::int32_t x) noexcept;
    bool stepEventDetector (EventDetector& d, std::int32_t v) noexcept;
    bool onRisingZero (EventDetector& d, std::int32_t v) noexcept;
    bool onPositivePeak (EventDetector& d, std::int32_t v) noexcept;
    bool onFallingZero (EventDetector& d, std::int32_t v) noexcept;
    bool onNegativePeak (EventDetector& d, std::int32_t v) noexcept;
    static void acceptEvent (EventDetector& d, std::uint32_t time) noexcept;
    static CandidateEntry estimatePeriod (const EventDetector& d) noexcept;

    void collectCandidates() noexcept;
    double rawDecision() const noexcept;
    std::uint32_t localCost (int state) const noexcept;
    std::uint32_t transitionCost (int from, int to) const noexcept;
    void bestTransitions (std::uint32_t* costs, std::int32_t* backPointers) const noexcept;
    double chooseBest() noexcept;
    double periodToHz (std::int32_t periodQ12) const noexcept;

    F0TrackerParams params_;
    bool ownsBlock_ = false;
    unsigned char* block_ = nullptr;

    std::int32_t shift_ = 0;
    std::int32_t workingRate_ = 0;
    std::int32_t dcLog2_ = 0;
    std::int32_t cicDelay_ = 0;
    std::int32_t maxPeriodSamples_ = 0;
    std::int32_t maxInterval_ = 0;
    std::int32_t firstHop_ = 0;
    std::int32_t channelLength_[kChannels] = {};
    std::int32_t channelDelay_[kChannels] = {};
    std::int32_t minInterval_[kChannels] = {};
    std::int32_t candidateLimit_[kChannels] = {};
    TrellisConstants constants_;

    std::uint32_t sampleCount_ = 0;
    std::uint32_t integrators_[4] = {};
    std::uint32_t combs_[4] = {};

    std::uint32_t workingCount_ = 0;
    std::uint32_t dcMask_ = 0;
    std::uint32_t* dcInputs_ = nullptr;
    std::uint32_t* dcFirstSums_ = nullptr;
    std::uint32_t dcSum1_ = 0;
    std::uint32_t dcSum2_ = 0;

    ChannelState channels_[kChannels];
    Candidate candidates_[kChannels];
    Candidate previousCandidates_[kChannels];

    std::uint32_t accumulated_[kStates] = {};
    TrellisRecord* records_ = nullptr;
    std::uint32_t recordMask_ = 0;
    std::uint32_t recordCount_ = 0;
    std::uint16_t log2Table_[257] = {};

    std::int32_t hopCountdown_ = 0;
    std::int32_t outputCountdown_ = 0;
    double lastF0_ = 0.0;
};
} // namespace Tvk
