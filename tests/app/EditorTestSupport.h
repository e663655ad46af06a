#pragma once
// Helpers for the editor tests: editors on the (virtual) desktop, real mouse input through JUCE's
// own peer entry point, the legal documents accepted in the test's settings folder, and a
// destination that keeps the usage events it is given.
#include <gtest/gtest.h>
#include <juce_analytics/juce_analytics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "AppTestSupport.h"
#include "ScreenTestSupport.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "ui/editor/PluginEditor.h"

namespace LiravaTest
{

/** Accepts the two required documents (and usage analytics when asked) in the settings folder the
    environment names, as the consent window would. Call before the processor is made. */
inline bool acceptLegalDocuments (bool usageAnalytics)
{
    using namespace Zel::lrva;
    namespace Keys = GlobalSettingsKeys;
    juce::ValueTree scratch (Editor::treeType);
    GlobalSettingsDelegate consent (scratch);
    consent.writeDocumentAnswer (Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, true,
                                 readLegalDocument (LegalDocumentKind::termsOfUse).effectiveDate);
    consent.writeConsent (usageAnalytics, readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
    consent.writeDocumentAnswer (Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, true,
                                 readLegalDocument (LegalDocumentKind::privacyPolicy).effectiveDate);
    return consent.areDocumentsAccepted();
}

/** The processor's editor, owned here as the host's wrapper would own it. */
inline std::unique_ptr<AudioPluginAudioProcessorEditor> makeEditor (AudioPluginAudioProcessor& processor)
{
    return std::unique_ptr<AudioPluginAudioProcessorEditor> (
        dynamic_cast<AudioPluginAudioProcessorEditor*> (processor.createEditor()));
}

/** Puts a component on the desktop as a window of its own at a position, and shows it. The test
    holds a ScopedScreenLock while it has windows: test processes share one X server. */
inline void showOnDesktop (juce::Component& component, juce::Point<int> topLeft = { 40, 40 })
{
    component.setTopLeftPosition (topLeft);
    component.addToDesktop (0);
    component.setVisible (true);
    runPostedTasks();
}

/** A press and release of the real pointer's left button at a point of the component (on the
    screen, the test holding the screen lock), each waited for until JUCE has seen it. */
inline void clickAt (juce::Component& component, juce::Point<int> localPoint)
{
    const auto screen = component.localPointToGlobal (localPoint);
    auto mouse = juce::Desktop::getInstance().getMainMouseSource();

    ASSERT_TRUE (movePointerOnScreen (screen)) << "no display";
    ASSERT_TRUE (runPostedTasksUntil ([&] { return mouse.getScreenPosition().roundToInt() == screen; }, 3000));
    ASSERT_TRUE (pressPointerButton (true)) << "no XTest";
    ASSERT_TRUE (runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000)) << "the press did not arrive";
    ASSERT_TRUE (pressPointerButton (false));
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! mouse.isDragging(); }, 3000)) << "the release did not arrive";
    runPostedTasks();
}

/** Keeps every usage event logged while it is registered with the process-wide analytics object. */
class CapturingDestination : public juce::AnalyticsDestination
{
public:
    void logEvent (const AnalyticsEvent& event) override { events.push_back (event); }
    std::vector<AnalyticsEvent> events;
};

/** Registers a capturing destination with juce::Analytics for one test, not suspended. */
class ScopedCapture
{
public:
    ScopedCapture()
    {
        auto* analytics = juce::Analytics::getInstance();
        analytics->addDestination (destination = new CapturingDestination());
        analytics->setSuspended (false);
    }

    ~ScopedCapture() { juce::Analytics::getInstance()->getDestinations().removeObject (destination); }

    std::vector<juce::AnalyticsDestination::AnalyticsEvent> eventsNamed (const juce::String& name) const
    {
        std::vector<juce::AnalyticsDestination::AnalyticsEvent> found;
        for (const auto& event : destination->events)
            if (event.name == name)
                found.push_back (event);
        return found;
    }

private:
    CapturingDestination* destination = nullptr;
};

} // namespace LiravaTest
