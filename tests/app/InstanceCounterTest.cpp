#include <atomic>
#include <memory>
#include <thread>
#include <vector>
#include <gtest/gtest.h>
#include "plugin/InstanceCounter.h"

using Zel::lrva::InstanceCounter;

namespace
{
using Member = InstanceCounter::Member;

TEST (InstanceCounter, FirstAndLastFollowTheCountInOneThread)
{
    InstanceCounter counter;
    EXPECT_EQ (counter.getCount(), 0);

    // Each step: the member to join (or, negative, the member to release), and what it must learn.
    struct Step { int join; int release; bool expected; long countAfter; };
    const Step steps[] = {
        { 0, -1, true, 1 },   // the first of an empty count
        { 1, -1, false, 2 },
        { 2, -1, false, 3 },
        { -1, 0, false, 2 },  // the first one leaving is not the last
        { -1, 2, false, 1 },
        { -1, 1, true, 0 },   // the one that empties it is the last
        { 3, -1, true, 1 },   // the count rose from zero again: a new first
        { -1, 3, true, 0 },
    };

    std::unique_ptr<Member> members[4];
    for (const auto& s : steps)
    {
        SCOPED_TRACE (testing::Message() << "join " << s.join << " release " << s.release);
        if (s.join >= 0)
        {
            members[s.join] = std::make_unique<Member> (counter);
            EXPECT_EQ (members[s.join]->isFirst(), s.expected);
        }
        else
        {
            EXPECT_EQ (members[s.release]->release(), s.expected);
        }
        EXPECT_EQ (counter.getCount(), s.countAfter);
    }
}

TEST (InstanceCounter, ReleasingTwiceOrDestroyingAfterReleaseLeavesOnce)
{
    InstanceCounter counter;
    auto keeper = std::make_unique<Member> (counter);
    {
        Member other (counter);
        EXPECT_FALSE (other.release());
        EXPECT_FALSE (other.release()) << "a second release must not leave again";
        EXPECT_EQ (counter.getCount(), 1);
    } // destroying a released member leaves nothing either
    EXPECT_EQ (counter.getCount(), 1);

    {
        Member unreleased (counter);
        EXPECT_EQ (counter.getCount(), 2);
    } // its destructor leaves
    EXPECT_EQ (counter.getCount(), 1);
    EXPECT_TRUE (keeper->release());
    EXPECT_EQ (counter.getCount(), 0);
}

/** Threads that join and leave over and over, each member noting whether it was first or last. */
struct Churn
{
    InstanceCounter& counter;
    std::atomic<long> firsts { 0 }, lasts { 0 }, members { 0 };

    void run (int threads, int rounds)
    {
        std::atomic<bool> go { false };
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t)
            pool.emplace_back ([&]
            {
                while (! go.load())
                    std::this_thread::yield();
                for (int i = 0; i < rounds; ++i)
                {
                    Member m (counter);
                    members.fetch_add (1);
                    if (m.isFirst())
                        firsts.fetch_add (1);
                    if (i % 7 == 0)
                        std::this_thread::yield();
                    if (m.release())
                        lasts.fetch_add (1);
                }
            });
        go.store (true);
        for (auto& thread : pool)
            thread.join();
    }
};

TEST (InstanceCounter, ThreadsJoiningAndLeavingTellOneFirstPerRiseAndOneLastPerFall)
{
    constexpr int threads = 8, rounds = 20000;

    InstanceCounter counter;
    {
        // While one member stays, the count never reaches zero: nobody else is first or last.
        Member anchor (counter);
        ASSERT_TRUE (anchor.isFirst());
        Churn held { counter };
        held.run (threads, rounds);
        EXPECT_EQ (held.members.load(), threads * rounds);
        EXPECT_EQ (held.firsts.load(), 0);
        EXPECT_EQ (held.lasts.load(), 0);
        EXPECT_EQ (counter.getCount(), 1);
        EXPECT_TRUE (anchor.release());
    }

    // From an empty count every rise from zero has its first and every fall its last, so the two
    // tallies match; at least the first member of all was first.
    Churn free { counter };
    free.run (threads, rounds);
    EXPECT_EQ (counter.getCount(), 0);
    EXPECT_GE (free.firsts.load(), 1);
    EXPECT_EQ (free.firsts.load(), free.lasts.load());

    Member after (counter);
    EXPECT_TRUE (after.isFirst()) << "an emptied count starts over";
}
} // namespace
