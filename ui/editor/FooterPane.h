#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Zel::lrva
{
class LiravaStatusMessage;

/**
    The editor's bottom band (780 x 48): one status line mirroring the editor-state properties
    FooterMessage, FooterProgressType and IsShowFooterProgress, which others write. A change of
    any of them applies all three to the status message.
*/
class FooterPane : public juce::Component,
                   private juce::ValueTree::Listener
{
public:
    explicit FooterPane (const juce::ValueTree& editorState);
    ~FooterPane() override;

    /** The status message's rectangle for a pane of the given size: 16 pixels in on every side. */
    static juce::Rectangle<int> getStatusMessageBounds (juce::Rectangle<int> pane) noexcept { return pane.reduced (16); }

    void paint (juce::Graphics&) override;
    void resized() override;

    LiravaStatusMessage& getStatusMessage() noexcept { return *statusMessage; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void apply();

    juce::ValueTree editorState;
    juce::CachedValue<juce::String> footerMessage;
    juce::CachedValue<int> footerProgressType;
    juce::CachedValue<bool> showFooterProgress;
    std::unique_ptr<LiravaStatusMessage> statusMessage;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FooterPane)
};

} // namespace Zel::lrva
