#pragma once
#include <juce_audio_processors/juce_audio_processors.h>
#include <memory>
#include <optional>

#include "devtools/TimecodeDisplay.h"
#include "ui/kit/HeldImages.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/TypefaceProvider.h"

class AudioPluginAudioProcessor;

namespace Zel::lrva
{
class EditorMain;
class PollWhileShowing;
class ViewFrameScalingDelegate;
} // namespace Zel::lrva

/**
    The plug-in window. The interface is laid out on a fixed 780 x 664 canvas (the main component)
    and scaled as a whole: the editor sizes itself from the editor state's scale ratio, and fits the
    canvas into whatever size the host gives it. In the standalone application it installs the
    menu bar. Closing it writes "editor.dat" (when it was shown) and logs "close_window".
*/
class AudioPluginAudioProcessorEditor : public juce::AudioProcessorEditor,
                                        private juce::Value::Listener,
                                        private juce::ValueTree::Listener
{
public:
    explicit AudioPluginAudioProcessorEditor (AudioPluginAudioProcessor& processor);
    ~AudioPluginAudioProcessorEditor() override;

    static constexpr int designWidth = 780;
    static constexpr int designHeight = 664;
    static constexpr int minimumWidth = 546;   // design size x 0.7, truncated
    static constexpr int minimumHeight = 464;
    static constexpr int maximumWidth = 936;   // design size x 1.2, truncated
    static constexpr int maximumHeight = 796;

    /** The editor size for a scale ratio: the design size times the ratio, both in single precision, truncated. */
    static juce::Point<int> getEditorSizeForScale (double ratio);

    /** Where the design canvas goes in an editor of the given size. */
    struct ContentPlacement
    {
        float scale = 1.0f;       ///< uniform, the smaller of the width and height ratios
        int x = 0, y = 0;         ///< canvas origin in design pixels, so that the scaled canvas is centred
        double writtenRatio = 1.0; ///< what goes back into the editor state: the width ratio
    };
    static ContentPlacement getContentPlacement (int editorWidth, int editorHeight);

    /** The "close_window" parameters before the session parameters: the display under the editor's
        screen bounds ("0", "0", "0", "0.00" when none is known) and the editor's own size and scale. */
    static juce::StringPairArray makeCloseWindowParameters (const juce::Component& editor);

    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    AudioPluginAudioProcessor& getProcessor() noexcept { return pluginProcessor; }
    Zel::lrva::ViewFrameScalingDelegate& getViewFrameScalingDelegate() noexcept { return *viewFrameScalingDelegate; }
    Zel::lrva::EditorMain* getMainContent() noexcept { return mainContent.get(); }
    Zel::Utility::TimecodeDisplay& getTimecodeDisplay() noexcept { return *timecodeDisplay; }
    bool hasBeenShown() const noexcept { return shown; }

    class StandaloneWrapperMenuBarModel;
    /** The standalone window's menu bar, null in a host. */
    juce::MenuBarModel* getMenuBarModel() const noexcept;

private:
    void valueChanged (juce::Value& value) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    /** The editor's tick while it is shown (PollWhileShowing): when it starts and when something
        it shows may have changed; no timer of its own wakes the process. */
    void timerCallback();

    void applyScale();
    void noteIfShowing();
    juce::DocumentWindow* findStandaloneWindow() const;
    void logCloseWindow();
    void closeOwnMenusAndModalComponents();

    // First in, last out: the embedded fonts stay decoded while any editor is open, and every
    // font this editor made is gone before the last editor lets them go.
    Zel::lrva::TypefaceProvider::Use typefaceUse;
    juce::Value scaleValue;
    AudioPluginAudioProcessor& pluginProcessor;
    juce::ValueTree editorState;
    // The widgets' pictures stay decoded while the editor is open.
    Zel::lrva::HeldImages::Lease imageLease;
    // Everything below is destroyed before the look it is drawn with; the timecode (a child of the
    // main content) and the menu bar's model before the main content.
    std::unique_ptr<Zel::lrva::LiravaLook> lookAndFeel;
    std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
    std::unique_ptr<Zel::lrva::EditorMain> mainContent;
    std::unique_ptr<Zel::lrva::ViewFrameScalingDelegate> viewFrameScalingDelegate;
    bool shown = false;
    std::unique_ptr<Zel::Utility::TimecodeDisplay> timecodeDisplay;
    /** The position the timecode shows; an unchanged position is not formatted again. */
    std::optional<juce::AudioPlayHead::PositionInfo> shownPosition;
    std::unique_ptr<Zel::lrva::PollWhileShowing> frameTick;
    std::unique_ptr<StandaloneWrapperMenuBarModel> menuBarModel;
    /** The window the menu bar went into, so that it is taken out again even if the editor has moved. */
    juce::Component::SafePointer<juce::DocumentWindow> menuBarWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioPluginAudioProcessorEditor)
};
