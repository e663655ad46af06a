#pragma once
#include <cmath>
#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <numeric>
#include <vector>

namespace REX
{

/** Pull-mode sample-rate converter: a polyphase FIR raises the source rate by the phase count
    (32000 Hz x 8 = 256000 Hz), then a four-point cubic Lagrange stage steps to the target rate
    by an exact rational ratio. The caller asks for output samples; the resampler asks its supplier
    for just enough source samples and keeps any surplus for the next pull.

    prepare() allocates; pull() never does. */
template <typename SampleType>
class PullHybridResampler
{
public:
    /** Writes the requested number of source-rate samples. */
    struct ISupplier
    {
        virtual ~ISupplier() = default;
        virtual void supply (int numSamples, SampleType* dest) noexcept = 0;
    };

    using Kernel = void (*) (const SampleType* table, const SampleType* window, int phaseLength,
                             SampleType* outputs, int phases) noexcept;

    PullHybridResampler() = default;

    /** Designs the two stages for sourceRate -> targetRate with the given prototype taps
        (designed at sourceRate x phases). maximumOutputBlock bounds one internal pull;
        longer pulls are served in pieces of that size. */
    void prepare (int sourceRate, int targetRate, const std::vector<SampleType>& prototype,
                  int phaseCount, int maximumOutputBlock)
    {
        assert (sourceRate > 0 && targetRate > 0 && phaseCount > 0 && maximumOutputBlock > 0);

        source = (std::uint32_t) sourceRate;
        target = (std::uint32_t) targetRate;
        phases = phaseCount;
        const auto intermediate = (std::uint32_t) sourceRate * (std::uint32_t) phaseCount;
        const auto g = std::gcd (target, intermediate);
        upFactor = target / g;
        downFactor = intermediate / g;

        tapCount = (int) prototype.size();
        phaseLength = ((tapCount + phases - 1) / phases + 1) & ~1;
        paddedPhaseLength = (phaseLength + 7) & ~7;

        table.assign ((size_t) (phases * paddedPhaseLength), SampleType (0));
        for (int i = 0; i < tapCount; ++i)
            table[(size_t) i] = prototype[(size_t) i] * (SampleType) phases;

        kernel = phases == 8 ? &convolve8 : phases == 16 ? &convolve16 : phases == 32 ? &convolve32 : &convolveAny;

        maxOutputBlock = maximumOutputBlock;
        // The most one piece can ask of the supplier: the count formula below with the largest lag
        // between the accumulator and the next output time (one down step).
        const std::uint64_t perInput = (std::uint64_t) phases * upFactor;
        maxInputBlock = (int) (((std::uint64_t) maximumOutputBlock * downFactor + 1u + perInput - 1u) / perInput) + 1;

        history.assign ((size_t) nextPowerOfTwo (std::max (phaseLength, 1)), SampleType (0));
        historyMask = (int) history.size() - 1;
        window.assign ((size_t) std::max (phaseLength, 1), SampleType (0));
        kernelOutputs.assign ((size_t) phases, SampleType (0));
        upsampled.assign ((size_t) nextPowerOfTwo (phases + 3), SampleType (0));
        upsampledMask = (int) upsampled.size() - 1;
        input.assign ((size_t) maxInputBlock, SampleType (0));

        // One source sample yields at most phases outputs, so the surplus never exceeds that.
        outputRing.assign ((size_t) nextPowerOfTwo (maximumOutputBlock + 2 * phases + 8), SampleType (0));
        outputMask = (std::uint32_t) outputRing.size() - 1;

        // Zeros in a row after which the window holds only zeros and every value the cubic stage can
        // read in the upsampled ring was made from such a window.
        restThreshold = phaseLength + ((int) upsampled.size() + phases - 1) / phases;

        reset();
    }

