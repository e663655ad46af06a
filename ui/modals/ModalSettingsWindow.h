#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "settings/SystemFacts.h"
#include "ui/editor/ControlBindings.h"
#include "ui/kit/animation/Animator.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/modals/IModalContent.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

class LiravaIconButton;
class LiravaSwitchButton;
class LiravaTinyDropDownButton;
class ModalDefaultLyricMenu;
class OutsideLinkButton;

/** The report as the settings window shows and copies it: every line ended by CR LF. */
juce::String buildSystemInformationReport (const SystemFacts& facts);

/** The report of this process, built the first time it is asked for (on the message thread,
    never while the module loads: hosts that only scan plug-ins never build it) and kept. */
const juce::String& getSystemInformationReport();

/** The settings window (kind 0): a fixed header with the product logo, the version and a close
    button over a scrolled column of settings (guide tone, default lyric, usage analytics), the
    system report with its copy button, the maker's logo and two links. */
class ModalSettingsWindow : public juce::Component,
                            public juce::ValueTree::Listener,
                            public IModalContent
{
public:
    ModalSettingsWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalSettingsWindow() override;

    /** The layout table in window coordinates; rows 5 to 22 lie in the scrolled column, 92 higher. */
    static const juce::Rectangle<int>& getLayoutRow (int row);
    /** The scrolled column's top in the window. */
    static constexpr int contentTop = 92;

    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    juce::Rectangle<int> getModalContentBounds() const override;
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return true; }
    double getAnimationDurationMs() const override { return 200.0; }

    // The actions of the controls.
    void onCloseClicked();
    void onUsageAnalyticsToggled();
    void showDefaultLyricListBox();
    void onDefaultLyricItemChosen (const juce::String& lyric);
    void onSystemInformationClicked();
    void onThirdPartyLicenseClicked();
    void onLinkStateChanged();

    /** The default-lyric choices, in list order. */
    static const juce::StringArray& getDefaultLyricChoices();

    /** The fade of the default-lyric list. */
    struct AnimatorContext
    {
        AnimatorContext (ModalSettingsWindow& owner, double durationMs);

        bool forward = true;
        juce::Animator animator;
        ModalSettingsWindow& owner;
    };

    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return animatorUpdater; }

    // The parts, read by the tests. All but the default-lyric list are made with the window.
    LiravaIconButton& getCloseButton() noexcept { return *closeButton; }
    juce::ImageComponent& getProductLogo() noexcept { return *productLogo; }
    juce::Label& getVersionLabel() noexcept { return *versionLabel; }
    juce::Viewport& getViewport() noexcept { return *viewport; }
    juce::Component& getContent() noexcept { return *content; }
    juce::Label& getGuideToneLabel() noexcept { return *guideToneLabel; }
    LiravaSwitchButton& getGuideToneSwitch() noexcept { return *guideToneSwitch; }
    juce::Label& getGuideToneDescription() noexcept { return *guideToneDescription; }
    juce::Label& getDefaultLyricLabel() noexcept { return *defaultLyricLabel; }
    LiravaTinyDropDownButton& getDefaultLyricButton() noexcept { return *defaultLyricButton; }
    juce::Label& getDefaultLyricDescription() noexcept { return *defaultLyricDescription; }
    juce::Label& getUsageAnalyticsLabel() noexcept { return *usageAnalyticsLabel; }
    LiravaSwitchButton& getUsageAnalyticsSwitch() noexcept { return *usageAnalyticsSwitch; }
    juce::Label& getUsageAnalyticsDescription() noexcept { return *usageAnalyticsDescription; }
    juce::Label& getSystemInformationLabel() noexcept { return *systemInformationLabel; }
    juce::TextEditor& getSystemInformationText() noexcept { return *systemInformationText; }
    LiravaIconButton& getCopyReportButton() noexcept { return *copyReportButton; }
    juce::Component& getCopiedCover() noexcept { return *copiedCover; }
    juce::ImageComponent& getCompanyLogo() noexcept { return *companyLogo; }
    OutsideLinkButton& getThirdPartyLicenseLink() noexcept { return *thirdPartyLicenseLink; }
    OutsideLinkButton& getFeedbackLink() noexcept { return *feedbackLink; }
    const juce::Rectangle<int>& getLicenseLinkIconBounds() const noexcept { return licenseLinkIconBounds; }
    const juce::Rectangle<int>& getFeedbackLinkIconBounds() const noexcept { return feedbackLinkIconBounds; }
    const juce::Rectangle<float>& getReportFrameBounds() const noexcept { return reportFrameBounds; }
    juce::Component& getClickCatcher() noexcept { return *clickCatcher; }
    /** Null while no default-lyric list is shown or fading out. */
    ModalDefaultLyricMenu* getDefaultLyricMenu() noexcept { return defaultLyricMenu.get(); }

private:
    // Destroyed in reverse order: the list's fade and the binding go before the controls they touch.
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<LiravaIconButton> closeButton;
    std::unique_ptr<juce::ImageComponent> productLogo;
    std::unique_ptr<juce::Label> versionLabel;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<juce::Component> content;
    std::unique_ptr<juce::Label> guideToneLabel;
    std::unique_ptr<LiravaSwitchButton> guideToneSwitch;
    std::unique_ptr<juce::Label> guideToneDescription;
    std::unique_ptr<juce::Label> defaultLyricLabel;
    std::unique_ptr<LiravaTinyDropDownButton> defaultLyricButton;
    std::unique_ptr<juce::Label> defaultLyricDescription;
    std::unique_ptr<juce::Label> usageAnalyticsLabel;
    std::unique_ptr<LiravaSwitchButton> usageAnalyticsSwitch;
    std::unique_ptr<juce::Label> usageAnalyticsDescription;
    std::unique_ptr<juce::Label> systemInformationLabel;
    std::unique_ptr<juce::TextEditor> systemInformationText;
    std::unique_ptr<LiravaIconButton> copyReportButton;
    std::unique_ptr<juce::Component> copiedCover;
    std::unique_ptr<juce::ImageComponent> companyLogo;
    std::unique_ptr<OutsideLinkButton> thirdPartyLicenseLink;
    std::unique_ptr<OutsideLinkButton> feedbackLink;
    juce::Image licenseLinkIcon;
    juce::Rectangle<int> licenseLinkIconBounds;
    juce::Image feedbackLinkIcon;
    juce::Rectangle<int> feedbackLinkIconBounds;
    juce::Rectangle<float> reportFrameBounds;
    std::unique_ptr<ButtonBinding> guideToneAttachment;
    std::unique_ptr<juce::Component> clickCatcher;
    std::unique_ptr<ModalDefaultLyricMenu> defaultLyricMenu;
    std::unique_ptr<AnimatorContext> animatorContext;

    void updateFromEditorState();
    void closeDefaultLyricList();
    void paintContent (juce::Graphics& g);

    juce::VBlankAnimatorUpdater animatorUpdater { this };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalSettingsWindow)
};

} // namespace Zel::lrva
