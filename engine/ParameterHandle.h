#pragma once

namespace Zel
{

/** A parameter of the engine's frontend, resolved from its engine identifier off the audio thread,
    so that the audio thread reads values without touching a string or an identifier. */
struct ParameterHandle
{
    int index = -1;

    bool isValid() const noexcept { return index >= 0; }
};

} // namespace Zel
