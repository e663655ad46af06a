/*
 * Keeps each colour binding in the component's own properties, with the target colour id in hex
 * after the prefix as the name and the look's colour id as the value, so a later walk down the
 * component tree can find and reapply it.
 */
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{
namespace
{
const juce::String bindingPrefix ("lookColour_");

void applyOwn (juce::Component& component)
{
    const auto& properties = component.getProperties();
    auto& look = component.getLookAndFeel();

    // setColour stores its colour in this same property set, so the loop goes by index and reads
    // the size anew each time round.
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto name = properties.getName (i).toString();
        if (! name.startsWith (bindingPrefix))
            continue;

        const auto targetId = name.substring (bindingPrefix.length()).getHexValue32();
        const auto lookId = (int) properties.getValueAt (i);
        if (look.isColourSpecified (lookId))
            component.setColour (targetId, look.findColour (lookId));
    }
}
} // namespace

void bindLookColour (juce::Component& target, int targetColourId, int lookColourId)
{
    target.getProperties().set (bindingPrefix + juce::String::toHexString (targetColourId), lookColourId);
    applyOwn (target);
}

void applyLookColours (juce::Component& root)
{
    applyOwn (root);
    for (auto* child : root.getChildren())
        applyLookColours (*child);
}
} // namespace Zel::lrva