    /** Clears every position and stored sample; the design stays. */
    void reset() noexcept
    {
        std::fill (history.begin(), history.end(), SampleType (0));
        std::fill (upsampled.begin(), upsampled.end(), SampleType (0));
        historyWrite = 0;
        upsampledWrite = 0;
        accumulator = 0;
        nextOutputTime = 0;
        readPosition = -2;
        outputWrite = outputRead = 0;
        zeroRun = restThreshold;
    }

    void setSupplier (ISupplier* s) noexcept { supplier = s; }
    ISupplier* getSupplier() const noexcept { return supplier; }

    /** Bypassed: the supplier writes straight into the output (source rate equals target rate). */
    void setBypassed (bool shouldBypass) noexcept { bypassed = shouldBypass; }
    bool isBypassed() const noexcept { return bypassed; }
    bool isPrepared() const noexcept { return ! table.empty(); }

    int getTapCount() const noexcept { return tapCount; }
    int getPhaseLength() const noexcept { return phaseLength; }
    int getPaddedPhaseLength() const noexcept { return paddedPhaseLength; }
    std::uint32_t getUpFactor() const noexcept { return upFactor; }
    std::uint32_t getDownFactor() const noexcept { return downFactor; }
    int getMaximumInputBlock() const noexcept { return maxInputBlock; }

    /** Whether inputs met at rest skip the filters. The shortcut gives the very same outputs and state
        (a filter over zeros gives +0.0 exactly); switched off only to check that against the full path. */
    void setSilenceShortcut (bool shouldSkip) noexcept { silenceShortcut = shouldSkip; }

    /** Whether the last pull gave only +0.0 with every filter at rest: the history window all zeros and
        the upsampled ring all +0.0, so the next zero input gives +0.0 again and the state it leaves is
        the one the filters would leave. */
    bool lastPullWasSilent() const noexcept { return silentPull; }
    Kernel getKernel() const noexcept { return kernel; }

    /** Fills numSamples target-rate samples into out. */
    void pull (SampleType* out, int numSamples) noexcept
    {
        if (numSamples <= 0)
            return;

        if (bypassed || ! isPrepared())
        {
            if (supplier != nullptr)
                supplier->supply (numSamples, out);
            else
                std::fill (out, out + numSamples, SampleType (0));
            silentPull = allPositiveZero (out, numSamples);
            return;
        }

        silentPull = true;

        while (numSamples > 0)
        {
            const int piece = std::min (numSamples, maxOutputBlock);
            pullPiece (out, piece);
            out += piece;
            numSamples -= piece;
        }
    }

    //==============================================================================
    /** out[j] = sum over k < P of table[j + phases k] * window[k], window[0] newest. */
    static void convolve8 (const SampleType* t, const SampleType* w, int p, SampleType* out, int) noexcept
    {
        SampleType a0 {}, a1 {}, a2 {}, a3 {}, a4 {}, a5 {}, a6 {}, a7 {};
        for (int k = 0; k < p; ++k, t += 8)
        {
            const SampleType x = w[k];
            a0 += t[0] * x; a1 += t[1] * x; a2 += t[2] * x; a3 += t[3] * x;
            a4 += t[4] * x; a5 += t[5] * x; a6 += t[6] * x; a7 += t[7] * x;
        }
        out[0] = a0; out[1] = a1; out[2] = a2; out[3] = a3;
        out[4] = a4; out[5] = a5; out[6] = a6; out[7] = a7;
    }

    static void convolve16 (const SampleType* t, const SampleType* w, int p, SampleType* out, int) noexcept
    {
        convolveFixed<16> (t, w, p, out);
    }

    static void convolve32 (const SampleType* t, const SampleType* w, int p, SampleType* out, int) noexcept
    {
        convolveFixed<32> (t, w, p, out);
    }

    static void convolveAny (const SampleType* t, const SampleType* w, int p, SampleType* out, int phaseCount) noexcept
    {
        for (int j = 0; j < phaseCount; ++j)
        {
            SampleType acc {};
            for (int k = 0; k < p; ++k)
                acc += t[j + phaseCount * k] * w[k];
            out[j] = acc;
        }
    }

private:
    static int nextPowerOfTwo (int n) noexcept
    {
        int p = 1;
        while (p < n)
            p <<= 1;
        return p;
    }

