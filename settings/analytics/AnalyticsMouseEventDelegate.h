#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva::Analytics
{
class AnalyticsEventContext;

/**
    Turns presses and double clicks on tagged controls into click counts. The editor's main
    component registers it for the events of all its nested children; only the component that
    received an event is consulted, never its parents.
*/
class AnalyticsMouseEventDelegate : public juce::MouseListener
{
public:
    /** The instance context of the editor's processor; not owned, outlives the delegate. */
    explicit AnalyticsMouseEventDelegate (AnalyticsEventContext* instanceContext) : context (instanceContext) {}

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;

private:
    void count (const juce::MouseEvent& event, const juce::Identifier& tagProperty, bool isDoubleClick);

    AnalyticsEventContext* context = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalyticsMouseEventDelegate)
};
} // namespace Zel::lrva::Analytics
