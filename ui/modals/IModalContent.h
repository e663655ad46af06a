#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{

/** A window on the modal layer. Each window derives from juce::Component, juce::ValueTree::Listener
    and this interface, in that order, and returns itself as its component. */
class IModalContent
{
public:
    virtual ~IModalContent() = default;

    /** Where the window goes, in the unscaled 780 x 664 editor area (the layer's coordinates). */
    virtual juce::Rectangle<int> getModalContentBounds() const = 0;
    virtual juce::Component& getContentComponent() = 0;
    /** Whether the layer darkens the body area while this window is hosted. */
    virtual bool isBackgroundDimmed() const = 0;
    /** Whether a click on the layer outside the window closes it. */
    virtual bool isClosedByBackgroundClick() const = 0;
    /** The length of the window's fade-in and of the fade-out after it. */
    virtual double getAnimationDurationMs() const = 0;
};

/** Centres a size in the 780 x 664 editor area, halving by integer division. */
inline juce::Rectangle<int> centredInEditorArea (int width, int height)
{
    const juce::Rectangle<int> area { 0, 0, 780, 664 };
    return { area.getX() + area.getWidth() / 2 - width / 2, area.getY() + area.getHeight() / 2 - height / 2, width, height };
}

} // namespace Zel::lrva
