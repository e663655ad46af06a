#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{
/**
    The process's default look-and-feel, a LiravaLook, while any plug-in instance holds a use.

    Hosts may create and delete instances on any thread, so uses are only counted where they are
    taken; the look is made, installed as the default, removed and deleted on the message thread
    alone, at once when the use changes there and otherwise in a task posted to it. Whatever
    order uses come and go in, the message thread ends with a look exactly while one is held.
*/
class SharedDefaultLook
{
public:
    class Use
    {
    public:
        Use();
        ~Use();
        JUCE_DECLARE_NON_COPYABLE (Use)
    };

    /** Message thread: whether the shared look is made now (the default unless replaced since). */
    static juce::LookAndFeel* getInstalled();
};
} // namespace Zel::lrva
