// The animation layer (our stand-in for the later JUCE animation module) on a hand-driven clock:
// when a run starts, what values it hands out, how it ends, and how the updater keeps entries.
#include <gtest/gtest.h>

#include "ui/kit/animation/AnimatorUpdater.h"
#include "ui/kit/animation/Easings.h"
#include "ui/kit/animation/ValueAnimatorBuilder.h"
#include "ui/kit/WidgetAnimation.h"

#include <cmath>
#include <string>
#include <vector>

namespace
{
//==============================================================================
// Easing curves against the closed form of the cubic Bezier: for a curve parameter t the point
// (X(t), Y(t)) lies on the curve, so easing (X(t)) must be Y(t).
double bezier (double a, double b, double t)
{
    // The end points are fixed at 0 and 1, so the (1 - t)^3 term drops out and the last term needs
    // no factor. a and b are the two control values on one axis. For ease-out at t = 0.5, x is
    // 0.375 * 0 + 0.375 * 0.58 + 0.125 = 0.3425 and y is 0.375 * 0 + 0.375 * 1 + 0.125 = 0.5, so
    // easing (0.3425) must give 0.5.
    return 3.0 * (1.0 - t) * (1.0 - t) * t * a + 3.0 * (1.0 - t) * t * t * b + t * t * t;
}

// An easing next to the control points it should have. The points are restated by hand instead of
// being read from the easing, so a wrong constant on either side shows up as a mismatch.
struct CurveCase
{
    const char* name;
    std::function<float (float)> easing;
    // Control points (x1, y1) and (x2, y2). The x values have to stay within 0 to 1, which keeps
    // X(t) from running backwards and leaves one y for each x. The y values may go outside: the
    // out back row reaches 1.085 at t = 0.5.
    double x1, y1, x2, y2;
};

TEST (Easings, CubicBeziersFollowTheirClosedFormAndEndExactly)
{
    // The flat start row puts its control points on the end points. X(t) and Y(t) are then equal,
    // so the curve is the identity, yet X(t) has slope 0 at both ends, which is hard on a solver
    // that divides by the slope.
    const CurveCase cases[] = {
        { "standard",      Zel::lrva::getStandardEasing(),      0.33, 1.0, 0.68, 1.0 },
        { "ease-out",      juce::Easings::createEaseOut(),      0.0, 0.0, 0.58, 1.0 },
        { "kit ease-out",  Zel::lrva::getEaseOutEasing(),       0.0, 0.0, 0.58, 1.0 },
        { "ease-in",       juce::Easings::createEaseIn(),       0.42, 0.0, 1.0, 1.0 },
        { "ease-in-out",   juce::Easings::createEaseInOut(),    0.42, 0.0, 0.58, 1.0 },
        { "ease",          juce::Easings::createEase(),         0.25, 0.1, 0.25, 1.0 },
        { "in-out cubic",  juce::Easings::createEaseInOutCubic(), 0.65, 0.0, 0.35, 1.0 },
        { "out back",      juce::Easings::createEaseOutBack(),  0.34, 1.56, 0.64, 1.0 },
        { "flat start",    juce::Easings::createCubicBezier ({ 0.0f, 0.0f }, { 1.0f, 1.0f }), 0.0, 0.0, 1.0, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The ends are compared exactly because the sweep below runs from t = 0.005 to 0.995 and
        // its tolerance would hide an end value just short of 1.
        EXPECT_EQ (c.easing (0.0f), 0.0f);
        EXPECT_EQ (c.easing (1.0f), 1.0f);

        for (int i = 1; i < 200; ++i)
        {
            const auto t = i / 200.0;
            const auto x = bezier (c.x1, c.x2, t);
            const auto y = bezier (c.y1, c.y2, t);
            // Starting from t spares the test from solving the cubic for t, which the easing has
            // to do from x alone. The tolerance covers narrowing x to float and the easing's own
            // rounding. A miss leaves the whole test, so the curves after it are not tried.
            ASSERT_NEAR (c.easing ((float) x), y, 2.0e-5) << "t = " << t;
        }
    }

    // The standard curve rises fast: a third of the way in it is already past 0.7.
    EXPECT_GT (Zel::lrva::getStandardEasing() (1.0f / 3.0f), 0.7f);
}

TEST (Easings, LinearIsTheIdentityEvenPastTheEnd)
{
    const auto linear = juce::Easings::createLinear();
    // Inputs past 1 are what an endless run feeds its easing; a clamp would freeze such a run at
    // 1.
    for (const auto x : { 0.0f, 0.25f, 1.0f, 1.5f, 7.25f })
        EXPECT_EQ (linear (x), x);
}

//==============================================================================
/** Records every callback of one animator in order. */
struct Recorder
{
    // Holds one "value" entry for each element of values, so the order of callbacks and the
    // numbers can be checked separately.
    std::vector<std::string> events;
    std::vector<float> values;

    // Each with... call returns a changed copy, so the result of the chain has to be used; the
    // builder passed in stays as it was. The callbacks capture this, so the Recorder must stay in
    // place and outlive the runs of the animator. The tests declare it before the animator for
    // that reason.
    juce::ValueAnimatorBuilder attach (juce::ValueAnimatorBuilder builder)
    {
        return builder.withOnStartCallback ([this] { events.push_back ("start"); })
                      .withValueChangedCallback ([this] (float v) { values.push_back (v); events.push_back ("value"); })
                      .withOnCompleteCallback ([this] { events.push_back ("complete"); });
    }

    // After this, values.back() may not be read until another update has delivered a value.
    void clear() { events.clear(); values.clear(); }
};

// Far from 0 on purpose of the checks: a run that measured its time from 0 instead of from its
// first update would already be past a 100 ms duration here.
constexpr double animationStart = 10000.0;

TEST (ValueAnimator, ARunBeginsAtTheFirstUpdateAfterStart)
{
    Recorder r;
    const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (100.0)).build();
    juce::AnimatorUpdater updater;
    updater.addAnimator (animator);

    updater.update (animationStart);
    EXPECT_TRUE (r.events.empty()) << "not started: updates do nothing";

    animator.start();
    EXPECT_TRUE (r.events.empty()) << "start() only marks the run";

    // Time between start() and the first update does not count.
    updater.update (animationStart + 5000.0);
    // This update, not start(), fires the start callback and sets the zero of the run, so its
    // value is 0 although 5000 ms have passed.
    EXPECT_EQ (r.events, (std::vector<std::string> { "start", "value" }));
    EXPECT_EQ (r.values.back(), 0.0f);

    // 25 ms after the first update, out of 100, gives 0.25. No easing was set, and the values come
    // out linear.
    updater.update (animationStart + 5025.0);
    EXPECT_FLOAT_EQ (r.values.back(), 0.25f);
    updater.update (animationStart + 5050.0);
    EXPECT_FLOAT_EQ (r.values.back(), 0.5f);
    EXPECT_FALSE (animator.isComplete());
}

TEST (ValueAnimator, TheLastValueIsExactlyOneThenTheCompletionsInOrder)
{
    // The three end times land exactly on the duration, just past it and far past it. Each must
    // produce the same single final value, since real frames rarely hit the duration exactly.
    for (const auto endTime : { 100.0, 100.5, 250.0 })
    {
        SCOPED_TRACE (endTime);
        std::vector<std::string> order;
        Recorder r;
        const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (100.0)
                                            .withEasing (Zel::lrva::getStandardEasing())).build();

        // The builder's own completion runs inside the animator; the updater's after it.
        juce::AnimatorUpdater updater;
        updater.addAnimator (animator, [&r] { r.events.push_back ("updater complete"); });

        animator.start();
        updater.update (animationStart);
        // The standard curve is very flat near its end: at 99 of 100 ms it is only about a
        // millionth below 1. The strict comparison still tells that apart from the finished value.
        updater.update (animationStart + 99.0);
        EXPECT_LT (r.values.back(), 1.0f);
        r.clear();

        updater.update (animationStart + endTime);
        EXPECT_EQ (r.events, (std::vector<std::string> { "value", "complete", "updater complete" }));
        // One value in the finishing update rules out an eased value followed by a separate
        // correction to 1.
        ASSERT_EQ (r.values.size(), 1u);
        EXPECT_EQ (r.values.back(), 1.0f) << "exactly 1, never a value just short of it";
        EXPECT_TRUE (animator.isComplete());

        // Finished runs are reported once; the entry stays and later updates do nothing.
        r.clear();
        updater.update (animationStart + endTime + 16.0);
        updater.update (animationStart + endTime + 32.0);
        EXPECT_TRUE (r.events.empty());
        EXPECT_TRUE (updater.isRegistered (animator));
        // Asks the animator directly, because the silence above could also come from the updater
        // skipping it. Idle shows that the animator itself has ended its run.
        EXPECT_EQ (animator.update (animationStart + 1000.0), juce::Animator::Status::idle);
    }
}

