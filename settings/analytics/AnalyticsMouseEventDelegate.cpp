/*
 * Passes the tag of the component that received a press or double click to the instance context,
 * which does the counting; untagged components end in an empty tag and are ignored.
 */
#include "settings/analytics/AnalyticsMouseEventDelegate.h"

#include "settings/analytics/AnalyticsEventContext.h"

namespace Zel::lrva::Analytics
{
void AnalyticsMouseEventDelegate::mouseDown (const juce::MouseEvent& event)
{
    count (event, EventTag::MouseSingleClick, false);
}

// JUCE sends mouseDown for both presses too, so a control with both tags gets two single clicks
// and one double.
void AnalyticsMouseEventDelegate::mouseDoubleClick (const juce::MouseEvent& event)
{
    count (event, EventTag::MouseDoubleClick, true);
}

void AnalyticsMouseEventDelegate::count (const juce::MouseEvent& event, const juce::Identifier& tagProperty, bool isDoubleClick)
{
    auto* component = event.eventComponent;

    if (component == nullptr || context == nullptr)
        return;

    const auto tag = component->getProperties()[tagProperty].toString();

    if (tag.isNotEmpty())
        context->countMouseEvent ({ tag, isDoubleClick });
}
} // namespace Zel::lrva::Analytics
