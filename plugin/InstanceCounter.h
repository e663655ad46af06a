#pragma once
#include <atomic>

namespace Zel::lrva
{
/** Counts the live members of a group (the plug-in's instances in one process) so that exactly one
    member learns it is the first after the count rose from zero, and exactly one that it is the last
    when the count falls back to zero, whatever threads members join and leave on. */
class InstanceCounter
{
public:
    InstanceCounter() = default;

    /** One member's place in the count: joins when made, leaves when released or destroyed. */
    class Member
    {
    public:
        explicit Member (InstanceCounter& c) noexcept
            : counter (&c), first (c.count.fetch_add (1, std::memory_order_acq_rel) == 0)
        {
        }

        ~Member() { (void) release(); }

        /** Whether this member found no other live one when it joined. */
        bool isFirst() const noexcept { return first; }

        /** Leaves the count; true only for the member that brought it to zero. A second call
            returns false. */
        bool release() noexcept
        {
            if (counter == nullptr)
                return false;
            const bool last = counter->count.fetch_sub (1, std::memory_order_acq_rel) == 1;
            counter = nullptr;
            return last;
        }

        Member (const Member&) = delete;
        Member& operator= (const Member&) = delete;

    private:
        InstanceCounter* counter;
        bool first;
    };

    /** The live members now; a snapshot that may be out of date as soon as it is read. */
    long getCount() const noexcept { return count.load (std::memory_order_acquire); }

    InstanceCounter (const InstanceCounter&) = delete;
    InstanceCounter& operator= (const InstanceCounter&) = delete;

private:
    std::atomic<long> count { 0 };
};
} // namespace Zel::lrva
