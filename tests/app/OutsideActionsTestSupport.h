#pragma once
// What a test puts in place of the process-wide outside-actions service.
#include "ui/kit/OutsideActions.h"

namespace LiravaTest
{
struct FakeOutsideActions : Zel::lrva::IOutsideActions
{
    bool openAddress (const juce::String& address) override { addresses.add (address); return true; }
    bool openFile (const juce::File& file) override { files.add (file.getFullPathName()); return true; }
    void copyTextToClipboard (const juce::String& text) override { clipboard = text; }
    juce::String getTextFromClipboard() override { return clipboard; }

    juce::StringArray addresses, files;
    juce::String clipboard;
};
} // namespace LiravaTest