TEST (ValueAnimator, StatusesOfARun)
{
    const auto animator = juce::ValueAnimatorBuilder{}.withDurationMs (50.0).build();
    using Status = juce::Animator::Status;

    // An update before start() must leave no trace; in particular it must not fix the start time
    // of the coming run.
    EXPECT_EQ (animator.update (animationStart), Status::idle);
    animator.start();
    EXPECT_EQ (animator.update (animationStart), Status::inProgress);
    EXPECT_EQ (animator.update (animationStart + 49.0), Status::inProgress);
    // The duration is inclusive: 49 of 50 ms is still in progress, 50 is finished. A single update
    // returns finished, and the next one is idle again, so a caller can react to the status
    // without remembering that it already did.
    EXPECT_EQ (animator.update (animationStart + 50.0), Status::finished);
    EXPECT_EQ (animator.update (animationStart + 51.0), Status::idle);

    // Started again, it runs again from its own first update.
    animator.start();
    // start() has to clear the completed state of the previous run at once, before any update.
    EXPECT_FALSE (animator.isComplete());
    // This update is the new zero, so the 50 ms end at 550. Had the old zero been kept, the run
    // would have been over already.
    EXPECT_EQ (animator.update (animationStart + 500.0), Status::inProgress);
    EXPECT_EQ (animator.update (animationStart + 549.0), Status::inProgress);
    EXPECT_EQ (animator.update (animationStart + 550.0), Status::finished);
}

