// The animation pieces every widget shares, in a widget on screen with the real pointer: the
// hover handler's runs, the far-end jump of a reversed run, the two registration styles, a
// widget destroyed mid-run, and the vertical-blank updater that ticks only while showing.
#include "ScreenTestSupport.h"

#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

#include <atomic>

namespace
{
using namespace Zel::lrva;
constexpr double widgetAnimationStart = 50000.0;

/** A button of the simple hover style: a factor faded over 100 ms by the shared hover handler.
    Its updater is a plain one, driven by hand. */
class HoverButton : public juce::Button
{
public:
    struct AnimatorContext : AnimatorContextBase
    {
        AnimatorContext (HoverButton& o, double durationMs)
            : AnimatorContextBase (durationMs, getStandardEasing(), false), owner (o) {}

        void storeFactor (float f) override { owner.factor.store (f); }
        void factorChanged() override { ++owner.changes; owner.repaint(); }

        HoverButton& owner;
    };

    HoverButton() : juce::Button ("HoverButton")
    {
        setSize (40, 30);
        context = std::make_unique<AnimatorContext> (*this, 100.0);
        onStateChange = makeHoverHandler (*this, updater, *context);
    }

    void paintButton (juce::Graphics&, bool, bool) override {}

    std::atomic<float> factor { 0.0f };
    int changes = 0;
    juce::AnimatorUpdater updater;
    std::unique_ptr<AnimatorContext> context;
};

/** Holds a widget on screen inside a parent window. */
struct OnScreenButton : ::testing::Test
{
    void SetUp() override
    {
        LIRAVA_SKIP_WITHOUT_SCREEN();
        window.setSize (200, 100);
        window.addAndMakeVisible (button);
        button.setTopLeftPosition (20, 20);
        screen = std::make_unique<LiravaTest::ScopedOnScreen> (window);
        ASSERT_TRUE (button.isShowing());
        ASSERT_TRUE (screen->moveAway());
    }

    void TearDown() override { screen.reset(); }

    void enter() { ASSERT_TRUE (LiravaTest::ScopedOnScreen::movePointerTo (button, { 10, 10 })); }
    void leave() { ASSERT_TRUE (screen->moveAway()); ASSERT_FALSE (button.isMouseOverOrDragging()); }

    juce::Component window;
    HoverButton button;
    std::unique_ptr<LiravaTest::ScopedOnScreen> screen;
};

TEST_F (OnScreenButton, EnteringFadesInOnceAndPressingInsideStartsNothing)
{
    enter();
    EXPECT_TRUE (button.context->latch);
    EXPECT_TRUE (button.updater.isRegistered (button.context->animator));

    button.updater.update (widgetAnimationStart);
    EXPECT_EQ (button.factor.load(), 0.0f);
    button.updater.update (widgetAnimationStart + 50.0);
    const auto halfway = button.factor.load();
    EXPECT_GT (halfway, 0.5f) << "the standard easing rises fast";
    button.updater.update (widgetAnimationStart + 100.0);
    EXPECT_EQ (button.factor.load(), 1.0f);

    // Press and release inside: state changes, but the latch holds, so no new run.
    int clicks = 0;
    button.onClick = [&clicks] { ++clicks; };
    if (LiravaTest::pressPointerButton (true))
    {
        ASSERT_TRUE (LiravaTest::waitForPointerButton (true));
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (button.getState(), juce::Button::buttonDown);
        LiravaTest::pressPointerButton (false);
        ASSERT_TRUE (LiravaTest::waitForPointerButton (false));
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (clicks, 1) << "a real click";
    }
    else
    {
        button.setState (juce::Button::buttonDown);
        button.setState (juce::Button::buttonOver);
    }
    EXPECT_EQ (button.getState(), juce::Button::buttonOver);
    const auto changes = button.changes;
    button.updater.update (widgetAnimationStart + 150.0);
    button.updater.update (widgetAnimationStart + 200.0);
    EXPECT_EQ (button.factor.load(), 1.0f);
    EXPECT_EQ (button.changes, changes);
}

TEST_F (OnScreenButton, LeavingHalfwayJumpsToTheFarEndAndFallsToExactlyZero)
{
    enter();
    button.updater.update (widgetAnimationStart);
    button.updater.update (widgetAnimationStart + 50.0);
    ASSERT_LT (button.factor.load(), 1.0f);

    leave();
    EXPECT_FALSE (button.context->latch);
    EXPECT_FALSE (button.context->forward);

    button.updater.update (widgetAnimationStart + 60.0);
    EXPECT_EQ (button.factor.load(), 1.0f) << "a reversed run starts from the far end";
    button.updater.update (widgetAnimationStart + 110.0);
    EXPECT_LT (button.factor.load(), 0.5f);
    button.updater.update (widgetAnimationStart + 160.0);
    EXPECT_EQ (button.factor.load(), 0.0f) << "exactly 0 at the end";
}

TEST_F (OnScreenButton, AnyStateChangeOutsideFadesOutFromOne)
{
    ASSERT_EQ (button.factor.load(), 0.0f);
    button.setToggleState (true, juce::sendNotification);
    button.updater.update (widgetAnimationStart);
    EXPECT_EQ (button.factor.load(), 1.0f);
    button.updater.update (widgetAnimationStart + 100.0);
    EXPECT_EQ (button.factor.load(), 0.0f);

    // Every such change starts another fade-out; there is no latch on the way out.
    button.setToggleState (false, juce::sendNotification);
    button.updater.update (widgetAnimationStart + 200.0);
    EXPECT_EQ (button.factor.load(), 1.0f);
}

//==============================================================================
/** A component registering while showing, the other style registering per run. */
struct ShowingRegistrar : juce::Component
{
    struct Context : AnimatorContextBase
    {
        explicit Context (ShowingRegistrar& o) : AnimatorContextBase (100.0, getEaseOutEasing(), true), owner (o) {}
        void storeFactor (float f) override { owner.factor = f; }
        void factorChanged() override { owner.repaint(); }
        ShowingRegistrar& owner;
    };

