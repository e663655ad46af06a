// The level meter: decibels and read-outs, the rectangles it draws for a level pair, the level
// pair the processor publishes (whole, never torn), the 33 ms timer that reads it only while
// showing and runs only in a window, and goldens at silence, mid level and over.
#include "AppTestSupport.h"
#include "ScreenTestSupport.h"
#include "SnapshotSupport.h"

#include "plugin/PluginProcessor.h"
#include "ui/kit/LevelMeter.h"
#include "ui/kit/LiravaLook.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace
{
using namespace Zel::lrva;
using Rect = juce::Rectangle<int>;
const juce::String minusInfinity = juce::String (juce::CharPointer_UTF8 ("-\xe2\x88\x9e dB"));

float fromDecibels (float db) { return std::pow (10.0f, db / 20.0f); }

TEST (LevelMeter, LinearLevelsInDecibels)
{
    struct Case { float linear, db; };
    const Case cases[] = {
        { 1.0f, 0.0f }, { 0.5f, -6.0206f }, { 2.0f, 6.0206f }, { 1.0e-4f, -80.0f },
        { 1.0e-6f, -100.0f },                                           // -120 is held at -100
        { 0.0f, -100.0f }, { -0.5f, -100.0f }, { std::numeric_limits<float>::quiet_NaN(), -100.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.linear);
        EXPECT_NEAR (LevelMeter::toDecibels (c.linear), c.db, 1.0e-3f);
    }
}

TEST (LevelMeter, WhatItDrawsForALevelPair)
{
    struct Case
    {
        float first, second;
        std::optional<Rect> bar;
        int barColour;
        std::optional<Rect> dot;
        juce::String readout;
    };
    const auto normal = LiravaLook::levelMeterBarColourId, over = LiravaLook::levelMeterOverColourId;
    const Case cases[] = {
        { -100.0f, -100.0f, std::nullopt, normal, std::nullopt, minusInfinity },     // silence
        { -72.0f, -72.0f, std::nullopt, normal, std::nullopt, minusInfinity },       // the floor itself draws nothing
        { -71.9f, -71.9f, Rect (27, 507, 4, 1), normal, Rect (27, 506, 4, 4), "-71.9 dB" }, // the dot at the bottom
        { -12.0f, -6.0f, Rect (27, 141, 4, 367), normal, Rect (27, 105, 4, 4), "-6.0 dB" },
        { 0.0f, 0.0f, Rect (27, 68, 4, 440), normal, Rect (27, 68, 4, 4), "+0.0 dB" }, // 0 dB is not over
        { 0.0f, 0.05f, Rect (27, 68, 4, 440), over, Rect (27, 68, 4, 4), "+0.1 dB" },
        { 6.0f, 6.0f, Rect (27, 32, 4, 476), over, Rect (27, 31, 4, 4), "+6.0 dB" },  // full track, dot one pixel above
        { 20.0f, 20.0f, Rect (27, 32, 4, 476), over, Rect (27, 31, 4, 4), "+20.0 dB" },
        { -80.0f, 3.0f, std::nullopt, over, Rect (27, 50, 4, 4), "+3.0 dB" },         // no bar however high the dot
        { -3.0f, -0.04f, Rect (27, 86, 4, 422), normal, Rect (27, 68, 4, 4), "-0.0 dB" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.first) + " / " + juce::String (c.second) + " dB");
        const auto drawing = LevelMeter::getDrawing (c.first, c.second);
        EXPECT_EQ (drawing.bar, c.bar);
        EXPECT_EQ (drawing.barColourId, c.barColour);
        EXPECT_EQ (drawing.dot, c.dot);
        EXPECT_EQ (drawing.mark, Rect (27, 62, 4, 2)) << "the +1 dB mark, always";
        EXPECT_EQ (drawing.readout, c.readout);
    }
}

