// What the kit's five buttons share, as tables over all of them: names and the starting state,
// real clicks and keys on a window, and the hover fade on a hand-driven clock.
#include "ButtonTestSupport.h"

#include "ui/kit/LiravaAccordionButton.h"
#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/LiravaIconButton.h"
#include "ui/kit/LiravaSwitchButton.h"
#include "ui/kit/LiravaTinyDropDownButton.h"
#include "ui/kit/WidgetAnimation.h"
#include "BinaryData.h"

#include <functional>

namespace
{
using namespace Zel::lrva;
using LiravaTest::ButtonOnScreen;

// JUCE's image cache keys the embedded PNG by its address, so the icon buttons built by the
// different tests can share one decoded image instead of each decoding it.
juce::Image settingsIcon()
{
    return juce::ImageCache::getFromMemory (BinaryData::image_icon_settings_button_normal_png,
                                            BinaryData::image_icon_settings_button_normal_pngSize);
}

/** One of the buttons, how it starts, and (for those that fade a highlight) where its hover lives. */
struct Kind
{
    // The name getName() must return. It is no unique key: the accordion's row and the switch's
    // row both carry "LiravaSwitchButton".
    const char* componentName;
    // Gives the button exactly as its constructor and the row's text leave it, with no size set
    // from here. Tests that show the button go through build() instead.
    std::function<std::unique_ptr<juce::Button>()> make;
    juce::Rectangle<int> boundsOnScreen;
    bool toggles;
    bool pointingHand;
    juce::Rectangle<int> sizeAfterConstruction;

    // Hover fade; absent for the switch, which only swaps its knob image.
    std::function<float (juce::Button&)> hoverFactor;
    // Empty together with hoverFactor and easing in the switch's row. Calling an empty
    // std::function throws, so a test tests one of them before it uses the set.
    std::function<juce::AnimatorUpdater& (juce::Button&)> updater;
    // Maps a run's progress, 0 to 1, to the expected factor. A fade-out is checked as 1 minus the
    // same curve, not as a curve of its own.
    std::function<float (float)> easing;
    bool registeredWhileShowing = false; ///< else registered for each run
    bool outsideChangeFadesOut = false;  ///< a state change with the pointer outside starts a fade-out