    ShowingRegistrar() { setSize (20, 20); }
    void parentHierarchyChanged() override { registerWhileShowing (*this, updater, context.animator); }

    float factor = 0.0f;
    juce::AnimatorUpdater updater;
    Context context { *this };
};

TEST (WidgetAnimation, RegisteredWhileShowingFollowsTheScreen)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window;
    window.setSize (100, 100);
    ShowingRegistrar widget;
    LiravaTest::ScopedOnScreen screen (window);

    window.addAndMakeVisible (widget);
    EXPECT_TRUE (widget.updater.isRegistered (widget.context.animator));

    window.removeChildComponent (&widget);
    EXPECT_FALSE (widget.updater.isRegistered (widget.context.animator)) << "off screen, unregistered";

    window.addAndMakeVisible (widget);
    EXPECT_TRUE (widget.updater.isRegistered (widget.context.animator)) << "shown again, registered again";
    window.removeChildComponent (&widget);
}

TEST (WidgetAnimation, RegisteredPerRunLeavesTheUpdaterWhenTheRunEnds)
{
    ShowingRegistrar widget; // never shown: its own registration stays out of the way
    auto& context = widget.context;

    registerForOneRun (widget, widget.updater, context.animator);
    context.startRun (true);
    widget.updater.update (widgetAnimationStart);
    EXPECT_TRUE (context.running);
    widget.updater.update (widgetAnimationStart + 50.0);
    EXPECT_TRUE (widget.updater.isRegistered (context.animator));

    widget.updater.update (widgetAnimationStart + 100.0);
    EXPECT_EQ (widget.factor, 1.0f);
    EXPECT_FALSE (context.running) << "the context's own completion ran";
    EXPECT_FALSE (widget.updater.isRegistered (context.animator)) << "and then the entry removed itself";

    // Backwards, registered again for that run.
    registerForOneRun (widget, widget.updater, context.animator);
    context.startRun (false);
    widget.updater.update (widgetAnimationStart + 200.0);
    EXPECT_EQ (widget.factor, 1.0f);
    EXPECT_TRUE (context.running);
    widget.updater.update (widgetAnimationStart + 300.0);
    EXPECT_EQ (widget.factor, 0.0f);
    EXPECT_FALSE (widget.updater.isRegistered (context.animator));
}

TEST (WidgetAnimation, AWidgetDestroyedDuringARunIsNotTouchedAgain)
{
    juce::AnimatorUpdater outside; // an updater that outlives the widget
    auto widget = std::make_unique<ShowingRegistrar>();
    registerForOneRun (*widget, outside, widget->context.animator);
    widget->context.startRun (true);
    outside.update (widgetAnimationStart);
    outside.update (widgetAnimationStart + 50.0);

    widget.reset(); // its context and animation go with it
    outside.update (widgetAnimationStart + 100.0);
    outside.update (widgetAnimationStart + 200.0);
    EXPECT_EQ (outside.getNumEntries(), 0u);
}

//==============================================================================
// A 20 x 20 widget in a 100 x 100 window, as the display tests put them on screen.
struct WidgetInWindow
{
    WidgetInWindow()
    {
        window.setSize (100, 100);
        widget.setSize (20, 20);
        window.addAndMakeVisible (widget);
    }

    juce::Component window, widget;
};

