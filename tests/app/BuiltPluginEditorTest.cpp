// The built plug-in's editor in a host's window, as the user sees it on the screen: a parameter
// the host moves shows on it, and once nothing changes its picture stands still.
#include <gtest/gtest.h>

#include "tests/app/ButtonTestSupport.h"
#include "tests/app/ScreenTestSupport.h"

#include "tests/app/DemoVoiceHostSupport.h"

#include <pluginterfaces/vst/ivsteditcontroller.h>

namespace
{
using namespace Lirava::TestHost;
using namespace DemoVoiceHost;

/** Whether two pictures of the same area differ in any pixel. */
bool differ (const juce::Image& a, const juce::Image& b)
{
    return ! LiravaTest::sameImage (a, b);
}

/** Waits until the area's picture has stood still for stillMs; the picture, or null. */
juce::Image waitForAStillPicture (juce::Rectangle<int> area, int stillMs, int timeoutMs)
{
    auto last = LiravaTest::captureScreen (area);
    auto since = juce::Time::getMillisecondCounter();
    const auto end = since + (juce::uint32) timeoutMs;
    while (juce::Time::getMillisecondCounter() < end)
    {
        Vst3TestHost::waitUntil ([] { return false; }, 50);
        auto now = LiravaTest::captureScreen (area);
        if (differ (now, last))
        {
            last = now;
            since = juce::Time::getMillisecondCounter();
        }
        else if (juce::Time::getMillisecondCounter() - since >= (juce::uint32) stillMs)
            return now;
    }
    return {};
}
} // namespace

TEST (BuiltPluginEditor, AParameterTheHostMovesShowsAndThenThePictureStandsStill)
{
    LIRAVA_SKIP_WITHOUT_SCREEN();
    const LiravaTest::ScopedScreenLock screen;
    ASSERT_TRUE (buildReadsDemoDefinitions());
    Session session;
    ASSERT_TRUE (session.accepted);
    Vst3TestHost host;
    ASSERT_NO_FATAL_FAILURE (loadAndAttach (host, 48000.0));

    // Presence, on the plug-in's controller, as a host's automation on its own thread sets it.
    auto* controller = static_cast<Steinberg::Vst::IEditController*> (host.getEditController());
    ASSERT_NE (controller, nullptr);
    Steinberg::Vst::ParamID presence = 0;
    bool found = false;
    for (Steinberg::int32 i = 0; i < controller->getParameterCount() && ! found; ++i)
    {
        Steinberg::Vst::ParameterInfo info {};
        controller->getParameterInfo (i, info);
        found = juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) info.title)) == "Presence";
        presence = info.id;
    }
    ASSERT_TRUE (found);

    // The host's window, the plug-in's own window inside it (the host's run loop serves it).
    std::unique_ptr<juce::AudioProcessorEditor> editor (host.getInstance()->createEditor());
    ASSERT_NE (editor, nullptr);
    editor->setTopLeftPosition (40, 40);
    editor->addToDesktop (0);
    editor->setVisible (true);
    ASSERT_GE (waitUntilSinging (host), 0);

    // All of it but the status line, whose spinner turns while a voice is made.
    const auto area = editor->getScreenBounds().withTrimmedBottom (60);
    auto before = waitForAStillPicture (area, 500, 30000);
    ASSERT_TRUE (before.isValid()) << "the editor's picture never stood still";

    for (const double value : { 0.5, 0.9 })
    {
        SCOPED_TRACE (value);
        ASSERT_EQ (controller->setParamNormalized (presence, value), Steinberg::kResultOk);
        EXPECT_TRUE (Vst3TestHost::waitUntil ([&] { return differ (LiravaTest::captureScreen (area), before); }, 5000))
            << "the host moved Presence and the editor shows nothing of it";
        const auto after = waitForAStillPicture (area, 500, 10000);
        ASSERT_TRUE (after.isValid()) << "the editor's picture goes on changing after one move";
        before = after;
    }

    editor.reset();
}
