/*
 * Checks the ring that passes shared render resources from one producer to one consumer. push()
 * adds a resource or refuses it when the ring is full; popNewest() empties the ring and returns
 * the last one added, or null. Job names are numbers, so the tests can read the order back.
 */
#include <gtest/gtest.h>

#include <thread>

#include "engine/RenderResourceTransporter.h"

namespace
{
using Zel::SynthRT::RenderResource;
using Zel::SynthRT::RenderResourceTransporter;

std::shared_ptr<const RenderResource> named (int id)
{
    auto r = std::make_shared<RenderResource>();
    r->jobName = juce::String (id);
    return r;
}

TEST (RenderResourceTransporter, DrainKeepsTheNewestAndReleasesTheRest)
{
    RenderResourceTransporter ring;
    // Weak references show whether the ring really let go of the passed-over resources. The third
    // is not checked, because newest still holds it.
    std::vector<std::weak_ptr<const RenderResource>> watched;
    for (int i = 1; i <= 3; ++i)
    {
        auto r = named (i);
        watched.push_back (r);
        EXPECT_TRUE (ring.push (std::move (r)));
    }
    EXPECT_EQ (ring.getNumReady(), 3);

    const auto newest = ring.popNewest();
    ASSERT_NE (newest, nullptr);
    EXPECT_EQ (newest->jobName, "3");
    EXPECT_TRUE (watched[0].expired());
    EXPECT_TRUE (watched[1].expired());
    EXPECT_EQ (ring.getNumReady(), 0);
    EXPECT_EQ (ring.popNewest(), nullptr);
}

TEST (RenderResourceTransporter, HoldsThirtyOneAndRefusesMoreWithoutTakingTheResource)
{
    RenderResourceTransporter ring;
    for (int i = 1; i <= 31; ++i)
        ASSERT_TRUE (ring.push (named (i))) << i;

    auto extra = named (32);
    EXPECT_FALSE (ring.push (extra));
    EXPECT_EQ (extra.use_count(), 1) << "a refused push keeps no reference";
    EXPECT_EQ (ring.popNewest()->jobName, "31");

    // After the drain the caller can deliver the refused one.
    EXPECT_TRUE (ring.push (extra));
    EXPECT_EQ (ring.popNewest()->jobName, "32");
}

TEST (RenderResourceTransporter, PositionsWrapAround)
{
    RenderResourceTransporter ring;
    // 40 rounds exceed the 31 places, so the positions must pass the end of the ring.
    for (int i = 0; i < 40; ++i)
    {
        ASSERT_TRUE (ring.push (named (i)));
        ASSERT_EQ (ring.popNewest()->jobName, juce::String (i));
    }
}

TEST (RenderResourceTransporter, ProducerAndConsumerThreadsNeverLoseTheNewest)
{
    RenderResourceTransporter ring;
    constexpr int count = 20000;
    std::atomic<bool> producerDone { false };

    std::thread producer ([&] {
        for (int i = 1; i <= count; ++i)
            while (! ring.push (named (i)))
                std::this_thread::yield();
        producerDone = true;
    });

    int last = 0;
    for (;;)
    {
        // Read before the pop: if the producer was done by then and the pop finds nothing, nothing
        // can follow. Read afterwards, a last push in between could be missed.
        const bool finished = producerDone.load();
        if (auto r = ring.popNewest())
        {
            const int id = r->jobName.getIntValue();
            // Greater, not one more, because popNewest() may skip ids.
            ASSERT_GT (id, last);
            last = id;
        }
        else if (finished)
        {
            break;
        }
    }
    producer.join();
    EXPECT_EQ (last, count);
}
} // namespace
