/*
 * Asks a look for its label font through a temporary label that carries the wanted height.
 */
#include "ui/kit/LabelFont.h"

#include "ui/kit/LiravaLook.h"

namespace Zel::lrva
{

juce::Font getFixedHeightLabelFont (juce::LookAndFeel& look, float pointHeight)
{
    juce::Label label;
    label.getProperties().set (LookProperty::fixedFontPointHeight, pointHeight);
    return look.getLabelFont (label);
}

} // namespace Zel::lrva