TEST (ValueAnimator, StartingDuringARunRestartsItFromTheBeginning)
{
    Recorder r;
    const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (100.0)).build();
    juce::AnimatorUpdater updater;
    updater.addAnimator (animator);

    animator.start();
    updater.update (animationStart);
    updater.update (animationStart + 50.0);
    EXPECT_FLOAT_EQ (r.values.back(), 0.5f);

    animator.start();
    r.clear();
    // The restarted run counts from here: 110 is 50 ms in and gives 0.5, 160 is 100 ms in and
    // gives 1. Measured from the first run's zero, 110 would already be past the end.
    updater.update (animationStart + 60.0);
    EXPECT_EQ (r.events, (std::vector<std::string> { "start", "value" }));
    EXPECT_EQ (r.values.back(), 0.0f) << "a restart does not continue from where the run was";

    updater.update (animationStart + 110.0);
    EXPECT_FLOAT_EQ (r.values.back(), 0.5f);
    updater.update (animationStart + 160.0);
    EXPECT_EQ (r.values.back(), 1.0f);
    EXPECT_EQ (r.events.back(), "complete") << "only the restarted run completes";
    // The abandoned run would have ended at 100, between the updates at 60 and 110; a second
    // "complete" would mean that it was still being tracked.
    EXPECT_EQ (std::count (r.events.begin(), r.events.end(), "complete"), 1);
}

TEST (ValueAnimator, AnEndlessRunGrowsPastOneUntilCompleted)
{
    Recorder r;
    // For an endless run the duration is the time in which the value grows by 1, not an end: 3000
    // / 2000 = 1.5 and 60000 / 2000 = 30. The linear easing passes these on unchanged.
    const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (2000.0)
                                        .withEasing (juce::Easings::createLinear())
                                        .runningInfinitely()).build();
    juce::AnimatorUpdater updater;
    updater.addAnimator (animator, [&r] { r.events.push_back ("updater complete"); });

    animator.start();
    updater.update (animationStart);
    updater.update (animationStart + 3000.0);
    EXPECT_FLOAT_EQ (r.values.back(), 1.5f);
    updater.update (animationStart + 60000.0);
    EXPECT_FLOAT_EQ (r.values.back(), 30.0f);
    EXPECT_FALSE (animator.isComplete());
    EXPECT_EQ (std::count (r.events.begin(), r.events.end(), "complete"), 0);

    // isComplete() turns true immediately, while the completion callbacks wait for the next
    // update.
    animator.complete();
    EXPECT_TRUE (animator.isComplete());
    r.clear();
    updater.update (animationStart + 60016.0);
    // An endless run has no end value to settle at, so it stops at whatever it handed out last. A
    // finite run completed early does hand out a final 1, as the next test shows.
    EXPECT_EQ (r.events, (std::vector<std::string> { "complete", "updater complete" })) << "no value after complete()";
}

TEST (ValueAnimator, CompletingAFiniteRunEarlySettlesItAtTheEnd)
{
    Recorder r;
    const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (100.0)).build();
    juce::AnimatorUpdater updater;
    updater.addAnimator (animator);

    animator.complete(); // not running: nothing to complete
    // Shows that complete() on an idle animator leaves nothing pending that this update would
    // deliver.
    updater.update (animationStart);
    EXPECT_TRUE (r.events.empty());

    animator.start();
    updater.update (animationStart);
    updater.update (animationStart + 30.0);
    animator.complete();
    r.clear();
    // Just 1 ms after 30 ms of a 100 ms run, the value jumps to 1 instead of moving on to 0.31, so
    // whatever it drives ends in its final position.
    updater.update (animationStart + 31.0);
    EXPECT_EQ (r.events, (std::vector<std::string> { "value", "complete" }));
    EXPECT_EQ (r.values.back(), 1.0f);
}

