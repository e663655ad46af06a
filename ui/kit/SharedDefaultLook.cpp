#include "ui/kit/SharedDefaultLook.h"

#include "ui/kit/LiravaLook.h"

#include <atomic>
#include <memory>

namespace Zel::lrva
{
namespace
{
std::atomic<int> uses { 0 };

// Message thread only.
std::unique_ptr<LiravaLook>& installedLook()
{
    static std::unique_ptr<LiravaLook> look;
    return look;
}

/** Brings the look in line with the count; message thread only, and idempotent. */
void settle()
{
    auto& look = installedLook();
    const bool wanted = uses.load() > 0;

    if (wanted && look == nullptr)
    {
        look = std::make_unique<LiravaLook>();
        juce::LookAndFeel::setDefaultLookAndFeel (look.get());
    }
    else if (! wanted && look != nullptr)
    {
        if (&juce::LookAndFeel::getDefaultLookAndFeel() == look.get())
            juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        look.reset();
    }
}

void settleOnMessageThread()
{
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();

    if (messages == nullptr)
        return; // nothing can show without a message thread; the next use there settles it

    if (messages->isThisTheMessageThread())
    {
        settle();
        return;
    }

    // A host may make processors on threads of its own, two at once, while JUCE's plug-in message
    // thread runs. Nothing here touches the desktop: JUCE makes it unguarded on first use, so it
    // is made on the message thread alone, by the look's installation or the first window.
    juce::MessageManager::callAsync ([] { settle(); });
}
} // namespace

SharedDefaultLook::Use::Use()
{
    ++uses;
    settleOnMessageThread();
}

SharedDefaultLook::Use::~Use()
{
    --uses;
    settleOnMessageThread();
}

juce::LookAndFeel* SharedDefaultLook::getInstalled()
{
    return installedLook().get();
}
} // namespace Zel::lrva
