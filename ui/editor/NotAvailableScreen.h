#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <memory>
#include "ui/kit/LookColours.h"

namespace Zel::lrva
{
class OutsideLinkButton;

/**
    The dark cover the body pane shows over its columns while the plug-in cannot sing in this
    host: a title, one line of explanation and a link to the FAQ document, whose address is the
    `faq_url` service setting (without one the link shows disabled). The cover takes every click,
    so none reaches the controls underneath. The body pane shows and hides it.
*/
class NotAvailableScreen : public juce::Component
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    static inline const juce::Rectangle<int> titleBounds { 16, 236, 748, 24 };
    static inline const juce::Rectangle<int> descriptionBounds { 85, 276, 610, 20 };
    static inline const juce::Rectangle<int> faqLinkBounds { 326, 312, 143, 14 };
    static inline const juce::Rectangle<int> iconBounds { 441, 314, 12, 12 };

    static constexpr const char* faqLinkText = "View Lirava FAQ";
    static constexpr juce::uint32 coverColour = 0xCC000000;

    NotAvailableScreen();
    ~NotAvailableScreen() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getTitleLabel() noexcept { return *titleLabel; }
    juce::Label& getDescriptionLabel() noexcept { return *descriptionLabel; }
    OutsideLinkButton& getFaqButton() noexcept { return *faqButton; }
    juce::Rectangle<int> getOpenInNewIconBounds() const noexcept { return openInNewIconBounds; }

private:
    std::unique_ptr<juce::Label> titleLabel;
    std::unique_ptr<juce::Label> descriptionLabel;
    std::unique_ptr<OutsideLinkButton> faqButton;
    juce::Image openInNewIcon;
    juce::Rectangle<int> openInNewIconBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NotAvailableScreen)
};

} // namespace Zel::lrva
