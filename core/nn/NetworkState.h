#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

namespace Tvk
{
class Arena;

/** The smallest power of two not below n (1 for n below 2). */
std::int32_t powerOfTwoAtLeast (std::int64_t n);

struct FrameRing;
/** Sizes a ring of depth rows (a power of two) of width floats, zeroed, in the arena. */
void makeFrameRing (FrameRing& ring, std::int32_t width, std::int32_t depth, Arena& arena);

/**
    The most recent frames of one width in arena memory. Frame n lives in row
    n & mask, so reading k frames back is a mask, not a division; rows never
    written read as zeros.
*/
struct FrameRing
{
    std::int32_t width = 0;
    std::int32_t stride = 0;
    std::uint32_t counter = 0;
    std::int32_t depth = 0;
    std::int32_t mask = 0;
    float* data = nullptr;

    void push (const float* frame) noexcept
    {
        if (width > 0)
            std::memcpy (data + static_cast<std::size_t> (counter & static_cast<std::uint32_t> (mask)) * stride, frame,
                     static_cast<std::size_t> (width) * sizeof (float));
        ++counter;
    }

    /** The row k frames back; k = 0 is the frame pushed last. k must be below depth. */
    const float* back (std::int32_t k) const noexcept
    {
        const auto row = (counter - 1u - static_cast<std::uint32_t> (k)) & static_cast<std::uint32_t> (mask);
        return data + static_cast<std::size_t> (row) * stride;
    }
};

/** What one stream of a Network changes from frame to frame; created by Network::createState. */
struct NetworkState
{
    FrameRing input;
    FrameRing* layerRings = nullptr;
    FrameRing* skipRings = nullptr;
    std::int32_t ringCount = 0;
    float* skipSum = nullptr;
    float* scratchA = nullptr;
    float* scratchB = nullptr;
    float* conditionVector = nullptr;
};

/**
    Scratch for running up to `capacity` frames of one stream at once
    (Network::convSteps, denseSteps); created by Network::createBatch. It holds
    no stream state, so one batch serves any stream of its network, one at a time.
    Heap memory: for pre-computation, not for the audio thread.
*/
struct NetworkBatch
{
    std::int32_t capacity = 0;
    std::int32_t stride = 0; // floats per frame row in every buffer
    std::vector<float> inputs, gatesA, gatesB, global, condition, skipRows, skipTotals, denseA, denseB, result;
    std::vector<const float*> sources;
    std::vector<float*> targets;

    float* row (std::vector<float>& buffer, std::int32_t k) noexcept
    {
        return buffer.data() + static_cast<std::size_t> (k) * static_cast<std::size_t> (stride);
    }
};
} // namespace Tvk
