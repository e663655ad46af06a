#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/kit/ComponentVisibility.h"

namespace juce
{

namespace
{
int manualClocks = 0;
} // namespace

VBlankAnimatorUpdater::ScopedManualClock::ScopedManualClock()  { ++manualClocks; }
VBlankAnimatorUpdater::ScopedManualClock::~ScopedManualClock() { --manualClocks; }

VBlankAnimatorUpdater::VBlankAnimatorUpdater (Component* c)
    : component (c),
      attachment (c, [this]
                  {
                      // Not isShowing: on X11 it asks the server about the window on every frame.
                      if (manualClocks == 0 && getNumEntries() > 0 && Zel::lrva::isVisibleInWindow (*component))
                          update();
                  })
{
    jassert (c != nullptr);
}

} // namespace juce
