/*
 * Passes the shared knob base its component name and default readout-row settings, and adds no
 * behaviour.
 */
#include "ui/kit/LiravaKnob.h"

namespace Zel::lrva
{

LiravaKnob::LiravaKnob() : RotaryKnobBase ("LiravaKnob", {})
{
}

LiravaKnob::~LiravaKnob() = default;

} // namespace Zel::lrva
