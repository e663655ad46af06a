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

    // A host may make the processor on a thread of its own while JUCE's plug-in message thread
    // runs. The desktop is made here, before the message thread is asked to install the look,
    // so the two threads never make it at once (each would query the display's screens, and
    // libXrandr's first look-up on a display is not safe from two threads).
    juce::Desktop::getInstance();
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
