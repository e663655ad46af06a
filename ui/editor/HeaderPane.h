#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>

namespace Zel::lrva
{
class LiravaIconButton;

/**
    The editor's top band (780 x 52): the product logo, the settings button and the maker's logo.
    The button asks for the settings window through its editor-state flag and is hidden while the
    legal-consent session runs. The band paints nothing: the main component's background shows.
*/
class HeaderPane : public juce::Component,
                   private juce::ValueTree::Listener
{
public:
    static inline const juce::Rectangle<int> productLogoBounds { 16, 7, 164, 38 };
    static inline const juce::Rectangle<int> settingsButtonBounds { 615, 13, 26, 26 };
    static inline const juce::Rectangle<int> companyLogoBounds { 649, 0, 131, 52 };

    explicit HeaderPane (const juce::ValueTree& editorState);
    ~HeaderPane() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::ImageComponent& getProductLogo() noexcept { return *productLogo; }
    juce::ImageComponent& getCompanyLogo() noexcept { return *companyLogo; }
    LiravaIconButton& getSettingsButton() noexcept { return *settingsButton; }

private:
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void showSettingsButtonUnlessConsentRuns();

    juce::ValueTree editorState;
    std::unique_ptr<juce::ImageComponent> productLogo;
    std::unique_ptr<juce::ImageComponent> companyLogo;
    std::unique_ptr<LiravaIconButton> settingsButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeaderPane)
};

} // namespace Zel::lrva
