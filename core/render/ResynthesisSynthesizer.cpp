/*
 * Renders one hop of audio per frame from the networks' output and feeds levels back into the next
 * frame. pushExcitation() adds a row to the harmonic and partial rings; renderFrame() steps the
 * synthesizer, overlap-adds its harmonic and noise sub-frames into the caller's two rings and,
 * with further configurations, analyses the result. The first bands of the feedback vector copy
 * the levels just produced, later ones are measured on the output. setup() must run first and ends
 * with a silent pre-roll. Frame counts must then rise by one per call, because the overlap buffers
 * advance one hop each time.
 */
#include "core/render/ResynthesisSynthesizer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "core/nn/Network.h"
#include "core/render/RealFft.h"
#include "core/render/RenderEngineSupport.h"
#include "core/render/ResynthesisFeatures.h"
#include "core/render/TimbreModel.h"

namespace Tvk
{
namespace
{
constexpr double kTwoPi = 6.283185307179586;
/** The self-analysis of the output always runs on this grid, whatever the configuration's own size. */
constexpr std::int32_t kAnalysisSize = 1024;
constexpr std::int32_t kAnalysisBins = kAnalysisSize / 2 + 1;
/** Counters that index power-of-two rings wrap at 2^30, so hours of samples never overflow them. */
constexpr std::uint32_t kCounterMask = 0x3fffffffu;

[[noreturn]] void refuse (const std::string& why)
{
    throw std::invalid_argument ("resynthesis synthesizer: " + why);
}
} // namespace

void ResynthesisSynthesizer::setup (const TimbreModel& m, std::int32_t featureCount, const Layout& layout,
                                    const float* silentFeatures, Arena& arena)
{
    if (m.synthesisMels.empty())
        refuse ("the model has no synthesis configurations");
    RenderSupport::requireNetwork (m.secondStageNetwork, "frame network");
    if (m.hasFirstStageNetwork != 0)
        RenderSupport::requireNetwork (m.firstStageNetwork, "conditioning network");
    const MelConfig& first = m.synthesisMels[0];
    hop_ = layout.hop;
    synthesisHop_ = first.hop;
    if (synthesisHop_ != hop_)
        refuse ("the synthesis hop differs from the analysis hop");
    renderDelay_ = layout.renderDelay;
    sampleRate_ = layout.sampleRate;

    // The kind-0 set-up's values, less the default output configuration, the spectral pairs and the pitch
    // context, with a quiet training-noise setting and a frame step of one.
    FrameSynthesizerSettings settings = FrameSynthesizerSettings::fromModel (m, featureCount);
    settings.outputConfig = MelConfig {};
    settings.noiseThreshold = 0.2f;
    settings.envelopeBounds0 = VectorPair {};
    settings.envelopeBounds1 = VectorPair {};
    settings.neighbourCount0 = 0;
    settings.neighbourCount1 = 0;
    settings.framesPerStep = 1;
    synth_.configure (settings, arena);

    synthesizes_ = m.config.kind == 2;
    harmonicCount_ = m.config.kindWidth;
    subFrame_ = synth_.subFrameLength();
    // overlapAdd() cuts 2P samples out of the sub-frame, from subFrame_ / 2 - P on, and a shorter
    // one would not hold them.
    if (synthesizes_ && subFrame_ < 2 * hop_)
        refuse ("the sub-frame is shorter than two hops");
    // A sub-frame reads the rows up to half its length after its centre; they must be written already.
    if (layout.lookBack < subFrame_ / 2)
        refuse ("the render look-back is shorter than half a sub-frame");
    lookAhead_ = networkLookAhead (m.secondStageNetwork)
                 + (m.hasFirstStageNetwork != 0 ? networkLookAhead (m.firstStageNetwork) : 0);

    // Rows from half a sub-frame (and the pre-network's pitch delay) before the centre to L after it.
    const std::int64_t span = static_cast<std::int64_t> (layout.analysisWindow) / 2
                              + std::max (layout.analysisWindow / 2, layout.lookBack) + 1;
    const std::int64_t reach = static_cast<std::int64_t> (subFrame_) / 2 + layout.lookBack
                               + static_cast<std::int64_t> (synth_.preNetworkDelay()) * hop_ + 1;
    // For a window of 2048, a look-back of 512, a sub-frame of 1024, a pitch delay of 1 and a hop
    // of 256, span is 2049 and reach 1281, so 2049 rows are kept. The 64-bit sums let large
    // settings meet the limit below instead of overflowing.
    const std::int64_t rows = std::max (span, reach);
    if (rows > (1 << 20))
        refuse ("the excitation history is too long");
    HarmonicRing::init (harmonics_, harmonicCount_, static_cast<std::int32_t> (rows), arena, sampleRate_);
    PartialRing::init (partials_, 2, 3, static_cast<std::int32_t> (rows), arena, sampleRate_);
    // Sample n writes the row of position n - D + L.
    const auto ahead = static_cast<std::uint32_t> (layout.lookBack) - static_cast<std::uint32_t> (renderDelay_);
    // A negative start wraps: with L 512 and D 1536, sample 0 writes row -1024 modulo 2^32. Both
    // rings get the same start and must stay in step.
    harmonics_.writeCount = ahead;
    partialRow_ = ahead;

    const std::int32_t levelCount = synth_.levelCount();
    firstBands_ = std::max (first.bandCount, 0);
    feedback_.assign (static_cast<std::size_t> (std::max (levelCount, 1)), first.minLevelDb);
    levels_.assign (feedback_.size(), first.minLevelDb);
    const std::size_t subFrameBuffer = static_cast<std::size_t> (std::max (subFrame_, 2 * hop_));
    harmonicOut_.assign (subFrameBuffer, 0.0f);
    noiseOut_.assign (subFrameBuffer, 0.0f);
    laterPitches_.assign (1, 0.0f);
    earlierPitches_.assign (1, 0.0f);

    window_.resize (static_cast<std::size_t> (2 * hop_));
    // A periodic Hann window: values one hop apart add up to 1, such as 0.5 and 0.5 at P / 2 and
    // 3P / 2, so overlapping harmonic frames keep their amplitude.
    for (std::int32_t i = 0; i < 2 * hop_; ++i)
        window_[static_cast<std::size_t> (i)] = static_cast<float> (0.5 - 0.5 * std::cos (kTwoPi * i / (2.0 * hop_)));
    for (auto& buffer : overlap_)
        OverlapBuffer::init (buffer, 2, 2 * hop_);

    // The further configurations are measured on the synthesized output itself.
    configs_ = m.synthesisMels;
    layouts_.clear();
    if (configs_.size() > 1)
    {
        // Starts at 1 because the first configuration's levels come from the network itself. The
        // fixed grid lets all later layouts share one transform.
        for (std::size_t e = 1; e < configs_.size(); ++e)
        {
            MelConfig grid = configs_[e];
            grid.fftSize = kAnalysisSize;
            layouts_.emplace_back();
            FrameSynthesizer::layoutBands (layouts_.back(), grid);
        }
        if (configs_[1].fftSize < 1 || (configs_[1].fftSize & (configs_[1].fftSize - 1)) != 0)
            refuse ("the second synthesis configuration's transform is not a power of two");
        dft_.setup (std::min (configs_[1].fftSize, kAnalysisSize), std::max (configs_[1].fftSize, kAnalysisSize));
        analysisWindow_.resize (kAnalysisSize);
        double sum = 0.0;
        for (std::int32_t i = 0; i < kAnalysisSize; ++i)
            sum += analysisWindow_[static_cast<std::size_t> (i)]
                = static_cast<float> (0.5 - 0.5 * std::cos (kTwoPi * i / kAnalysisSize));
        // The raw weights add up to 512 and are divided by 256, so they then sum to 2. This makes
        // up for a real sinusoid having only half its amplitude at the positive frequency.
        for (auto& w : analysisWindow_)
            w = static_cast<float> (w / (0.5 * sum));
        magnitudes_.assign (kAnalysisBins, 0.0f);
    }

    // Pre-roll: the networks' history fills with the silent frame at a low pitch; nothing is kept.
    FrameStep step = stepFor (silentFeatures, -1200.0f, false);
    step.singerA = 1;
    // The step points into the buffers assigned above, so they must not be resized before this
    // loop ends. feedback_ is not updated here, so each pass starts from the same minimum levels.
    for (std::int32_t i = networkPreRollSteps (m.secondStageNetwork); i > 0; --i)
        synth_.processFrame (step);
    std::fill (levels_.begin(), levels_.end(), first.minLevelDb);
}

// Fills in what pre-roll and live frames share. The step borrows the caller's features and this
// object's buffers. Reading feedback_ while writing levels_ keeps a frame's input apart from its
// output.
FrameStep ResynthesisSynthesizer::stepFor (const float* features, float pitchCents, bool synthesize) noexcept
{
    FrameStep step;
    step.previousLevels = feedback_.data();
    step.timbreFrame = features;
    step.newLevels = levels_.data();
    step.pitch = pitchCents;
    step.harmonicCount = harmonicCount_;
    step.harmonicRing = &harmonics_;
    step.harmonicOut = harmonicOut_.data();
    step.noiseOut = noiseOut_.data();
    step.withInputs = true;
    step.synthesize = synthesize;
    step.laterPitches = laterPitches_.data();
    step.earlierPitches = earlierPitches_.data();
    return step;
}

void ResynthesisSynthesizer::pushExcitation (float renderHz) noexcept
{
    harmonics_.push (renderHz);

    float* row = partials_.rows + static_cast<std::size_t> (partialRow_ & static_cast<std::uint32_t> (partials_.mask)) * partials_.stride;
    for (std::int32_t d = partials_.first; d <= partials_.last; ++d)
    {
        double& phase = partials_.phases[static_cast<std::size_t> (d - partials_.first)];
        row[d - partials_.first] = static_cast<float> (std::cos (kTwoPi * phase));
        // Each partial runs at the pitch divided by d: 220 Hz gives 110 Hz for d = 2. The phase
        // counts cycles, and one subtraction keeps it below 1 as long as a step is shorter than a
        // cycle.
        phase += static_cast<double> (renderHz) / d / sampleRate_;
        if (phase >= 1.0)
            phase -= 1.0;
    }
    ++partialRow_;
}

// The order matters: feedback_ is replaced only after processFrame() has run, so a frame sees the
// levels of the one before, and the analysis comes after the overlap-add because it reads the same
// rings.
void ResynthesisSynthesizer::renderFrame (const Frame& frame, std::uint32_t n, std::uint32_t frameCount, float* ringA,
                                          float* ringB, std::uint32_t ringMask) noexcept
{
    FrameStep step = stepFor (frame.features, frame.pitchCents, synthesizes_);
    step.singerA = frame.singer;
    step.control = std::clamp (frame.control, -1.5f, 1.5f);
    step.formantWarp = frame.formant;
    step.pitchLow = frame.pitchFloorCents;
    step.pitchHigh = frame.pitchCeilingCents;
    step.singerB = frame.blendSinger;
    step.blend = frame.blend;
    // Masked to 30 bits so the value stays non-negative as a signed integer, even while n is below
    // D.
    step.samplePosition = static_cast<std::int32_t> ((n - static_cast<std::uint32_t> (renderDelay_)) & kCounterMask);
    step.harmonicRing = synthesizes_ ? &harmonics_ : nullptr;
    synth_.processFrame (step);
    std::copy_n (levels_.begin(), std::min<std::size_t> (static_cast<std::size_t> (firstBands_), levels_.size()), feedback_.begin());

    overlapAdd (n, frameCount, ringA, ringB, ringMask);
    if (! layouts_.empty())
        analyseOutput (n, ringA, ringB, ringMask);
}

void ResynthesisSynthesizer::overlapAdd (std::uint32_t n, std::uint32_t frameCount, float* ringA, float* ringB,
                                         std::uint32_t ringMask) noexcept
{
    const std::int32_t P = hop_;
    const std::int32_t length = 2 * P;
    // Frames alternate between two blocks, so the previous one stays intact while its second half
    // is summed.
    const std::size_t block = frameCount & 1u;
    const std::int32_t from = std::max (0, subFrame_ / 2 - P); // the 2P samples around the sub-frame's centre
    // The product may wrap at 2^32, because the mask keeps only lower bits that the wrap leaves
    // unchanged. Frame 5 with a hop of 256 starts at 1280.
    const auto start = static_cast<std::int32_t> ((frameCount * static_cast<std::uint32_t> (P)) & kCounterMask);
    for (auto& buffer : overlap_)
        buffer.blocks[block] = { 1, start, length };
    float* a = overlap_[0].data.data() + block * static_cast<std::size_t> (length);
    float* b = overlap_[1].data.data() + block * static_cast<std::size_t> (length);
    float* c = overlap_[2].data.data() + block * static_cast<std::size_t> (length);
    for (std::int32_t i = 0; i < length; ++i)
    {
        const float w = window_[static_cast<std::size_t> (i)];
        a[i] = w * harmonicOut_[static_cast<std::size_t> (from + i)];
        b[i] = w * noiseOut_[static_cast<std::size_t> (from + i)];
        c[i] = w * w;
    }

    // The new block is read at offset k and the previous one at P + k, which completes the hop
    // that ends just before n.
    for (std::int32_t k = 0; k < P; ++k)
    {
        float sums[3] = {};
        for (std::size_t x = 0; x < 3; ++x)
        {
            OverlapBuffer& buffer = overlap_[x];
            for (std::size_t j = 0; j < buffer.blocks.size(); ++j)
            {
                auto& blk = buffer.blocks[j];
                if (blk.valid == 0)
                    continue;
                // Offsets in wrapping arithmetic, so the counters may roll over.
                const std::uint32_t offset = (static_cast<std::uint32_t> (buffer.position) - static_cast<std::uint32_t> (blk.start)) & kCounterMask;
                // A position before the block's start wraps to a huge offset, so this one test
                // covers both ends.
                if (offset < static_cast<std::uint32_t> (blk.length))
                    sums[x] += buffer.data[j * static_cast<std::size_t> (buffer.blockLength) + offset];
                else
                    blk.valid = 0; // its end has passed
            }
            buffer.position = static_cast<std::int32_t> ((static_cast<std::uint32_t> (buffer.position) + 1u) & kCounterMask);
        }
        const std::uint32_t at = (n - static_cast<std::uint32_t> (P) + static_cast<std::uint32_t> (k)) & ringMask;
        ringA[at] = sums[0];
        // Independent noise adds in power, not amplitude: midway both weights are 0.5, their
        // squares sum to 0.5, and dividing by 0.707 restores the level. The floor avoids a
        // division by zero where a first frame has no partner and its window starts at 0.
        ringB[at] = sums[1] / std::max (0.01f, std::sqrt (sums[2]));
    }
}

void ResynthesisSynthesizer::analyseOutput (std::uint32_t n, const float* ringA, const float* ringB,
                                            std::uint32_t ringMask) noexcept
{
    // 1024 output samples centred four hops back.
    float* work = dft_.work;
    // With a hop of 256 this covers n - 1536 to n - 513, which earlier frames have already
    // written.
    const std::uint32_t begin = n - 4u * static_cast<std::uint32_t> (hop_) - static_cast<std::uint32_t> (kAnalysisSize / 2);
    for (std::int32_t i = 0; i < kAnalysisSize; ++i)
    {
        const std::uint32_t at = (begin + static_cast<std::uint32_t> (i)) & ringMask;
        work[i] = (ringA[at] + ringB[at]) * analysisWindow_[static_cast<std::size_t> (i)];
    }
    RealFft::transform (dft_, kAnalysisSize, 0);

    std::size_t offset = static_cast<std::size_t> (firstBands_);
    for (const auto& layout : layouts_)
    {
        // A power layout sums power, a magnitude layout magnitudes.
        for (std::int32_t k = 0; k < kAnalysisBins; ++k)
        {
            const float re = work[2 * k];
            const float im = work[2 * k + 1];
            const float power = re * re + im * im;
            magnitudes_[static_cast<std::size_t> (k)] = layout.config.isPower ? power : std::sqrt (power);
        }
        const auto bands = static_cast<std::size_t> (std::max (layout.config.bandCount, 0));
        // A layout that would not fit ends the loop; its bands and those after it keep the minimum
        // level from setup().
        if (offset + bands > feedback_.size())
            break;
        FrameSynthesizer::filterbankToDb (layout, magnitudes_.data(), feedback_.data() + offset, true);
        offset += bands;
    }
}
} // namespace Tvk
