#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "ui/modals/IModalContent.h"
#include "ui/kit/LookColours.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{

class LiravaAccordionButton;
class OutsideLinkButton;

/** The legal-consent window (kind 4): the licence agreement, the usage-data sharing and the
    privacy policy, each with its tick box, a box that ticks all three, and the Start button that
    stores the answers with the documents' effective dates. Its flag belongs to the consent
    evaluation, which clears it once the documents are accepted; the window itself only ever
    clears the modal background. A click beside it does not close it. */
class ModalLegalConsentWindow : public juce::Component,
                                public juce::ValueTree::Listener,
                                public IModalContent
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    /** One embedded document: title, explanation, an optional fold-out permission text, and a
        bottom row with the tick box, the agreement sentence and a link to the full document. */
    class AgreementSection : public juce::Component,
                             public juce::ComponentListener
    {
    public:
        /** A link is made when the document has a link text or an address; without an address
            it is shown disabled. */
        AgreementSection (const juce::String& title, const juce::String& explanation, const juce::String& linkText,
                          const juce::String& linkUrl, const juce::Time& effectiveDate, bool isOptional,
                          bool hasPermission, const juce::String& agreeText);
        ~AgreementSection() override;

        /** Runs whenever the tick box's button state changes (a click, hover, press). */
        std::function<void()> onAgreementChanged;

        void paint (juce::Graphics& g) override;
        void resized() override;
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

        const juce::Rectangle<int> titleBounds { 8, 8, 464, 16 };
        const juce::Rectangle<int> explanationBounds { 8, 28, 464, 44 };
        /** Only x, y and width: the permission part keeps its own height. */
        const juce::Rectangle<int> permissionBounds { 8, 78, 464, 30 };
        /** The section's height without the permission part. */
        const int baseHeight = 108;

        juce::Label& getTitleLabel() noexcept { return *titleLabel; }
        juce::Label& getExplanationLabel() noexcept { return *explanationLabel; }
        /** Null without a permission part. */
        LiravaAccordionButton* getPermission() noexcept { return permission.get(); }
        /** Its toggle state is the user's answer. */
        juce::Button& getCheckbox() noexcept { return *checkbox; }
        juce::Label& getAgreeLabel() noexcept { return *agreeLabel; }
        /** Null without a link. */
        OutsideLinkButton* getHyperlink() noexcept { return hyperlink.get(); }
        juce::Rectangle<int> getLinkIconBounds() const noexcept { return linkIconBounds; }
        bool isRequired() const noexcept { return required; }
        /** The document's version. */
        juce::Time getEffectiveDate() const noexcept { return effectiveDate; }

    private:
        std::unique_ptr<juce::Label> titleLabel;
        std::unique_ptr<juce::Label> explanationLabel;
        std::unique_ptr<LiravaAccordionButton> permission;
        std::unique_ptr<juce::Button> checkbox;
        std::unique_ptr<juce::Label> agreeLabel;
        std::unique_ptr<OutsideLinkButton> hyperlink;
        juce::Image linkIcon;
        juce::Rectangle<int> linkIconBounds;
        const bool required;
        const juce::Time effectiveDate;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AgreementSection)
    };

    /** Everything inside the window, in one scrolled column. */
    class ContentComponent : public juce::Component,
                             public juce::ComponentListener
    {
    public:
        ContentComponent (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
        ~ContentComponent() override;

        /** Called by the Start button. */
        std::function<void()> onStart;

        void paint (juce::Graphics&) override {}
        void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;

        /** Start is enabled exactly while every required box is ticked. */
        void updateStartButton();
        /** Ticking the select-all box ticks the three boxes (without their notifications). */
        void onSelectAllClicked();

        const juce::Rectangle<int> titleBounds { 0, 24, 480, 24 };
        const juce::Rectangle<int> eulaBounds { 0, 64, 480, 86 };
        const juce::Rectangle<int> usageBounds { 0, 158, 480, 138 };
        const juce::Rectangle<int> privacyBounds { 0, 304, 480, 86 };
        const juce::Rectangle<int> selectAllCheckboxBounds { 0, 406, 14, 14 };
        const juce::Rectangle<int> selectAllLabelBounds { 22, 406, 357, 14 };
        const juce::Rectangle<int> selectAllExplanationBounds { 0, 424, 480, 28 };
        const juce::Rectangle<int> noticeBounds { 0, 468, 480, 14 };
        const juce::Rectangle<int> startButtonBounds { 181, 490, 118, 28 };
        const int spacing = 8;

        juce::Label& getTitleLabel() noexcept { return *titleLabel; }
        AgreementSection& getEulaSection() noexcept { return *eulaSection; }
        AgreementSection& getUsageSection() noexcept { return *usageSection; }
        AgreementSection& getPrivacySection() noexcept { return *privacySection; }
        juce::Button& getSelectAllCheckbox() noexcept { return *selectAllCheckbox; }
        juce::Label& getSelectAllLabel() noexcept { return *selectAllLabel; }
        juce::Label& getSelectAllExplanation() noexcept { return *selectAllExplanation; }
        juce::Label& getNoticeLabel() noexcept { return *noticeLabel; }
        juce::Button& getStartButton() noexcept { return *startButton; }

    private:
        void layOutColumn();

        std::unique_ptr<juce::Label> titleLabel;
        std::unique_ptr<AgreementSection> eulaSection;
        std::unique_ptr<AgreementSection> usageSection;
        std::unique_ptr<AgreementSection> privacySection;
        std::unique_ptr<juce::Button> selectAllCheckbox;
        std::unique_ptr<juce::Label> selectAllLabel;
        std::unique_ptr<juce::Label> selectAllExplanation;
        std::unique_ptr<juce::Label> noticeLabel;
        std::unique_ptr<juce::Button> startButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ContentComponent)
    };

    ModalLegalConsentWindow (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~ModalLegalConsentWindow() override;

    juce::Rectangle<int> getModalContentBounds() const override { return { 134, 61, 512, 544 }; }
    juce::Component& getContentComponent() override { return *this; }
    bool isBackgroundDimmed() const override { return true; }
    bool isClosedByBackgroundClick() const override { return false; }
    double getAnimationDurationMs() const override { return 250.0; }

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    ContentComponent& getContent() noexcept { return *content; }
    juce::Viewport& getViewport() noexcept { return *viewport; }

    /** Stores the three answers with the documents' effective dates through the processor's
        consent delegate, each pair followed by an evaluation; the last one closes the window once
        both required documents are accepted. */
    void onStartClicked();

private:
    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<juce::Viewport> viewport;
    std::unique_ptr<ContentComponent> content;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalLegalConsentWindow)
};

} // namespace Zel::lrva