    /** The button at the size it is shown at. */
    std::unique_ptr<juce::Button> build() const
    {
        // Most rows start at 0 by 0 and would have nothing to draw or to hit, so the size comes
        // from boundsOnScreen; its position is not applied here.
        auto button = make();
        button->setSize (boundsOnScreen.getWidth(), boundsOnScreen.getHeight());
        return button;
    }
};

// The table holds every button as a juce::Button, while getHoverFactor() belongs to the concrete
// classes. The cast is to a reference, so a row that pairs a button with the wrong type throws
// std::bad_cast rather than reading a wrong object.
template <typename Button>
std::function<float (juce::Button&)> hoverOf() { return [] (juce::Button& b) { return dynamic_cast<Button&> (b).getHoverFactor(); }; }

template <typename Button>
std::function<juce::AnimatorUpdater& (juce::Button&)> updaterOf()
{
    // The return type has to be spelled out: a lambda without it would deduce a value, not a
    // reference, and the tests must step the very updater the button registers with.
    return [] (juce::Button& b) -> juce::AnimatorUpdater& { return dynamic_cast<Button&> (b).getAnimatorUpdater(); };
}

// Builds the table afresh for each test. The rows are aggregates, so their values follow the order
// of Kind's members, and the last two flags are registeredWhileShowing and outsideChangeFadesOut.
// A new member belongs at the matching place in every row.
std::vector<Kind> allKinds()
{
    std::vector<Kind> kinds;
    // The accordion is the odd one among the fading buttons: it sizes itself on construction, uses
    // the ease-out curve, and registers its animator for each run rather than for as long as it
    // shows.
    kinds.push_back ({ "LiravaSwitchButton", [] {
                           auto b = std::make_unique<LiravaAccordionButton>();
                           b->setButtonText ("Data Use Policy");
                           return b; },
                       { 20, 20, 200, 30 }, true, true, { 0, 0, 200, 30 },
                       hoverOf<LiravaAccordionButton>(), updaterOf<LiravaAccordionButton>(), getEaseOutEasing(), false, false });
    kinds.push_back ({ "LiravaDropDownButton", [] {
                           auto b = std::make_unique<LiravaDropDownButton>();
                           b->setButtonText ("Alice");
                           return b; },
                       { 20, 20, 200, 30 }, false, false, {},
                       hoverOf<LiravaDropDownButton>(), updaterOf<LiravaDropDownButton>(), getStandardEasing(), true, true });
    kinds.push_back ({ "LiravaIconButton", [] { return std::make_unique<LiravaIconButton> (settingsIcon()); },
                       { 20, 20, 26, 26 }, false, false, {},
                       hoverOf<LiravaIconButton>(), updaterOf<LiravaIconButton>(), getStandardEasing(), true, true });
    // The three empty functions mark a button without a hover fade: the click test then skips the
    // stepping and the fade test skips the whole row.
    kinds.push_back ({ "LiravaSwitchButton", [] { return std::make_unique<LiravaSwitchButton>(); },
                       { 20, 20, 32, 20 }, true, true, {},
                       {}, {}, {}, false, false });
    kinds.push_back ({ "LiravaTinyDropDownButton", [] {
                           auto b = std::make_unique<LiravaTinyDropDownButton>();
                           b->setButtonText ("la");
                           return b; },
                       { 20, 20, 100, 20 }, false, false, {},
                       hoverOf<LiravaTinyDropDownButton>(), updaterOf<LiravaTinyDropDownButton>(), getStandardEasing(), true, true });
    return kinds;
}

// The type's name is added because componentName alone would leave a failure in the accordion
// indistinguishable from one in the switch.
juce::String describe (const Kind& kind, const juce::Button& b)
{
    return juce::String (kind.componentName) + " (" + typeid (b).name() + ")";
}

TEST (ButtonKit, NamesAndHowEachButtonStarts)
{
    for (const auto& kind : allKinds())
    {
        // make(), not build(): the bounds are compared with what construction leaves, and build()
        // would already have overwritten them.
        const auto button = kind.make();
        SCOPED_TRACE (describe (kind, *button));
        EXPECT_EQ (button->getName(), kind.componentName);
        EXPECT_EQ (button->getClickingTogglesState(), kind.toggles);
        EXPECT_FALSE (button->getToggleState());
        EXPECT_EQ (button->getBounds(), kind.sizeAfterConstruction);
        EXPECT_TRUE (button->getMouseCursor() == (kind.pointingHand ? juce::MouseCursor::PointingHandCursor
                                                                    : juce::MouseCursor::NormalCursor));
        EXPECT_TRUE (button->getWantsKeyboardFocus());

        // The owner's callback is free; onStateChange is the hover handler's where there is one.
        EXPECT_EQ (button->onClick, nullptr);
        // Having a hover fade is not enough to expect a handler here. The accordion fades and
        // still leaves onStateChange empty; only the three rows registered while showing set it.
        EXPECT_EQ (button->onStateChange != nullptr, kind.registeredWhileShowing);
    }

    // None keeps the name the base class uses as text.
    EXPECT_TRUE (LiravaAccordionButton().getButtonText().isEmpty());
    EXPECT_TRUE (LiravaDropDownButton().getButtonText().isEmpty());
    EXPECT_TRUE (LiravaIconButton (settingsIcon()).getButtonText().isEmpty());
    EXPECT_TRUE (LiravaSwitchButton().getButtonText().isEmpty());
    EXPECT_TRUE (LiravaTinyDropDownButton().getButtonText().isEmpty());
}

TEST (ButtonKit, RealClicksFireOnClickOnceEachAndFlipTheToggles)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();