TEST (LevelMeter, RepaintingTheChangedAreaDrawsTheNewLevels)
{
    // The meter repaints only what moved: painting the new levels into that area of the old
    // picture must give exactly the new picture.
    LiravaTest::ScopedSnapshotLook look;
    const auto paint = [&look] (juce::Image& image, const LevelMeter::Drawing& d, const juce::RectangleList<int>* clip)
    {
        juce::Graphics g (image);
        if (clip != nullptr)
            g.reduceClipRegion (*clip);
        g.fillAll (look.get().findColour (LiravaLook::editorBackgroundColourId));
        LevelMeter::paintDrawing (g, look.get(), d);
    };

    struct Step { float first, second; };
    const Step steps[] = { { -100.0f, -100.0f }, { -30.0f, -20.0f }, { -29.5f, -20.0f }, { -45.0f, -12.0f }, { -3.0f, 0.5f },
                           { -2.0f, -0.5f }, { 8.0f, 8.0f }, { -71.9f, -71.9f }, { -71.9f, -100.0f }, { -100.0f, -100.0f } };
    juce::Random random (24);
    std::vector<Step> walk (std::begin (steps), std::end (steps));
    for (int i = 0; i < 200; ++i)
        walk.push_back ({ random.nextFloat() * 90.0f - 80.0f, random.nextFloat() * 90.0f - 80.0f });

    for (size_t i = 1; i < walk.size(); ++i)
    {
        SCOPED_TRACE (juce::String (walk[i - 1].first) + "/" + juce::String (walk[i - 1].second) + " dB to "
                      + juce::String (walk[i].first) + "/" + juce::String (walk[i].second) + " dB");
        const auto before = LevelMeter::getDrawing (walk[i - 1].first, walk[i - 1].second);
        const auto after = LevelMeter::getDrawing (walk[i].first, walk[i].second);
        const auto changed = LevelMeter::getChangedArea (before, after);

        juce::Image partial (juce::Image::ARGB, 58, 540, true, juce::SoftwareImageType());
        juce::Image whole (juce::Image::ARGB, 58, 540, true, juce::SoftwareImageType());
        paint (partial, before, nullptr);
        paint (partial, after, &changed);
        paint (whole, after, nullptr);
        // A clipped fill rounds its edges a level or two apart; a stretch left unpainted is off by far more.
        const LiravaTest::SnapshotTolerance sameLevels { 8, 0.0, 1.0 };
        const auto comparison = LiravaTest::compareImages (partial, whole, sameLevels);
        ASSERT_TRUE (comparison.passes (sameLevels)) << comparison.describe();
        EXPECT_LE (changed.getBounds().getHeight(), 492);
    }

    // A bar that rises a little repaints a strip, not the track.
    const auto strip = LevelMeter::getChangedArea (LevelMeter::getDrawing (-30.0f, -100.0f), LevelMeter::getDrawing (-29.0f, -100.0f));
    EXPECT_EQ (strip.getBounds(), Rect (27, 245, 4, 9));
    EXPECT_TRUE (LevelMeter::getChangedArea (LevelMeter::getDrawing (-30.0f, -20.0f), LevelMeter::getDrawing (-30.0f, -20.0f)).isEmpty());
}

//==============================================================================
class LevelMeterOnProcessor : public LiravaTest::AppTest
{
protected:
    void publish (float firstDb, float secondDb) { processor.publishOutputLevels (fromDecibels (firstDb), fromDecibels (secondDb)); }

    juce::Label& label (int index) { return *dynamic_cast<juce::Label*> (meter.getChildComponent (index)); }

    AudioPluginAudioProcessor processor; // installs the editor's look as the default
    LevelMeter meter { processor };
};

