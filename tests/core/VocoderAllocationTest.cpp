// The frame call of the vocoder must not touch the heap.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/nn/vocoder/VocoderGenerator.h"
#include "tests/core/AllocationCounter.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

TEST (VocoderAllocation, FrameCallsTouchNoHeap)
{
    using namespace Tvk::Writer;
    const auto bytes = modelFile (vocoderModel (smallVocoderSpec()), ContainerKind::plain, 1u);
    // Declared before the generator made from it, so the generator is destroyed first.
    std::unique_ptr<NVGen::Model, void (*) (NVGen::Model*)> model (
        NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size())),
        [] (NVGen::Model* m) { NVGen::Model::destroy (m); });
    std::unique_ptr<NVGen::Generator, void (*) (NVGen::Generator*)> g (
        NVGen::Generator::create (model.get()), [] (NVGen::Generator* x) { NVGen::Generator::destroy (x); });

    std::vector<float> f0 (16, 150.0f), conditioning (16 * 4, 0.5f), out (16 * 160);
    std::vector<float> frame (4, 0.25f);
    // Going from 1 to 16 frames and back would expose a buffer that grows with the block length;
    // 16 is also the most the vectors above can hold.
    for (const int n : { 1, 16, 1, 3, 16 })
    {
        NVGen::FrameBlock in { n, f0.data(), conditioning.data() };
        NVGen::SampleBlock samples { 160 * n, out.data() };
        // Counting starts once the blocks are set up, so just the two calls below are measured.
        AllocationCounter::Scope scope;
        NVGen::Model::normalizeConditioning (*model, frame.data());
        NVGen::Generator::synthesize (*g, in, samples);
        EXPECT_EQ (scope.allocations() + scope.frees(), 0) << n << " frames";
    }

    // The counter itself works.
    std::int64_t probeAllocations = 0, probeFrees = 0;
    {
        // Without this probe, a counter that never counts would pass the zero check above.
        AllocationCounter::Scope scope;
        auto* probe = new int (1);
        asm volatile ("" : : "g"(probe) : "memory"); // keep the pair from being elided
        delete probe;
        // Read before the checks, so nothing they allocate can enter the counts.
        probeAllocations = scope.allocations();
        probeFrees = scope.frees();
    }
    EXPECT_EQ (probeAllocations, 1);
    EXPECT_EQ (probeFrees, 1);
}