    for (const auto& kind : allKinds())
    {
        const auto button = kind.build();
        SCOPED_TRACE (describe (kind, *button));
        // Both are made from the button and so declared after it: locals go in reverse order, the
        // screen first, then the look, and the button last.
        LiravaTest::ScopedSnapshotLook look (*button);
        ButtonOnScreen screen (*button, look);

        int clicks = 0;
        button->onClick = [&clicks] { ++clicks; };
        ASSERT_TRUE (screen.enter());
        if (kind.updater)
        {
            // The first update fixes the run's start at 1000 and the second, 100 ms later,
            // completes it. The picture taken next is then the full highlight, not a moment of the
            // fade that the pressed picture could differ from.
            kind.updater (*button).update (1000.0);
            kind.updater (*button).update (1100.0);
        }
        const auto hovered = screen.render();

        ASSERT_TRUE (ButtonOnScreen::press (true)) << "needs libXtst";
        EXPECT_TRUE (button->isDown());
        EXPECT_TRUE (LiravaTest::sameImage (screen.render(), hovered)) << "pressed is drawn as hovered";
        EXPECT_EQ (clicks, 0) << "a click fires on release";

        ASSERT_TRUE (ButtonOnScreen::press (false));
        EXPECT_EQ (clicks, 1);
        // One click turns a toggle on, and leaves the others at false, which is what kind.toggles
        // says in both cases. The second click below brings a toggle back to false.
        EXPECT_EQ (button->getToggleState(), kind.toggles);
        EXPECT_TRUE (button->hasKeyboardFocus (false)) << "a click gives it the keyboard focus";

        ASSERT_TRUE (ButtonOnScreen::click());
        EXPECT_EQ (clicks, 2);
        EXPECT_FALSE (button->getToggleState());

        // Pressed inside, dragged out and released there: no click.
        ASSERT_TRUE (ButtonOnScreen::press (true));
        // The pointer must be away before the release arrives, since JUCE counts a release as a
        // click only while the pointer is over the button.
        EXPECT_TRUE (LiravaTest::movePointerOnScreen ({ 2, 2 }));
        LiravaTest::ScopedOnScreen::settle (50);
        ASSERT_TRUE (ButtonOnScreen::press (false));
        EXPECT_TRUE (screen.leave());
        EXPECT_EQ (clicks, 2);
        EXPECT_FALSE (button->getToggleState());
    }
}

