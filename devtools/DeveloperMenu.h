#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/PluginProcessorDebugInterface.h"

namespace Zel::DebugTool
{

/** The "Debug" menu of the standalone window's menu bar, as the processor stands now: the "Debug
    Tools" submenu and the processor's developer actions. Every item carries its own action,
    which does nothing once the processor is gone. */
juce::PopupMenu createDeveloperMenu (IProcessorDebugActions& processor);

/** "Voice Bank Loading Tool": a new "Voice Bank Loading" window around the loading service's
    editor, replacing the window opened before. */
void openVoiceBankLoadingWindow (IProcessorDebugActions& processor);

/** "Show Sequence Storage Previewer": a new previewer window, replacing the one opened before. */
void openSequenceStoragePreviewer (IProcessorDebugActions& processor);

} // namespace Zel::DebugTool