TEST (ValueAnimator, ZeroDurationFinishesOnItsFirstUpdate)
{
    Recorder r;
    // With no duration, elapsed time divided by duration would be 0 / 0. The run has to go
    // straight to its end: one value of 1, with no 0 before it, and start and complete in the same
    // update.
    const auto animator = r.attach (juce::ValueAnimatorBuilder{}.withDurationMs (0.0)).build();
    animator.start();
    EXPECT_EQ (animator.update (animationStart), juce::Animator::Status::finished);
    EXPECT_EQ (r.events, (std::vector<std::string> { "start", "value", "complete" }));
    EXPECT_EQ (r.values.back(), 1.0f);
}

TEST (ValueAnimatorBuilder, IsImmutableAndEveryBuildIsIndependent)
{
    const juce::ValueAnimatorBuilder base;
    EXPECT_EQ (base.getDurationMs(), 300.0);
    EXPECT_FALSE (base.isInfinitelyRunning());

    const auto longer = base.withDurationMs (1000.0);
    EXPECT_EQ (base.getDurationMs(), 300.0) << "with... returns a changed copy";
    EXPECT_EQ (longer.getDurationMs(), 1000.0);
    EXPECT_TRUE (base.runningInfinitely().isInfinitelyRunning());
    EXPECT_FALSE (base.isInfinitelyRunning());

    std::vector<float> values;
    // Both builds below write into the same vector, so a value from b would show up among those of
    // a.
    const auto counting = longer.withValueChangedCallback ([&values] (float v) { values.push_back (v); });
    const auto a = counting.build();
    const auto b = counting.build();
    // Equality is about being the same animation, not about equal settings: these two come from
    // one builder and still differ.
    EXPECT_NE (a, b);

    a.start();
    a.update (animationStart);
    a.update (animationStart + 500.0);
    EXPECT_EQ (values, (std::vector<float> { 0.0f, 0.5f }));
    EXPECT_EQ (b.update (animationStart + 500.0), juce::Animator::Status::idle) << "starting one build leaves the other idle";

    // Copies of an Animator share their animation.
    const auto copy = a;
    EXPECT_EQ (copy, a);
    // The copy was never started itself. It finishes because a's start and first update count for
    // it too: 1000 ms since that update is the whole duration.
    EXPECT_EQ (copy.update (animationStart + 1000.0), juce::Animator::Status::finished);
}

TEST (ValueAnimatorBuilder, OnStartCanHandOutTheValueCallbackOfItsRun)
{
    std::vector<std::pair<int, float>> seen;
    int runs = 0;
    const auto animator = juce::ValueAnimatorBuilder{}
                              .withDurationMs (100.0)
                              .withOnStartReturningValueChangedCallback ([&]
                              {
                                  // The returned callback takes this number by copy. Capturing the
                                  // counter by reference would relabel the values of an earlier
                                  // callback once a new run began.
                                  const auto run = ++runs;
                                  return [&seen, run] (float v) { seen.emplace_back (run, v); };
                              })
                              .build();

    animator.start();
    animator.update (animationStart);
    animator.update (animationStart + 100.0);
    animator.start();
    animator.update (animationStart + 200.0);

    // The start callback is asked again for each run. The last entry is 0 and not 1, because the
    // update at 200 is the first of the second run.
    const std::vector<std::pair<int, float>> expected { { 1, 0.0f }, { 1, 1.0f }, { 2, 0.0f } };
    EXPECT_EQ (seen, expected);
}

//==============================================================================
TEST (AnimatorUpdater, ReAddingReplacesTheEntryAndItsCompletionCallback)
{
    const auto animator = juce::ValueAnimatorBuilder{}.withDurationMs (10.0).build();
    std::vector<std::string> calls;
    juce::AnimatorUpdater updater;

    updater.addAnimator (animator, [&] { calls.push_back ("first"); });
    updater.addAnimator (animator, [&] { calls.push_back ("second"); });
    // The animator is the key of an entry, so the second add must not leave two entries, which
    // would update the animator twice per tick and call both completions.
    EXPECT_EQ (updater.getNumEntries(), 1u);

    animator.start();
    updater.update (animationStart);
    updater.update (animationStart + 10.0);
    EXPECT_EQ (calls, (std::vector<std::string> { "second" }));

    // Re-added without a callback: the run completes silently.
    updater.addAnimator (animator);
    animator.start();
    updater.update (animationStart + 20.0);
    updater.update (animationStart + 30.0);
    // Still the one call from the first run: re-adding without a callback also drops the one
    // stored before.
    EXPECT_EQ (calls.size(), 1u);

    updater.removeAnimator (animator);
    EXPECT_EQ (updater.getNumEntries(), 0u);
    animator.start();
    updater.update (animationStart + 40.0);
    EXPECT_EQ (animator.update (animationStart + 41.0), juce::Animator::Status::inProgress) << "a removed animator is not updated";
}

