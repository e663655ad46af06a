/*
 * Produces a full computation to serve as the reference and compares it with another result, frame
 * by frame. A test usually builds one result from an edited copy and one from empty data, then
 * passes both to the comparison, which names the differing frames instead of printing whole
 * vectors. The helpers use non-fatal checks, so a failure is recorded and the test goes on.
 */
#pragma once
#include <gtest/gtest.h>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>
#include "engine/PreCompute.h"
#include "tests/app/EngineTestSupport.h"

// The pre-computation tests' common steps: a build from nothing, a build on a copy of published
// data, and frames compared bit for bit.
namespace LiravaTest
{
inline std::shared_ptr<Zel::SynthRT::Resource::PreComputeData> computeFresh (const Zel::SynthRT::Resource::ModelData& model,
                                                                             const std::vector<TvkNote>& notes)
{
    // Empty data holds no earlier notes to compare with, so nothing can be reused. EXPECT is
    // needed because ASSERT works only in functions that return void.
    auto data = std::make_shared<Zel::SynthRT::Resource::PreComputeData>();
    EXPECT_EQ (Zel::SynthRT::Resource::buildPreComputeData (data, model, hostSequence (notes)), juce::String());
    return data;
}

/** The build job's step: a private copy of the published data, brought up to date. */
inline std::shared_ptr<Zel::SynthRT::Resource::PreComputeData> computeOnCopy (const Zel::SynthRT::Resource::PreComputeData& published,
                                                                              const Zel::SynthRT::Resource::ModelData& model,
                                                                              const std::vector<TvkNote>& notes)
{
    auto data = std::make_shared<Zel::SynthRT::Resource::PreComputeData> (published);
    EXPECT_EQ (Zel::SynthRT::Resource::buildPreComputeData (data, model, hostSequence (notes)), juce::String());
    return data;
}

/** Where two frame vectors differ, in frames: empty when equal. */
inline std::string frameDifference (const std::vector<float>& a, const std::vector<float>& b, int width)
{
    // Sizes must match first, since the loop below is bounded by a alone. The width must divide
    // the size, or the last row would run past the end.
    if (a.size() != b.size())
        return "sizes " + std::to_string (a.size() / (size_t) width) + " and " + std::to_string (b.size() / (size_t) width) + " frames";
    long first = -1, last = -1, count = 0;
    for (size_t f = 0; f * (size_t) width < a.size(); ++f)
        if (! std::equal (a.begin() + (long) (f * (size_t) width), a.begin() + (long) ((f + 1) * (size_t) width), b.begin() + (long) (f * (size_t) width)))
        {
            if (first < 0)
                first = (long) f;
            last = (long) f;
            ++count;
        }
    // With width 2, {0,0,1,1,2,2} against {0,9,1,1,2,9} gives "2 frames differ, from 0 to 2"; the
    // count shows that the span has equal frames inside.
    if (count == 0)
        return {};
    return std::to_string (count) + " frames differ, from " + std::to_string (first) + " to " + std::to_string (last);
}

inline void expectSameFrames (const Zel::SynthRT::Resource::PreComputeData& a, const Zel::SynthRT::Resource::PreComputeData& b)
{
    // Row widths come from a for both sides. The widths themselves and the summaries are not
    // compared.
    EXPECT_EQ (frameDifference (a.pitchFrames, b.pitchFrames, a.pitchDim), "") << "pitch";
    EXPECT_EQ (frameDifference (a.timbreFrames, b.timbreFrames, a.timbreDim), "") << "timbre";
    EXPECT_EQ (frameDifference (a.smoothedTimbreFrames, b.smoothedTimbreFrames, a.timbreDim), "") << "smoothed timbre";
    EXPECT_EQ (frameDifference (a.firstPitchColumn, b.firstPitchColumn, 1), "") << "first pitch column";
    EXPECT_EQ (frameDifference (a.secondPitchColumn, b.secondPitchColumn, 1), "") << "second pitch column";
}
} // namespace LiravaTest
