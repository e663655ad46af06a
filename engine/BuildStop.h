#pragma once
#include <exception>
#include <functional>

namespace Zel::SynthRT
{
/** Asked by a build between its stages (each model it loads, each step of a pre-computation,
    each slice of the pitch and timbre frames): true once the build is to stop. Empty: the build
    runs to its end. */
using StopCheck = std::function<bool()>;

/** Leaves a build at a stage or slice boundary once it is to stop; everything made so far is released
    by its owners on the way out, and nothing is published. */
struct BuildStopped final : std::exception
{
    const char* what() const noexcept override { return "The build was stopped."; }
};

inline void stopIfAsked (const StopCheck& shouldStop)
{
    if (shouldStop && shouldStop())
        throw BuildStopped();
}
} // namespace Zel::SynthRT
