/*
 * Paints a drop-down button by working out its text and arrow places from the layout at the
 * current size and passing them, with the hover factor, to paintValueAndArrow().
 */
#include "ui/kit/DropDownButtonBase.h"
#include "ui/kit/WidgetAnimation.h"

namespace Zel::lrva
{

// Keeps a reference to the layout, not a copy, so the layout must outlive the button.
DropDownButtonBase::DropDownButtonBase (const DropDownLayout& l)
    : HoverFadeButton (l.componentName, getStandardEasing()), layout (l)
{
}

DropDownButtonBase::~DropDownButtonBase() = default;

void DropDownButtonBase::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = getWidth();
    const auto h = getHeight();
    paintValueAndArrow (g, *this,
                        { layout.getTextArea (w, h), layout.getArrowBox (w, h), layout.textPointHeight,
                          layout.squeezeLongText, layout.highlightCornerSize },
                        getHoverFactor());
}

} // namespace Zel::lrva
