/*
 * Climbs the parent chain until a hidden component or the outermost one decides.
 */
#include "ui/kit/ComponentVisibility.h"

namespace Zel::lrva
{

bool isVisibleInWindow (const juce::Component& component) noexcept
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;

        if (c->getParentComponent() == nullptr)
            return c->isOnDesktop();
    }

    // Never reached: the outermost component always returns above.
    return false;
}

} // namespace Zel::lrva
