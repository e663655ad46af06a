#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "voicebank/LoadingProcessor.h"
#include "devtools/VoiceBankListViewer.h"

namespace Zel::VoiceBank
{
class LoadingService;

/** A plain tool panel: scan the voicebank folder, browse the singer styles, see the chosen one's
    models and load it with the progress window. The loading service's editor lives as long as the
    service; the loading window only shows it. */
class LoadingEditor : public juce::Component,
                      public juce::ValueTree::Listener,
                      public juce::Value::Listener,
                      public VoiceBankListViewer::Listener
{
public:
    /** The chosen style's image and texts. */
    class SingerStyleInfoView : public juce::Component
    {
    public:
        SingerStyleInfoView();
        void resized() override;

        juce::GroupComponent frame { {}, "Singer Style Information" };
        juce::ImageComponent image;
        juce::Label nameLabel, timbreLabel, pitchLabel, timingLabel, vocoderLabel, textLabel;
    };

    explicit LoadingEditor (LoadingProcessor& processor);
    ~LoadingEditor() override;

    void resized() override;

    void singerStyleChosen (const juce::String& vdefGuid, const juce::String& singerStyleGuid) override;
    void valueChanged (juce::Value& value) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}

    /** Starts a scan; when it publishes its catalogue the tiles follow. */
    static void onScanButtonClicked (juce::Component::SafePointer<LoadingEditor> editor);
    /** Rebuilds the tiles now on the message thread, else posts the rebuild there. */
    void onDataStoreUpdate();

    juce::TextButton& getScanButton() noexcept { return *scanButton; }
    juce::TextButton& getLoadButton() noexcept { return *loadButton; }
    VoiceBankListViewer& getListViewer() noexcept { return *listViewer; }
    SingerStyleInfoView& getInfoView() noexcept { return *infoView; }
    juce::Value& getChosenVdefGuid() noexcept { return chosenVdefGuid; }
    juce::Value& getChosenSingerStyleGuid() noexcept { return chosenSingerStyleGuid; }

private:
    LoadingProcessor& processor;
    std::unique_ptr<juce::TextButton> scanButton;
    std::unique_ptr<juce::TextButton> loadButton;
    std::unique_ptr<VoiceBankListViewer> listViewer;
    std::unique_ptr<SingerStyleInfoView> infoView;
    std::unique_ptr<PictureLoader> pictureLoader; // after the view: gone first, so no answer finds it gone
    juce::Value chosenVdefGuid;
    juce::Value chosenSingerStyleGuid;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadingEditor)
};

/** The "Voice Bank Loading" window around the service's editor; closing it only hides it. */
class LoadingWindow : public juce::DocumentWindow
{
public:
    LoadingWindow (const juce::String& title, juce::Colour background, int buttonsToShow, LoadingService* service);
    ~LoadingWindow() override;

    void closeButtonPressed() override { setVisible (false); }

    LoadingService* service = nullptr;
};

/** The user-interface side of one loading service: its editor, made with the service and kept
    for its life, and the slot of its loading window (at most one). The tiles follow every scan
    the service starts. Message thread only. */
class LoadingTool
{
public:
    explicit LoadingTool (LoadingService& service);
    ~LoadingTool();

    LoadingService& getService() noexcept { return service; }
    LoadingEditor& getEditor() noexcept { return *loadingEditor; }
    LoadingWindow* getWindow() const noexcept { return loadingWindow.get(); }
    /** Stores the window, deleting the one stored before. */
    void setWindow (std::unique_ptr<LoadingWindow> window);

private:
    LoadingService& service;
    std::unique_ptr<LoadingEditor> loadingEditor;
    std::unique_ptr<LoadingWindow> loadingWindow;

    JUCE_DECLARE_NON_COPYABLE (LoadingTool)
};
} // namespace Zel::VoiceBank
