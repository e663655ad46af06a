#include "ui/kit/animation/Animator.h"

namespace juce
{

Animator::Animator (std::shared_ptr<Impl> impl) : ptr (std::move (impl))
{
    jassert (ptr != nullptr);
}

double Animator::getDurationMs() const                    { return ptr->getDurationMs(); }
void Animator::start() const                              { ptr->start(); }
void Animator::complete() const                           { ptr->complete(); }
bool Animator::isComplete() const                         { return ptr->isComplete(); }

Animator::Status Animator::update (double timestampMs) const
{
    // Callbacks may drop the last outside handle; the run must outlive its own callbacks.
    const auto keepAlive = ptr;
    return keepAlive->update (timestampMs);
}

std::optional<Animator> Animator::Weak::lock() const
{
    if (auto strong = ptr.lock())
        return Animator (std::move (strong));

    return std::nullopt;
}

} // namespace juce
