// The pitch strip on a real processor: where its controls sit and what they say, the pitch-bend
// range spin box bound to "PitchbendRange" both ways, its number asking for the menu, and the
// click tags of the analytics.
#include "EditorTestSupport.h"
#include "IdentityTestSupport.h"
#include "SnapshotSupport.h"

#include "plugin/EditorState.h"
#include "engine/ParameterIds.h"
#include "settings/analytics/AnalyticsEventContext.h"
#include "ui/editor/IdentityPitchSection.h"

namespace
{
using namespace Zel::lrva;
using namespace LiravaTest;
using R = juce::Rectangle<int>;

class PitchSectionTest : public AppTest
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<AudioPluginAudioProcessor>();
        runPostedTasks();
    }

    void TearDown() override
    {
        section.reset();
        processor.reset();
        runPostedTasks();
    }

    void makeSection()
    {
        section = std::make_unique<IdentityPitchSection> (*processor, processor->getEditorState());
        section->setSize (260, 94);
    }

    juce::RangedAudioParameter& parameter (const juce::Identifier& id)
    {
        return *processor->getParameters().getParameter (id.toString());
    }

    LiravaSpinbox& spinbox() { return section->getPitchbendRangeSpinbox(); }

    ScopedSnapshotLook look;
    std::unique_ptr<AudioPluginAudioProcessor> processor;
    std::unique_ptr<IdentityPitchSection> section;
};

TEST_F (PitchSectionTest, SpinboxShowsTheRangeAndItsChoicesFromTheStart)
{
    // A value the host set before the editor opened is what the number shows at once.
    parameter (ParamID::PitchbendRange).setValueNotifyingHost (parameter (ParamID::PitchbendRange).convertTo0to1 (7.0f));
    makeSection();
    section->setSize (30, 700); // the children keep their places whatever the section's size

    EXPECT_EQ (spinbox().getBounds(), R (196, 9, 64, 76));
    EXPECT_EQ (spinbox().getLabel().getText(), "Pitchbend\nRange");
    EXPECT_EQ (spinbox().getNumberButton().getButtonText(), "7");

    auto& items = spinbox().getComboBox();
    ASSERT_EQ (items.getNumItems(), 13);
    for (int i = 0; i < 13; ++i)
    {
        EXPECT_EQ (items.getItemText (i), juce::String (i));
        EXPECT_EQ (items.getItemId (i), i + 1);
    }
}

TEST_F (PitchSectionTest, SpinboxFollowsTheHostAndStepsTheParameter)
{
    // The host's moves reach the box on its window's frames, so it shows on one.
    LIRAVA_SKIP_WITHOUT_SCREEN();
    LiravaTest::ScopedScreenLock screen;
    makeSection();
    LiravaTest::showOnDesktop (*section);
    auto& range = parameter (ParamID::PitchbendRange);
    EXPECT_EQ (spinbox().getNumberButton().getButtonText(), "2") << "the default choice";

    // The host moves it: the number and the arrows follow, the arrow at an end is off.
    struct Case
    {
        int choice;
        bool upEnabled, downEnabled;
    };
    for (const auto& c : { Case { 0, true, false }, Case { 12, false, true }, Case { 5, true, true } })
    {
        SCOPED_TRACE (c.choice);
        range.setValueNotifyingHost (range.convertTo0to1 ((float) c.choice));
        EXPECT_TRUE (runPostedTasksUntil ([&] { return spinbox().getNumberButton().getButtonText() == juce::String (c.choice); }, 3000));
        EXPECT_EQ (spinbox().getUpButton().isEnabled(), c.upEnabled);
        EXPECT_EQ (spinbox().getDownButton().isEnabled(), c.downEnabled);
    }

    // The arrows step the parameter one choice at a time.
    spinbox().getUpButton().triggerClick();
    runPostedTasks();
    EXPECT_EQ (range.convertFrom0to1 (range.getValue()), 6.0f);
    spinbox().getDownButton().triggerClick();
    runPostedTasks();
    spinbox().getDownButton().triggerClick();
    runPostedTasks();
    EXPECT_EQ (range.convertFrom0to1 (range.getValue()), 4.0f);
    EXPECT_EQ (spinbox().getNumberButton().getButtonText(), "4");
}

TEST_F (PitchSectionTest, NumberAsksForTheMenuOnce)
{
    makeSection();
    auto& state = processor->getEditorState();
    PropertyChangeRecorder counter (state);

    const auto click = spinbox().getNumberButton().onClick;
    ASSERT_NE (click, nullptr);
    click();
    EXPECT_TRUE ((bool) state[Editor::IsShowPitchbendRangeMenu]);
    EXPECT_EQ (counter.changes, juce::StringArray (Editor::IsShowPitchbendRangeMenu.toString())) << "everyone else hears it";

    click();
    EXPECT_EQ (counter.changes.size(), 1) << "already asked for: nothing changes, nobody is called";

    // Once the menu has gone (and cleared the flag), the next click asks again.
    state.setProperty (Editor::IsShowPitchbendRangeMenu, false, nullptr);
    click();
    EXPECT_TRUE ((bool) state[Editor::IsShowPitchbendRangeMenu]);

    // The handler outlives the section harmlessly.
    state.setProperty (Editor::IsShowPitchbendRangeMenu, false, nullptr);
    section.reset();
    click();
    EXPECT_FALSE ((bool) state[Editor::IsShowPitchbendRangeMenu]);
}

TEST_F (PitchSectionTest, SpinboxButtonsCarryTheClickTag)
{
    makeSection();
    int buttons = 0;
    for (auto* child : spinbox().getChildren())
    {
        const auto& properties = child->getProperties();
        if (dynamic_cast<juce::Button*> (child) != nullptr)
        {
            ++buttons;
            EXPECT_EQ (properties[Analytics::EventTag::MouseSingleClick].toString(), "pitchbend");
        }
        else
        {
            EXPECT_FALSE (properties.contains (Analytics::EventTag::MouseSingleClick)) << "the caption is no button";
        }
        EXPECT_FALSE (properties.contains (Analytics::EventTag::MouseDoubleClick));
    }
    EXPECT_EQ (buttons, 3) << "the number and both arrows";
}

} // namespace
