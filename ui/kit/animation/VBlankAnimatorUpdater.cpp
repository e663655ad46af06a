#include "ui/kit/animation/VBlankAnimatorUpdater.h"

namespace juce
{

VBlankAnimatorUpdater::VBlankAnimatorUpdater (Component* c)
    : component (c),
      attachment (c, [this]
                  {
                      if (getNumEntries() > 0 && component->isShowing())
                          update();
                  })
{
    jassert (c != nullptr);
}

} // namespace juce
