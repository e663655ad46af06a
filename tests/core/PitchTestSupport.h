/*
 * Turns short literal lists into C structs and wraps the C calls so that a test can load a model,
 * predict a stretch or step a generator in one expression. A test writes Seg rows, gets a ModelPtr
 * from load and passes both to predict, which asks for the width and frame count before it
 * allocates. The frame-by-frame path goes from generator to step. The two pointer types free their
 * handles through the matching C call, and a failed load shows as a null pointer that the test
 * must check.
 */
#pragma once
// Segments, model files and owning handles for the pitch model's C interface.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"

namespace PitchTest
{
/** Values are compared to hand-worked figures within this many cents (or units), single-precision rounding. */
constexpr float tolerance = 1e-3f;

struct Seg
{
    double start, end;
    const char* name;
    std::uint8_t syllableStart, nucleus;
    float pitch;
    // The default lets a row stop after the pitch.
    std::int32_t value = -1;
};

inline std::vector<TvkPhonemeSegment> segments (const std::vector<Seg>& list)
{
    std::vector<TvkPhonemeSegment> out;
    for (const auto& s : list)
    {
        TvkPhonemeSegment d;
        // Clears the members not set below, so that no stray bytes reach the library.
        std::memset (&d, 0, sizeof (d));
        d.startSec = s.start;
        d.endSec = s.end;
        d.pitchCents = s.pitch;
        d.syllableStart = s.syllableStart;
        d.nucleus = s.nucleus;
        // Fills the rest of the array with zeros. A name must be shorter than the array to keep
        // its terminator.
        std::strncpy (d.phoneme, s.name, sizeof (d.phoneme));
        d.value = s.value;
        out.push_back (d);
    }
    return out;
}

struct ModelDeleter
{
    void operator() (TvkPitchModel* m) const { Func_68617beb (m); }
};
struct GeneratorDeleter
{
    void operator() (TvkPitchGenerator* g) const { Func_95031259 (g); }
};
using ModelPtr = std::unique_ptr<TvkPitchModel, ModelDeleter>;
using GeneratorPtr = std::unique_ptr<TvkPitchGenerator, GeneratorDeleter>;

inline ModelPtr load (const Tvk::Writer::Bytes& bytes)
{
    return ModelPtr (Func_5fd62874 (bytes.data(), static_cast<std::int32_t> (bytes.size())));
}

inline ModelPtr load (const picojson::value& root, Tvk::Writer::ContainerKind kind = Tvk::Writer::ContainerKind::plain)
{
    return load (Tvk::Writer::modelFile (root, kind, 77));
}

inline TvkPitchModelInfo info (const TvkPitchModel* model)
{
    // Starts zeroed, so a call that writes nothing reads as width 0.
    TvkPitchModelInfo i {};
    Func_95d13855 (model, &i);
    return i;
}

/** Frames of a whole stretch (capacity = the frame count) through the two prediction calls. */
struct Frames
{
    std::vector<float> data;
    std::int32_t frames = 0;
    std::int32_t dim = 0;
    std::int32_t result = 0;

    const float* frame (std::int32_t f) const { return data.data() + static_cast<std::size_t> (f) * static_cast<std::size_t> (dim); }
    float at (std::int32_t f, std::int32_t column) const { return frame (f)[column]; }
};

// Takes the segments by value because the C struct needs a non-const pointer. A negative capacity
// means the full frame count.
inline Frames predict (const TvkPitchModel* model, std::vector<TvkPhonemeSegment> segs, std::int32_t capacity = -1)
{
    TvkSegmentSequence seq { segs.data(), static_cast<std::int32_t> (segs.size()) };
    Frames out;
    out.dim = info (model).dim;
    const auto count = Func_efe389ac (model, &seq);
    const auto cap = capacity < 0 ? count : capacity;
    // At least one frame is allocated, so the data pointer is not null even for zero frames. The
    // odd fill value makes cells that were not written stand out.
    out.data.assign (static_cast<std::size_t> (std::max (cap, 1)) * static_cast<std::size_t> (out.dim), -12345.0f);
    TvkFrameMatrix matrix { out.data.data(), cap, out.dim };
    out.result = Func_417eec3e (model, &seq, &matrix);
    out.frames = matrix.frames;
    return out;
}

inline GeneratorPtr generator (const TvkPitchModel* model, std::int32_t singer = 0)
{
    std::vector<float> zero (static_cast<std::size_t> (std::max (info (model).dim, 1)), 0.0f);
    TvkPitchFrameInput warm { zero.data(), 0.0f, 0.0f, singer, 0.0f };
    return GeneratorPtr (Func_236a1ecf (model, &warm));
}

inline TvkPitchFrameOutput step (TvkPitchGenerator* g, const float* frame, std::int32_t singer = 0, float vibratoDepth = 0.0f,
                                 float noise = 0.0f, float control = 0.0f)
{
    // The struct's order differs from the parameter order: control and noise come before singer.
    // Several of these are floats, so a swap would still compile.
    TvkPitchFrameInput in { frame, control, noise, singer, vibratoDepth };
    TvkPitchFrameOutput out {};
    Func_2db29822 (g, &in, &out);
    return out;
}
} // namespace PitchTest