TEST (ButtonKit, SpaceAndReturnPressTheFocusedButton)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();

    for (const auto& kind : allKinds())
    {
        const auto button = kind.build();
        SCOPED_TRACE (describe (kind, *button));
        LiravaTest::ScopedSnapshotLook look (*button);
        ButtonOnScreen screen (*button, look);

        int clicks = 0;
        button->onClick = [&clicks] { ++clicks; };
        // The keys go to whichever component has the focus, so the focus is asserted first;
        // otherwise a missing click would say nothing about the key handling.
        button->grabKeyboardFocus();
        ASSERT_TRUE (button->hasKeyboardFocus (false));

        ASSERT_TRUE (screen.typeKey (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_EQ (clicks, 1);
        EXPECT_EQ (button->getToggleState(), kind.toggles);

        // Return is the second press, so a toggle that Space turned on goes off again: clicks 1
        // then 2, state true then false.
        ASSERT_TRUE (screen.typeKey (juce::KeyPress (juce::KeyPress::returnKey)));
        EXPECT_EQ (clicks, 2);
        EXPECT_FALSE (button->getToggleState());

        // Other keys, and space with a modifier, are not presses.
        ASSERT_TRUE (screen.typeKey (juce::KeyPress ('a')));
        ASSERT_TRUE (screen.typeKey (juce::KeyPress (juce::KeyPress::spaceKey, juce::ModifierKeys::shiftModifier, 0)));
        EXPECT_EQ (clicks, 2);

        // Disabled, neither key does anything, even sent straight to the button.
        button->setEnabled (false);
        // JUCE's Button makes keyPressed protected while Component has it public. The call is
        // virtual, so going through the base still runs the button's own handling.
        auto& asComponent = static_cast<juce::Component&> (*button);
        EXPECT_FALSE (asComponent.keyPressed (juce::KeyPress (juce::KeyPress::spaceKey)));
        EXPECT_FALSE (asComponent.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
        // JUCE's Button answers its key by posting the click as a message. Without this wait a
        // wrongly accepted key would fire only after the count had been checked.
        LiravaTest::ScopedOnScreen::settle (30);
        EXPECT_EQ (clicks, 2);
        EXPECT_FALSE (button->getToggleState());
    }
}

TEST (ButtonKit, TheHighlightFadesInOnEnteringAndVanishesOnLeaving)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    // All times below are offsets from this and only grow. A run starts at the first update after
    // its trigger, not at the trigger itself, so each run is measured from its own first update:
    // 0, 300, 500, 540 and 700 ms.
    constexpr double t0 = 20000.0;

    for (const auto& kind : allKinds())
    {
        if (! kind.hoverFactor)
            continue;

        const auto button = kind.build();
        SCOPED_TRACE (describe (kind, *button));
        LiravaTest::ScopedSnapshotLook look (*button);
        ButtonOnScreen screen (*button, look);
        auto& updater = kind.updater (*button);
        const auto factor = [&] { return kind.hoverFactor (*button); };
        const auto& animators = updater; // for the registration checks below
        const auto normal = screen.render();

        // In: 0 at the first update, the curve halfway, exactly 1 at 100 ms.
        ASSERT_TRUE (screen.enter());
        updater.update (t0);
        EXPECT_EQ (factor(), 0.0f);
        updater.update (t0 + 50.0);
        EXPECT_NEAR (factor(), kind.easing (0.5f), 1.0e-6f);
        updater.update (t0 + 100.0);
        EXPECT_EQ (factor(), 1.0f);
        EXPECT_FALSE (LiravaTest::sameImage (screen.render(), normal)) << "the highlight shows";
        EXPECT_EQ (animators.getNumEntries() > 0, kind.registeredWhileShowing) << "registered per run: gone after it";

        // Pressing and releasing inside start no new run.
        button->setState (juce::Button::buttonDown);
        button->setState (juce::Button::buttonOver);
        // A restarted fade-in would take this update as its start and read 0, as at t0; a factor
        // of 1 shows that none was started.
        updater.update (t0 + 150.0);
        EXPECT_EQ (factor(), 1.0f);

        // Out: the highlight goes at once, before any update; the factor falls from 1 to exactly 0.
        ASSERT_TRUE (screen.leave());
        // The factor is still 1 at the next update, yet the picture is already the normal one:
        // what is drawn does not follow from the factor alone.
        EXPECT_TRUE (LiravaTest::sameImage (screen.render(), normal));
        updater.update (t0 + 300.0);
        EXPECT_EQ (factor(), 1.0f);
        updater.update (t0 + 350.0);
        EXPECT_NEAR (factor(), 1.0f - kind.easing (0.5f), 1.0e-6f);
        updater.update (t0 + 400.0);
        EXPECT_EQ (factor(), 0.0f);

        // Out halfway through a fade-in: the run back starts from the far end.
        ASSERT_TRUE (screen.enter());
        updater.update (t0 + 500.0);
        // Only 30 of the 100 ms have passed, so the factor is partway. After leaving it jumps to 1
        // at 540 instead of going on from there, and the run back takes its full 100 ms, to 640.
        updater.update (t0 + 530.0);
        ASSERT_LT (factor(), 1.0f);
        ASSERT_TRUE (screen.leave());
        updater.update (t0 + 540.0);
        EXPECT_EQ (factor(), 1.0f);
        updater.update (t0 + 640.0);
        EXPECT_EQ (factor(), 0.0f);

        // A change with the pointer outside: the shared hover handler fades out again from 1;
        // the accordion starts a hover run only when the pointer's over-state changed.
        button->setToggleState (true, juce::sendNotification);
        updater.update (t0 + 700.0);
        EXPECT_EQ (factor(), kind.outsideChangeFadesOut ? 1.0f : 0.0f);
        updater.update (t0 + 800.0);
        EXPECT_EQ (factor(), 0.0f);
    }
}

TEST (ButtonKit, HoverButtonsRegisterTheirAnimatorOnlyWhileShowing)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();

    for (const auto& kind : allKinds())
    {
        if (! kind.registeredWhileShowing)
            continue;

        const auto button = kind.build();
        SCOPED_TRACE (describe (kind, *button));
        auto& updater = kind.updater (*button);
        EXPECT_EQ (updater.getNumEntries(), 0u) << "never shown";

        LiravaTest::ScopedSnapshotLook look (*button);
        {
            // The inner scope closes the window before the last check, while the button and its
            // updater are still alive to be asked.
            ButtonOnScreen screen (*button, look);
            EXPECT_EQ (updater.getNumEntries(), 1u);
            // Taking the child out does not delete it; the unique_ptr owns the button throughout.
            // Showing it again must give 1 entry, not 2, so the registration may not pile up.
            screen.window.removeChildComponent (button.get());
            EXPECT_EQ (updater.getNumEntries(), 0u) << "off the screen, unregistered";
            screen.window.addAndMakeVisible (*button);
            EXPECT_EQ (updater.getNumEntries(), 1u) << "shown again, registered again";
        }
        EXPECT_EQ (updater.getNumEntries(), 0u) << "its window closed";
    }
}

