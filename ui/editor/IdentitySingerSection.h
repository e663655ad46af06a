#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "ui/kit/LiravaDropDownButton.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"
#include "ui/kit/LookColours.h"

class AudioPluginAudioProcessor;

namespace Zel::VoiceBank
{
class PictureLoader;
}

namespace Zel::lrva
{
/**
    Who sings: the picture of the chosen singer (or of its chosen style) in a frame, and the two
    drop-downs that show the singer's and the style's names and ask for their menus.

    It follows the processor's two selection values. A picture brought by a change of singer fades
    in over 250 ms; one brought by a change of style alone shows at once. Pictures are read off the
    message thread and never under the voicebank store's lock; a missing or damaged picture leaves
    the frame empty.
*/
class IdentitySingerSection : public juce::Component,
                              private juce::ValueTree::Listener,
                              private juce::Value::Listener
{
public:
    /** Colours are read from the look once it is known. */
    void lookAndFeelChanged() override { applyLookColours (*this); }
    void parentHierarchyChanged() override { applyLookColours (*this); }

    IdentitySingerSection (AudioPluginAudioProcessor& processor, const juce::ValueTree& editorState);
    ~IdentitySingerSection() override;

    /** Refreshes both names and the picture from the current selection; a changed picture fades
        in when animate is true and shows at once otherwise. */
    void updateView (bool animate);

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label& getSingerLabel() noexcept { return *singerLabel; }
    juce::Label& getSingingStyleLabel() noexcept { return *singingStyleLabel; }
    LiravaDropDownButton& getSingerDropDown() noexcept { return *singerDropDown; }
    LiravaDropDownButton& getSingingStyleDropDown() noexcept { return *singingStyleDropDown; }
    const juce::Image& getCurrentImage() const noexcept { return currentImage; }
    const juce::String& getCurrentImagePath() const noexcept { return currentImagePath; }
    double getImageFadeProgress() const { return (double) imageFadeProgress.getValue(); }
    /** True while the picture of the current path is still being read. */
    bool isLoadingPicture() const noexcept;
    juce::AnimatorUpdater& getAnimatorUpdater() noexcept { return animatorUpdater; }

    /** The picture fade: imageFadeProgress from 0 to 1 along the standard easing. */
    class AnimatorContext : public AnimatorContextBase
    {
    public:
        explicit AnimatorContext (IdentitySingerSection& owner);

    private:
        void storeFactor (float factor) override;
        void factorChanged() override {} // the value's own notification repaints

        IdentitySingerSection& owner;
    };

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override {}
    void valueChanged (juce::Value& value) override;

    void showPicture (const juce::Image& image, bool animate);
    void raiseFlag (const juce::Identifier& flag);

    AudioPluginAudioProcessor& processor;
    juce::ValueTree editorState;
    std::unique_ptr<juce::Label> singerLabel;
    std::unique_ptr<LiravaDropDownButton> singerDropDown;
    std::unique_ptr<juce::Label> singingStyleLabel;
    std::unique_ptr<LiravaDropDownButton> singingStyleDropDown;
    juce::Image currentImage;
    juce::String currentImagePath;
    juce::Value selectedVoicebankGuid;
    juce::Value selectedSingerStyleGuid;
    juce::Value imageFadeProgress;
    std::unique_ptr<AnimatorContext> animatorContext;
    juce::VBlankAnimatorUpdater animatorUpdater { this };
    // Last, so it goes first: its thread has stopped before anything it could answer to goes.
    std::unique_ptr<VoiceBank::PictureLoader> pictureLoader;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (IdentitySingerSection)
};

} // namespace Zel::lrva
