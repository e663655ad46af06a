// The frame call of the vocoder must not touch the heap: this binary's operator
// new and delete count while a frame call runs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "core/nn/vocoder/VocoderGenerator.h"
#include "core/nn/vocoder/VocoderModel.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

namespace
{
std::atomic<bool> counting { false };
std::atomic<long> heapCalls { 0 };

void* allocate (std::size_t size, std::size_t alignment)
{
    if (counting.load (std::memory_order_relaxed))
        heapCalls.fetch_add (1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    void* p = alignment <= alignof (std::max_align_t)
                  ? std::malloc (size)
                  : std::aligned_alloc (alignment, (size + alignment - 1) / alignment * alignment);
    return p;
}

void release (void* p) noexcept
{
    if (p != nullptr && counting.load (std::memory_order_relaxed))
        heapCalls.fetch_add (1, std::memory_order_relaxed);
    std::free (p);
}

void* allocateOrThrow (std::size_t size, std::size_t alignment)
{
    if (void* p = allocate (size, alignment))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new[] (std::size_t n) { return allocateOrThrow (n, 0); }
void* operator new (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new[] (std::size_t n, std::align_val_t a) { return allocateOrThrow (n, static_cast<std::size_t> (a)); }
void* operator new (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, 0); }
void* operator new[] (std::size_t n, const std::nothrow_t&) noexcept { return allocate (n, 0); }
void operator delete (void* p) noexcept { release (p); }
void operator delete[] (void* p) noexcept { release (p); }
void operator delete (void* p, std::size_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t) noexcept { release (p); }
void operator delete (void* p, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { release (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { release (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { release (p); }

TEST (VocoderAllocation, FrameCallsTouchNoHeap)
{
    using namespace Tvk::Writer;
    const auto bytes = modelFile (vocoderModel (smallVocoderSpec()), ContainerKind::plain, 1u);
    std::unique_ptr<NVGen::Model, void (*) (NVGen::Model*)> model (
        NVGen::Model::loadFromMemory (bytes.data(), static_cast<std::int32_t> (bytes.size())),
        [] (NVGen::Model* m) { NVGen::Model::destroy (m); });
    std::unique_ptr<NVGen::Generator, void (*) (NVGen::Generator*)> g (
        NVGen::Generator::create (model.get()), [] (NVGen::Generator* x) { NVGen::Generator::destroy (x); });

    std::vector<float> f0 (16, 150.0f), conditioning (16 * 4, 0.5f), out (16 * 160);
    std::vector<float> frame (4, 0.25f);
    for (const int n : { 1, 16, 1, 3, 16 })
    {
        NVGen::FrameBlock in { n, f0.data(), conditioning.data() };
        NVGen::SampleBlock samples { 160 * n, out.data() };
        heapCalls = 0;
        counting = true;
        NVGen::Model::normalizeConditioning (*model, frame.data());
        NVGen::Generator::synthesize (*g, in, samples);
        counting = false;
        EXPECT_EQ (heapCalls.load(), 0) << n << " frames";
    }

    // The counter itself works.
    counting = true;
    auto probe = std::make_unique<int> (1);
    probe.reset();
    counting = false;
    EXPECT_EQ (heapCalls.load(), 2);
}
