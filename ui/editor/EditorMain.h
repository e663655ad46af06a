#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include <optional>
#include <vector>

#include "ui/modals/ModalKind.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
namespace Analytics { class AnalyticsMouseEventDelegate; }
class BodyPane;
class HeaderPane;
class FooterPane;
class ModalBackgorund;
class IModalContent;

/**
    The root of the editor's interface, always 780 x 664 design pixels (the editor scales it): the
    header, body and footer panes and the modal layer above them. An editor-state flag that turns
    true becomes its modal window; a flag already set when the editor opens is opened at once.

    The legal-consent window cannot be pushed aside: while it shows and its flag is still set, the
    other windows asked for wait and open once it has gone; and should it go while its flag is
    still set, it comes back.
*/
class EditorMain : public juce::Component,
                   private juce::ValueTree::Listener
{
public:
    static constexpr int width = 780;
    static constexpr int height = 664;
    static inline const juce::Rectangle<int> headerBounds { 0, 0, 780, 52 };
    static inline const juce::Rectangle<int> bodyBounds { 0, 52, 780, 564 };
    static inline const juce::Rectangle<int> footerBounds { 0, 616, 780, 48 };
    /** What the modal layer dims: the body pane's rectangle, never the header or the footer. */
    static inline const juce::Rectangle<int> dimmedBounds { 0, 52, 780, 564 };

    /** What the modal windows are built from. */
    struct ModalContentContext
    {
        AudioPluginAudioProcessor& processor;
    };

    EditorMain (AudioPluginAudioProcessor& processor, juce::ValueTree editorState);
    ~EditorMain() override;

    /** The modal window of a kind, built on the context's processor and its editor state; a number
        outside the five kinds gives the settings window. */
    static std::unique_ptr<IModalContent> createModalContent (const ModalContentContext& context, ModalKind kind);

    void paint (juce::Graphics& g) override;
    void resized() override;

    ModalBackgorund& getModalBackground() noexcept { return *modalBackground; }
    BodyPane& getBodyPane() noexcept { return *bodyPane; }
    HeaderPane& getHeaderPane() noexcept { return *headerPane; }
    FooterPane& getFooterPane() noexcept { return *footerPane; }

    /** The kind of the window on the modal layer, if any. */
    std::optional<ModalKind> getShownKind() const noexcept { return shownKind; }
    /** Kinds asked for while the consent window holds the layer, oldest first. */
    const std::vector<ModalKind>& getWaitingKinds() const noexcept { return waitingKinds; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    void open (ModalKind kind);
    void hostWindow (ModalKind kind);
    bool consentHoldsLayer() const;
    void modalWindowGone();

    // Destroyed last to first: the mouse delegate, then the context the modal windows are built
    // on, the modal layer above the panes, and the panes; the tree outlives them all.
    juce::ValueTree editorState;
    std::unique_ptr<BodyPane> bodyPane;
    std::unique_ptr<HeaderPane> headerPane;
    std::unique_ptr<FooterPane> footerPane;
    std::unique_ptr<ModalBackgorund> modalBackground;
    std::unique_ptr<ModalContentContext> modalContentContext;
    std::unique_ptr<Analytics::AnalyticsMouseEventDelegate> mouseEventDelegate;

    std::optional<ModalKind> shownKind;
    std::vector<ModalKind> waitingKinds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorMain)
};

} // namespace Zel::lrva
