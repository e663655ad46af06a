#pragma once
#include <cstdint>

namespace Tvk
{
/**
    A frame prediction done a slice at a time, so that its caller can stop
    between slices. The slices run the very steps of one whole prediction, with
    the networks' state carried from slice to slice, so the frames do not
    depend on where the slices fall.
*/
class FrameJob
{
public:
    virtual ~FrameJob() = default;

    /**
        Runs the next slice: about frames frame steps of the networks (the
        phoneme-level setup is one slice, copies count at a sixteenth).
        True once the prediction is complete; throws on failure as the
        one-call prediction does.
    */
    virtual bool advance (std::int64_t frames) = 0;

    /**
        Only frames [first, end) are wanted, told before the first slice: a job
        whose networks see a bounded stretch of frames may leave the network
        columns of the others zero and skip their steps; the wanted frames stay
        the whole prediction's, bit for bit. By default every frame is made.
    */
    virtual void keepFrames (std::int64_t /* first */, std::int64_t /* end */) {}

    /** Copies cost this fraction of a network step per frame. */
    static constexpr std::int64_t copiesPerStep = 16;
};
} // namespace Tvk