    template <int Phases>
    static void convolveFixed (const SampleType* t, const SampleType* w, int p, SampleType* out) noexcept
    {
        SampleType acc[static_cast<size_t> (Phases)] {};
        for (int k = 0; k < p; ++k, t += Phases)
            for (int j = 0; j < Phases; ++j)
                acc[j] += t[j] * w[k];
        std::copy (acc, acc + Phases, out);
    }

    /** Every value is +0.0 (a -0.0 or a non-finite value is not). */
    static bool allPositiveZero (const SampleType* x, int n) noexcept
    {
        static_assert (sizeof (SampleType) == sizeof (std::uint32_t) || sizeof (SampleType) == sizeof (std::uint64_t), "float or double");
        using Bits = std::conditional_t<sizeof (SampleType) == sizeof (std::uint32_t), std::uint32_t, std::uint64_t>;
        Bits any = 0;
        for (int i = 0; i < n; ++i)
        {
            Bits b;
            std::memcpy (&b, x + i, sizeof (b));
            any |= b;
        }
        return any == 0;
    }

    int inputsFor (std::uint32_t needed) const noexcept
    {
        const std::uint64_t numerator = (std::uint64_t) (needed - 1) * downFactor
                                      + (std::uint32_t) (nextOutputTime - accumulator) + 1u;
        const std::uint64_t denominator = (std::uint64_t) phases * upFactor;
        return (int) ((numerator + denominator - 1) / denominator);
    }

    /** count zeros into the output ring, a run at a time. */
    void writeZeros (std::uint32_t count) noexcept
    {
        while (count > 0)
        {
            const std::uint32_t at = outputWrite & outputMask;
            const std::uint32_t piece = std::min (count, outputMask + 1u - at);
            std::fill (outputRing.begin() + at, outputRing.begin() + at + piece, SampleType (0));
            outputWrite += piece;
            count -= piece;
        }
    }

    /** The next n outputs of the ring into out, a run at a time. */
    void readOutputs (SampleType* out, int n) noexcept
    {
        for (auto left = (std::uint32_t) std::max (n, 0); left > 0;)
        {
            const std::uint32_t at = outputRead & outputMask;
            const std::uint32_t piece = std::min (left, outputMask + 1u - at);
            std::copy (outputRing.begin() + at, outputRing.begin() + at + piece, out);
            out += piece;
            outputRead += piece;
            left -= piece;
        }
    }

