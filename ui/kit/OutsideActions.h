#pragma once
// Everything the editor does outside the plug-in: opening an address or a file with the desktop's
// opener, and the clipboard. One process-wide service that tests replace, so no test starts a
// browser and nothing ever passes through a shell.
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

namespace Zel::lrva
{

class IOutsideActions
{
public:
    virtual ~IOutsideActions() = default;

    /** Hands an http, https or file address to the desktop's opener; false when the address is
        refused (see isOpenableAddress) or the opener could not be started. Never blocks. */
    virtual bool openAddress (const juce::String& address) = 0;

    /** Hands an existing file or folder to the desktop's opener; false when it does not exist or
        the opener could not be started. Never blocks. */
    virtual bool openFile (const juce::File& file) = 0;

    virtual void copyTextToClipboard (const juce::String& text) = 0;
    virtual juce::String getTextFromClipboard() = 0;
};

/** True for a non-empty http, https or file address without spaces or control characters. An
    empty address (a link whose address setting is unset) is refused, never opened. */
bool isOpenableAddress (const juce::String& address);

/** The real service: the opener is started as a program with an argument vector, detached, so
    neither a shell nor a wait is involved. */
class DesktopOutsideActions : public IOutsideActions
{
public:
    /** Starts program (searched on PATH) with the arguments, without waiting for it; false when it
        could not be started. */
    using ProcessLauncher = std::function<bool (const juce::String& program, const juce::StringArray& arguments)>;

    /** The desktop's opener ("xdg-open") through launchDetachedProcess. */
    DesktopOutsideActions();

    /** The same with another launcher; tests give a fake one. */
    explicit DesktopOutsideActions (ProcessLauncher launcher, juce::String openerProgram = "xdg-open");

    bool openAddress (const juce::String& address) override;
    bool openFile (const juce::File& file) override;
    void copyTextToClipboard (const juce::String& text) override;
    juce::String getTextFromClipboard() override;

private:
    ProcessLauncher launcher;
    juce::String opener;
};

/** Starts program (a path, or a name searched on PATH) with the arguments as its argument vector,
    in a process of its own that is not this process's child (so nothing waits for it or leaves a
    zombie). No shell is involved: every argument reaches the program as it is. False when the
    program was not found or could not be started; it does not report how the program ends. */
bool launchDetachedProcess (const juce::String& program, const juce::StringArray& arguments);

/** The process-wide service: the desktop one unless a ScopedOutsideActions replaces it. Message thread. */
IOutsideActions& getOutsideActions();

/** Replaces the process-wide service for its lifetime (tests); nests. */
class ScopedOutsideActions
{
public:
    explicit ScopedOutsideActions (IOutsideActions& replacement);
    ~ScopedOutsideActions();

private:
    IOutsideActions* previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedOutsideActions)
};

} // namespace Zel::lrva
