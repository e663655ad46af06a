/*
 * Offers six scale factors as a popup menu that reads and writes a shared juce::Value, so a choice
 * reaches whatever else refers to the same source.
 */
#include "ui/editor/ViewFrameScalingDelegate.h"

namespace Zel::lrva
{

ViewFrameScalingDelegate::ViewFrameScalingDelegate (const juce::Value& editorScaleValue)
{
    scaleValue.referTo (editorScaleValue);
}

const std::array<ViewFrameScalingDelegate::Factor, 6>& ViewFrameScalingDelegate::getFactors() noexcept
{
    static const std::array<Factor, 6> factors { { { "70%", 0.7f }, { "80%", 0.8f }, { "90%", 0.9f },
                                                   { "100%", 1.0f }, { "110%", 1.1f }, { "120%", 1.2f } } };
    return factors;
}

juce::PopupMenu ViewFrameScalingDelegate::createMenu()
{
    juce::PopupMenu menu;
    const auto current = scaleValue.getValue();

    for (const auto& entry : getFactors())
    {
        // Widened once for both the tick and the action, so the number an item stores is the one
        // it later compares equal to. A scale set elsewhere as the double 0.7 would tick no item.
        const auto factor = (double) entry.factor;
        juce::PopupMenu::Item item (entry.label);
        item.setTicked (current == juce::var (factor));
        // A value of its own on the same source: the menu may outlive this delegate.
        item.setAction ([target = juce::Value (scaleValue), factor]() mutable { target = factor; });
        menu.addItem (std::move (item));
    }

    return menu;
}

} // namespace Zel::lrva