    void pullPiece (SampleType* out, int n) noexcept
    {
        const int take = std::min (n, (int) (outputWrite - outputRead));
        readOutputs (out, take);
        if (silentPull && ! allPositiveZero (out, take))
            silentPull = false;

        const int need = n - take;
        if (need <= 0)
            return;

        const int inputs = std::min (inputsFor ((std::uint32_t) need), maxInputBlock);
        if (supplier != nullptr)
            supplier->supply (inputs, input.data());
        else
            std::fill (input.begin(), input.begin() + inputs, SampleType (0));

        const auto third = SampleType (1) / SampleType (3);
        const auto sixth = SampleType (1) / SampleType (6);

        for (int i = 0; i < inputs; ++i)
        {
            // A supplied value that is not finite would ring through the filters: silence stands in.
            const SampleType x = input[(size_t) i];
            const SampleType v = std::isfinite (x) ? x : SampleType (0);
            history[(size_t) (historyWrite & historyMask)] = v;
            zeroRun = v == SampleType (0) ? std::min (zeroRun + 1, restThreshold) : 0;

            const bool atRest = zeroRun >= restThreshold;
            if (! atRest)
                silentPull = false;
            if (atRest && silenceShortcut)
            {
                // At rest: the kernel would write +0.0 over a ring of +0.0, and the cubic stage give +0.0.
                ++historyWrite;
                upsampledWrite += phases;
                if (upFactor <= downFactor)
                {
                    // The zeros that follow stay at rest too: they go into the history as they are.
                    int run = 1;
                    while (i + run < inputs && input[(size_t) (i + run)] == SampleType (0))
                        history[(size_t) ((historyWrite++) & historyMask)] = input[(size_t) (i + run++)];
                    i += run - 1;
                    upsampledWrite += (run - 1) * phases;
                    readPosition += (run - 1) * phases;

                    // A step gives at most one output and leaves the accumulator in [-down, 0) of the
                    // next output time, so the run's outputs are those its whole advance reaches.
                    const std::int64_t advance = (std::int64_t) run * phases * upFactor;
                    const std::int64_t reach = (std::int64_t) (std::int32_t) (accumulator - nextOutputTime) + advance;
                    const std::int64_t count = reach >= 0 ? reach / downFactor + 1 : 0;
                    writeZeros ((std::uint32_t) count);
                    accumulator += (std::uint32_t) advance;
                    nextOutputTime += (std::uint32_t) count * downFactor;
                }
                else
                    for (int j = 0; j < phases; ++j)
                    {
                        accumulator += upFactor;
                        if ((std::int32_t) (accumulator - nextOutputTime) >= 0)
                        {
                            outputRing[(outputWrite++) & outputMask] = SampleType (0);
                            nextOutputTime += downFactor;
                        }
                    }
                readPosition += phases;
                continue;
            }

            for (int k = 0; k < phaseLength; ++k)
                window[(size_t) k] = history[(size_t) ((historyWrite - k) & historyMask)];
            ++historyWrite;

            kernel (table.data(), window.data(), phaseLength, kernelOutputs.data(), phases);
            for (int j = 0; j < phases; ++j)
                upsampled[(size_t) ((upsampledWrite++) & upsampledMask)] = kernelOutputs[(size_t) j];

            for (int j = 0; j < phases; ++j)
            {
                accumulator += upFactor;
                const auto ahead = (std::int32_t) (accumulator - nextOutputTime);
                if (ahead >= 0)
                {
                    const SampleType t = (SampleType) ahead / (SampleType) upFactor;
                    const SampleType u = SampleType (1) - t;
                    const SampleType a = upsampled[(size_t) ((readPosition - 2) & upsampledMask)];
                    const SampleType b = upsampled[(size_t) ((readPosition - 1) & upsampledMask)];
                    const SampleType c = upsampled[(size_t) (readPosition & upsampledMask)];
                    const SampleType d = upsampled[(size_t) ((readPosition + 1) & upsampledMask)];
                    const SampleType y = b + u * (c - a * third - b * SampleType (0.5) - d * sixth)
                                       + u * u * ((a + c) * SampleType (0.5) - b)
                                       + u * u * u * ((d - a) * sixth + (b - c) * SampleType (0.5));
                    outputRing[(outputWrite++) & outputMask] = y;
                    nextOutputTime += downFactor;
                }
                ++readPosition;
            }
        }

        const int available = std::min (need, (int) (outputWrite - outputRead));
        readOutputs (out + take, available);
        std::fill (out + take + available, out + n, SampleType (0));
    }

    ISupplier* supplier = nullptr;
    bool bypassed = false;

    std::uint32_t source = 32000, target = 32000, upFactor = 1, downFactor = 1;
    int phases = 8, tapCount = 0, phaseLength = 0, paddedPhaseLength = 0;
    int maxOutputBlock = 4096, maxInputBlock = 0;
    Kernel kernel = &convolve8;
    bool silenceShortcut = true, silentPull = true;
    int restThreshold = 0, zeroRun = 0;

    std::vector<SampleType> table, history, window, kernelOutputs, upsampled, input, outputRing;
    int historyMask = 0, historyWrite = 0, upsampledMask = 0, upsampledWrite = 0;
    std::int32_t readPosition = -2;
    std::uint32_t accumulator = 0, nextOutputTime = 0;
    std::uint32_t outputWrite = 0, outputRead = 0, outputMask = 0;
};

} // namespace REX
