#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

#include "engine/RenderResource.h"

namespace Zel::SynthRT
{
/**
    A single-producer, single-consumer ring of shared pointers (one slot always
    stays free). Neither side locks or allocates; the producer may push only
    while at least two slots are free. The consumer can drain everything ready
    and keep the newest entry.
*/
template <typename Item, int Capacity = 32>
class SharedPointerRing
{
public:
    static constexpr int capacity = Capacity;

    SharedPointerRing() = default;

    ~SharedPointerRing()
    {
        readPosition.store (0);
        writePosition.store (0);
        for (auto i = capacity; --i >= 0;)
            slots[(size_t) i].reset();
    }

    /** Producer: stores the item unless only one slot is free; true when it was stored. */
    bool push (std::shared_ptr<Item> item) noexcept
    {
        const auto w = writePosition.load (std::memory_order_relaxed);
        const auto r = readPosition.load (std::memory_order_acquire);
        if (capacity - ready (r, w) < 2)
            return false;

        slots[(size_t) w] = std::move (item);
        writePosition.store ((w + 1) % capacity, std::memory_order_release);
        return true;
    }

    /** Number of entries ready for the consumer. */
    int getNumReady() const noexcept
    {
        return ready (readPosition.load (std::memory_order_acquire), writePosition.load (std::memory_order_acquire));
    }

    /** Consumer: takes one entry, or an empty pointer when none is ready. */
    std::shared_ptr<Item> pop() noexcept
    {
        const auto r = readPosition.load (std::memory_order_relaxed);
        if (ready (r, writePosition.load (std::memory_order_acquire)) == 0)
            return {};

        auto item = std::move (slots[(size_t) r]);
        readPosition.store ((r + 1) % capacity, std::memory_order_release);
        return item;
    }

    /**
        Consumer: takes every ready entry and returns the newest. Each entry
        passed over is moved into retire (so the caller decides on which thread
        it dies); entries pushed during the drain are taken too.
    */
    template <typename RetireFn>
    std::shared_ptr<Item> popNewest (RetireFn&& retire) noexcept
    {
        std::shared_ptr<Item> newest;
        while (auto next = pop())
        {
            if (newest != nullptr)
                retire (std::move (newest));
            newest = std::move (next);
        }
        return newest;
    }

    /** Consumer: as above, releasing entries passed over on this thread. */
    std::shared_ptr<Item> popNewest() noexcept
    {
        return popNewest ([] (std::shared_ptr<Item>&&) {});
    }

    /** Free slots as the producer sees them. */
    int getFreeSpace() const noexcept { return capacity - getNumReady(); }

private:
    static int ready (int r, int w) noexcept { return w >= r ? w - r : capacity - (r - w); }

    std::atomic<int> readPosition { 0 };
    std::atomic<int> writePosition { 0 };
    std::array<std::shared_ptr<Item>, (std::size_t) Capacity> slots;

    JUCE_DECLARE_NON_COPYABLE (SharedPointerRing)
};

/** Carries finished render resources from the build thread to the audio thread (32 slots). */
using RenderResourceTransporter = SharedPointerRing<const RenderResource, 32>;
} // namespace Zel::SynthRT
