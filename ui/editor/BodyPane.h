#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class ExpressionDynamicsSection;
class ExpressionSection;
class IdentitySection;
class LevelMeter;
class NotAvailableScreen;

/**
    The editor's middle band (780 x 564): the identity column, the two expression columns and the
    level meter at fixed places, and over all of them the not-available screen, visible exactly
    while the editor-state flag IsShowNotAvailableScreen is true. The columns keep running under
    the screen. The pane paints nothing.
*/
class BodyPane : public juce::Component,
                 private juce::ValueTree::Listener
{
public:
    static inline const juce::Rectangle<int> identitySectionBounds { 24, 8, 346, 540 };
    static inline const juce::Rectangle<int> expressionSectionBounds { 386, 8, 198, 392 };
    static inline const juce::Rectangle<int> expressionDynamicsSectionBounds { 600, 8, 98, 236 };
    static inline const juce::Rectangle<int> levelMeterBounds { 714, 8, 58, 540 };

    BodyPane (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~BodyPane() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    ExpressionSection& getExpressionSection() noexcept { return *expressionSection; }
    ExpressionDynamicsSection& getExpressionDynamicsSection() noexcept { return *expressionDynamicsSection; }
    IdentitySection& getIdentitySection() noexcept { return *identitySection; }
    LevelMeter& getLevelMeter() noexcept { return *levelMeter; }
    NotAvailableScreen& getNotAvailableScreen() noexcept { return *notAvailableScreen; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void showScreenFromFlag();

    std::unique_ptr<ExpressionSection> expressionSection;
    std::unique_ptr<ExpressionDynamicsSection> expressionDynamicsSection;
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<IdentitySection> identitySection;
    std::unique_ptr<LevelMeter> levelMeter;
    std::unique_ptr<NotAvailableScreen> notAvailableScreen;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BodyPane)
};

} // namespace Zel::lrva