TEST (VBlankAnimatorUpdater, TicksWithTheWindowAndOnlyWhileShowing)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    WidgetInWindow shown;
    auto& window = shown.window;
    auto& widget = shown.widget;

    int values = 0;
    bool completed = false;
    juce::VBlankAnimatorUpdater updater (&widget);
    const auto animator = juce::ValueAnimatorBuilder{}
                              .withDurationMs (60.0)
                              .withValueChangedCallback ([&] (float) { ++values; })
                              .withOnCompleteCallback ([&] { completed = true; })
                              .build();
    updater.addAnimator (animator);
    animator.start();

    // Not on screen: no vertical blank reaches it.
    LiravaTest::runPostedTasks();
    EXPECT_EQ (values, 0);

    {
        LiravaTest::ScopedOnScreen screen (window);
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return completed; }, 5000)) << "the display refresh drives the run";
        EXPECT_GE (values, 2);

        // Hidden while its window stays: the updater holds still.
        widget.setVisible (false);
        const auto before = values;
        animator.start();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (values, before);

        widget.setVisible (true);
        EXPECT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return values > before; }, 5000));

        // A test's manual clock: the display no longer drives it, update (ms) does.
        const juce::VBlankAnimatorUpdater::ScopedManualClock manual;
        completed = false;
        animator.start();
        const auto held = values;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
        EXPECT_EQ (values, held);
        updater.update (widgetAnimationStart);
        updater.update (widgetAnimationStart + 60.0);
        EXPECT_TRUE (completed);
    }
}

// An idle updater leaves its window's frame callbacks; a registration, a start or a completion
// request brings it back, also one made from inside another run's callback on the same frame.
TEST (VBlankAnimatorUpdater, FollowsTheDisplayOnlyWhileARunMayBeOn)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    WidgetInWindow shown;
    auto& window = shown.window;
    auto& widget = shown.widget;
    juce::VBlankAnimatorUpdater updater (&widget);

    bool firstDone = false, secondDone = false;
    int secondValues = 0;
    const auto second = juce::ValueAnimatorBuilder{}
                            .withDurationMs (40.0)
                            .withValueChangedCallback ([&] (float) { ++secondValues; })
                            .withOnCompleteCallback ([&] { secondDone = true; })
                            .build();
    // The first run's end starts the second, which the frame's walk may already have passed.
    const auto first = juce::ValueAnimatorBuilder{}
                           .withDurationMs (40.0)
                           .withOnCompleteCallback ([&] { firstDone = true; second.start(); })
                           .build();

    const auto wait = [] (auto condition) { return LiravaTest::runPostedTasksUntil (condition, 5000); };

    LiravaTest::ScopedOnScreen screen (window);
    EXPECT_FALSE (updater.isFollowingDisplay()) << "nothing registered";

    updater.addAnimator (first);
    updater.addAnimator (second);
    EXPECT_TRUE (updater.isFollowingDisplay()) << "a registered animator may be mid-run";
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); })) << "one frame finds nothing running";

    first.start();
    EXPECT_TRUE (updater.isFollowingDisplay()) << "a start asks for frames at once";
    EXPECT_TRUE (wait ([&] { return firstDone && secondDone; })) << "both runs driven by the display";
    EXPECT_GE (secondValues, 2);
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); }));

    // A start through another updater that shares the animator wakes this one too.
    juce::AnimatorUpdater other;
    other.addAnimator (second);
    secondDone = false;
    second.start();
    EXPECT_TRUE (updater.isFollowingDisplay());
    EXPECT_TRUE (wait ([&] { return secondDone; }));

    // complete() ends a run at the next frame, which must come.
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); }));
    const auto endless = juce::ValueAnimatorBuilder{}.runningInfinitely().build();
    updater.addAnimator (endless);
    endless.start();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    EXPECT_TRUE (updater.isFollowingDisplay()) << "an endless run keeps the frames";
    endless.complete();
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); }));
    EXPECT_TRUE (endless.isComplete());

    // Off the desktop no window is followed; back on it, a pending run is picked up.
    updater.addAnimator (first);
    firstDone = false;
    window.removeFromDesktop();
    first.start();
    EXPECT_FALSE (updater.isFollowingDisplay());
    LiravaTest::ScopedOnScreen again (window); // its settling may already run the whole run
    EXPECT_TRUE (wait ([&] { return firstDone; }));
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); }));

    // Hidden with nothing running, no frames either; a run started while hidden keeps them, on
    // hold until the widget shows again.
    widget.setVisible (false);
    updater.addAnimator (first);
    EXPECT_TRUE (updater.isFollowingDisplay());
    EXPECT_TRUE (wait ([&] { return ! updater.isFollowingDisplay(); }));
    firstDone = false;
    first.start();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (150);
    EXPECT_TRUE (updater.isFollowingDisplay());
    EXPECT_FALSE (firstDone);
    widget.setVisible (true);
    EXPECT_TRUE (wait ([&] { return firstDone; }));
}

} // namespace