TEST_F (LevelMeterOnProcessor, AsTheBodyPaneMakesIt)
{
    meter.setBounds (714, 8, 58, 540);
    EXPECT_EQ (meter.getName(), "LevelMeter");
    EXPECT_EQ (meter.getFirstLevel(), -100.0f);
    EXPECT_EQ (meter.getSecondLevel(), -100.0f);
    EXPECT_FALSE (meter.isTicking()) << "no window yet";

    const auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    struct Case { const char* text; const char* category; Rect bounds; int colour; };
    const Case cases[] = {
        { "Level", "Title", { 0, 0, 58, 16 }, LiravaLook::levelMeterTitleColourId },
        { "dB", "Value", { 0, 524, 58, 16 }, LiravaLook::valueTextColourId },
    };
    for (int i = 0; i < 2; ++i)
    {
        const auto& c = cases[i];
        SCOPED_TRACE (c.text);
        auto& l = label (i);
        EXPECT_EQ (l.getText(), c.text);
        EXPECT_EQ (l.getProperties()["Category"].toString(), c.category);
        EXPECT_EQ (l.getBounds(), c.bounds);
        EXPECT_EQ (l.getJustificationType(), juce::Justification::centred);
        EXPECT_FALSE (l.isEditable());
        EXPECT_EQ (l.findColour (juce::Label::textColourId), look.findColour (c.colour));
    }

    // Painting writes the read-out.
    LiravaTest::renderComponent (meter);
    EXPECT_EQ (label (1).getText(), minusInfinity);
}

TEST_F (LevelMeterOnProcessor, ThePublishedPairComesBackWhole)
{
    struct Case { float envelope, peak; };
    for (const auto& c : { Case { 0.25f, 0.5f }, Case { 0.0f, -1.0f }, Case { 1.0e-30f, 3.0f } })
    {
        processor.publishOutputLevels (c.envelope, c.peak);
        EXPECT_EQ (processor.getOutputLevels(), std::make_pair (c.envelope, c.peak));
    }

    // One thread publishing pairs of equal halves, another reading: a torn read would mix two blocks.
    processor.publishOutputLevels (0.0f, 0.0f);
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        for (int n = 1; ! stop.load (std::memory_order_relaxed); n = n % 1000000 + 1)
            processor.publishOutputLevels ((float) n, (float) n);
    });

    int torn = 0;
    for (int i = 0; i < 2000000; ++i)
        if (const auto [a, b] = processor.getOutputLevels(); a != b)
            ++torn;

    stop = true;
    audio.join();
    EXPECT_EQ (torn, 0);
}

TEST_F (LevelMeterOnProcessor, ColoursComeFromTheLookNotTheMeter)
{
    LiravaTest::ScopedSnapshotLook look (meter);
    meter.setSize (58, 540);
    const auto before = LiravaTest::renderComponent (meter);

    meter.setColour (LiravaLook::levelMeterBackgroundColourId, juce::Colours::red);
    meter.setColour (LiravaLook::levelMeterTrackColourId, juce::Colours::red);
    EXPECT_TRUE (LiravaTest::compareImages (LiravaTest::renderComponent (meter), before, { 0, 0.0 }).passes ({ 0, 0.0 }));

    look.get().setColour (LiravaLook::levelMeterTrackColourId, juce::Colours::red);
    EXPECT_FALSE (LiravaTest::compareImages (LiravaTest::renderComponent (meter), before, {}).passes ({}));
}