TEST (ButtonKit, TogglesAnimateOnlyWhileTheirWindowShowsThem)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();

    // The two that register per run: a toggle off the screen registers and starts its run, but
    // only a window's vertical blank moves it, and a hidden button's run holds still.
    for (const auto& kind : allKinds())
    {
        if (! kind.toggles)
            continue;

        const auto button = kind.build();
        SCOPED_TRACE (describe (kind, *button));
        auto* accordion = dynamic_cast<LiravaAccordionButton*> (button.get());
        auto* switchButton = dynamic_cast<LiravaSwitchButton*> (button.get());
        // Exactly one of the two casts succeeds for the kinds that toggle today. Another toggling
        // kind would leave both null and needs its own branch here and in moved().
        auto& updater = accordion != nullptr ? accordion->getAnimatorUpdater() : switchButton->getAnimatorUpdater();
        // These two register for a run and drop out at its end, so no entries means finished. It
        // is also true before any run, which is why the first check after toggling expects it to
        // be false.
        const auto settled = [&] { return updater.getNumEntries() == 0; };
        const auto moved = [&] { return accordion != nullptr ? accordion->getHeight() != 30 : switchButton->isSliding(); };

        button->setToggleState (true, juce::sendNotification);
        LiravaTest::ScopedOnScreen::settle (150);
        EXPECT_FALSE (settled()) << "started, waiting for a display";
        EXPECT_FALSE (moved());

        juce::Component window;
        // Room for the accordion when open, 200 wide and 174 high.
        window.setSize (300, 240);
        window.addAndMakeVisible (*button);
        {
            LiravaTest::ScopedOnScreen screen (window);
            EXPECT_TRUE (LiravaTest::runPostedTasksUntil (settled, 3000)) << "the window's refresh runs it to the end";
            if (accordion != nullptr)
            {
                EXPECT_EQ (accordion->getHeight(), 174);
            }

            // Hidden in its window: the run back does not move.
            button->setVisible (false);
            // Hidden first, then toggled: the other way round, a refresh could move the run before
            // the button was out of sight.
            button->setToggleState (false, juce::sendNotification);
            LiravaTest::ScopedOnScreen::settle (150);
            EXPECT_FALSE (settled());
            if (accordion != nullptr)
            {
                EXPECT_EQ (accordion->getHeight(), 174);
            }
            else
            {
                // The run is registered, but the knob has not moved: isSliding() tells the two
                // apart where the accordion's height does so for the accordion.
                EXPECT_FALSE (switchButton->isSliding());
            }

            button->setVisible (true);
            // Nothing toggles it again here. Showing the button is enough for the waiting run to
            // go on, and the accordion ends at its closed 30.
            EXPECT_TRUE (LiravaTest::runPostedTasksUntil (settled, 3000));
            if (accordion != nullptr)
            {
                EXPECT_EQ (accordion->getHeight(), 30);
            }
        }
        // The window is already off the screen. It only refers to the button, so the button is
        // taken out while both still exist.
        window.removeChildComponent (button.get());
    }
}

} // namespace
