#pragma once
// Helpers for the editor tests: editors on the (virtual) desktop, real clicks of the screen's
// pointer, and the legal documents accepted in the test's settings folder.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "AppTestSupport.h"
#include "ScreenTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/LegalDocument.h"
#include "ui/editor/PluginEditor.h"

namespace LiravaTest
{

/** Accepts the two required documents (and usage analytics when asked) through a consent
    delegate, in the order the consent window's start button writes them. */
inline bool acceptLegalDocuments (Zel::lrva::GlobalSettingsDelegate& consent, bool usageAnalytics)
{
    using namespace Zel::lrva;
    namespace Keys = GlobalSettingsKeys;
    consent.writeDocumentAnswer (Keys::hasAcceptedToEULA, Keys::effectiveDateOfAcceptedEULA, true,
                                 readLegalDocument (LegalDocumentKind::termsOfUse).effectiveDate);
    consent.writeConsent (usageAnalytics, readLegalDocument (LegalDocumentKind::usageDataSharing).effectiveDate);
    consent.writeDocumentAnswer (Keys::hasAcceptedToPrivacyPolicy, Keys::effectiveDateOfAcceptedPrivacyPolicy, true,
                                 readLegalDocument (LegalDocumentKind::privacyPolicy).effectiveDate);
    return consent.areDocumentsAccepted();
}

/** The same in the settings folder the environment names, before any processor is made. */
inline bool acceptLegalDocuments (bool usageAnalytics)
{
    juce::ValueTree scratch (Zel::lrva::Editor::treeType);
    Zel::lrva::GlobalSettingsDelegate consent (scratch);
    return acceptLegalDocuments (consent, usageAnalytics);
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
    // No wait for the move: the press carries its own position and reaches JUCE after it.
    ASSERT_TRUE (pressPointerButton (true)) << "no XTest";
    ASSERT_TRUE (runPostedTasksUntil ([&] { return mouse.isDragging(); }, 3000)) << "the press did not arrive";
    ASSERT_TRUE (pressPointerButton (false));
    ASSERT_TRUE (runPostedTasksUntil ([&] { return ! mouse.isDragging(); }, 3000)) << "the release did not arrive";
    runPostedTasks();
}

} // namespace LiravaTest