// It reads when the audio thread publishes new levels, only while it is visible in a window.
TEST_F (LevelMeterOnProcessor, ReadsNewLevelsOnlyWhileShowingAndOnlyInAWindow)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window;
    window.setSize (80, 560);
    meter.setBounds (10, 10, 58, 540);
    window.addAndMakeVisible (meter);
    publish (-12.0f, -6.0f);
    LiravaTest::ScopedOnScreen::settle (100);
    EXPECT_EQ (meter.getFirstLevel(), -100.0f) << "off screen it reads nothing";

    {
        LiravaTest::ScopedOnScreen screen (window);
        EXPECT_TRUE (meter.isTicking());
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return meter.getSecondLevel() > -100.0f; }, 2000));
        EXPECT_NEAR (meter.getFirstLevel(), -12.0f, 1.0e-4f);
        EXPECT_NEAR (meter.getSecondLevel(), -6.0f, 1.0e-4f);
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return label (1).getText() == "-6.0 dB"; }, 2000))
            << "the repaint writes the read-out";

        // New levels: read without anything else happening.
        publish (-20.0f, -10.0f);
        ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return std::abs (meter.getSecondLevel() + 10.0f) < 1.0e-4f; }, 2000));

        // Hidden in its window: it reads nothing, and reads at once when shown again.
        meter.setVisible (false);
        EXPECT_FALSE (meter.isTicking());
        publish (-3.0f, 2.0f);
        LiravaTest::ScopedOnScreen::settle (150);
        EXPECT_NEAR (meter.getSecondLevel(), -10.0f, 1.0e-4f);

        meter.setVisible (true);
        EXPECT_TRUE (meter.isTicking());
        EXPECT_GT (meter.getSecondLevel(), 0.0f) << "shown again: read at once";

        // Out of its window: no timer at all.
        window.removeChildComponent (&meter);
        EXPECT_FALSE (meter.isTicking());
        window.addAndMakeVisible (meter);
        EXPECT_TRUE (meter.isTicking());
    }

    // The window taken off the desktop tells no child; the meter stops its own timer.
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return ! meter.isTicking(); }, 2000));
}

// The window's frames pause while it is unmapped: the meter reads nothing until it is mapped, and
// then what was published meanwhile.
TEST_F (LevelMeterOnProcessor, ReadsNothingWhileItsWindowIsUnmapped)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    juce::Component window;
    window.setSize (80, 560);
    meter.setBounds (10, 10, 58, 540);
    window.addAndMakeVisible (meter);
    publish (-12.0f, -6.0f);

    LiravaTest::ScopedOnScreen screen (window);
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return meter.getSecondLevel() > -100.0f; }, 3000));

    ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, false));
    ASSERT_TRUE (LiravaTest::waitForFramesToPause (window));
    publish (-3.0f, 2.0f);
    LiravaTest::ScopedOnScreen::settle (200);
    EXPECT_NEAR (meter.getSecondLevel(), -6.0f, 1.0e-4f) << "nothing read while unmapped";
    EXPECT_TRUE (meter.isTicking()) << "it stays in its window";

    ASSERT_TRUE (LiravaTest::setWindowMappedOnScreen (window, true));
    ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return meter.getSecondLevel() > 0.0f; }, 3000))
        << "reading again once mapped";
}

TEST_F (LevelMeterOnProcessor, Goldens)
{
    LiravaTest::ScopedSnapshotLook look (meter);
    meter.setSize (58, 540);
    const auto background = look.get().findColour (LiravaLook::editorBackgroundColourId);

    // The timer is the meter's only reader; a window would run it, so the levels go in as it reads them.
    struct Case { const char* name; float first, second; };
    for (const auto& c : { Case { "level_meter_silence", -100.0f, -100.0f }, Case { "level_meter_mid", -18.0f, -9.5f },
                           Case { "level_meter_over", 4.0f, 2.3f } })
    {
        SCOPED_TRACE (c.name);
        LevelMeter scene (processor);
        scene.setLookAndFeel (&look.get());
        scene.setSize (58, 540);
        publish (c.first, c.second);
        juce::Component window;
        window.setSize (58, 540);
        window.addAndMakeVisible (scene);
        if (c.first > -100.0f)
        {
            LIRAVA_SKIP_WITHOUT_SCREEN();
            LiravaTest::ScopedOnScreen screen (window);
            ASSERT_TRUE (LiravaTest::runPostedTasksUntil ([&] { return scene.getSecondLevel() > -100.0f; }, 2000));
            EXPECT_TRUE (LiravaTest::matchesGolden (scene, c.name, 2.0f, {}, background));
        }
        else
        {
            EXPECT_TRUE (LiravaTest::matchesGolden (scene, c.name, 2.0f, {}, background));
        }
        scene.setLookAndFeel (nullptr);
    }
}

} // namespace