TEST (AnimatorUpdater, DoesNotKeepAnimationsAlive)
{
    juce::AnimatorUpdater updater;
    int values = 0;
    {
        // The only handle to this animation lives in this block, so leaving the block ends the
        // animation while its entry is still registered.
        const auto animator = juce::ValueAnimatorBuilder{}.withValueChangedCallback ([&] (float) { ++values; }).build();
        updater.addAnimator (animator, [] { FAIL() << "a dead animation completes nothing"; });
        animator.start();
        updater.update (animationStart);
        EXPECT_EQ (values, 1);
    }

    // Nothing tells the updater that the animation has gone; the entry lingers until the next
    // update notices.
    EXPECT_EQ (updater.getNumEntries(), 1u);
    // 1000 ms is well past the default duration of 300, so an animation kept alive would finish
    // here and run the failing completion.
    updater.update (animationStart + 1000.0);
    EXPECT_EQ (updater.getNumEntries(), 0u) << "the entry of a gone animation is dropped";
    EXPECT_EQ (values, 1);
}

TEST (AnimatorUpdater, UpdatesEveryRegisteredAnimator)
{
    std::vector<float> fast, slow;
    // Different durations on one shared clock: after 100 ms this one is at 100 / 100 = 1 and the
    // next at 100 / 400 = 0.25, so each entry keeps its own progress.
    const auto a = juce::ValueAnimatorBuilder{}.withDurationMs (100.0).withValueChangedCallback ([&] (float v) { fast.push_back (v); }).build();
    const auto b = juce::ValueAnimatorBuilder{}.withDurationMs (400.0).withValueChangedCallback ([&] (float v) { slow.push_back (v); }).build();
    juce::AnimatorUpdater updater;
    updater.addAnimator (a);
    updater.addAnimator (b);

    a.start();
    b.start();
    updater.update (animationStart);
    updater.update (animationStart + 100.0);
    EXPECT_EQ (fast.back(), 1.0f);
    EXPECT_FLOAT_EQ (slow.back(), 0.25f);
}

TEST (AnimatorUpdater, CallbacksMayRemoveEntriesOrDeleteTheUpdater)
{
    // A completion callback that removes its own entry and another one.
    {
        auto updater = std::make_unique<juce::AnimatorUpdater>();
        const auto a = juce::ValueAnimatorBuilder{}.withDurationMs (10.0).build();
        const auto b = juce::ValueAnimatorBuilder{}.withDurationMs (10.0).build();
        // Both callbacks remove both entries, so whichever animator finishes first, the update
        // loses the entry it is working on and one it may not have reached yet. The outcome does
        // not depend on the order of the entries.
        updater->addAnimator (a, [&] { updater->removeAnimator (a); updater->removeAnimator (b); });
        updater->addAnimator (b, [&] { updater->removeAnimator (a); updater->removeAnimator (b); });
        a.start();
        b.start();
        updater->update (animationStart);
        updater->update (animationStart + 10.0);
        EXPECT_EQ (updater->getNumEntries(), 0u);
    }

    // A value callback that deletes the updater (a window closing itself, say) ends the update.
    {
        auto updater = std::make_unique<juce::AnimatorUpdater>();
        int otherValues = 0;
        // The updater is destroyed while its own update() is still on the stack, so after this
        // callback returns, update() must not touch its members again. The first update of a run
        // already delivers a value, so one call is enough to get here.
        const auto closing = juce::ValueAnimatorBuilder{}.withValueChangedCallback ([&] (float) { updater.reset(); }).build();
        const auto other = juce::ValueAnimatorBuilder{}.withValueChangedCallback ([&] (float) { ++otherValues; }).build();
        updater->addAnimator (closing);
        updater->addAnimator (other);
        closing.start();
        updater->update (animationStart);
        EXPECT_EQ (updater, nullptr);
        EXPECT_LE (otherValues, 1);
    }
}

} // namespace
