#include "ui/kit/animation/VBlankAnimatorUpdater.h"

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
                      if (manualClocks == 0 && getNumEntries() > 0 && component->isShowing())
                          update();
                  })
{
    jassert (c != nullptr);
}

} // namespace juce
