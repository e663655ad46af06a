#pragma once
#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

#include "ui/modals/IModalContent.h"
#include "ui/kit/animation/Animator.h"
#include "ui/kit/animation/VBlankAnimatorUpdater.h"

namespace Zel::lrva
{

/**
    The modal layer: lies over the whole editor, hosts at most one modal window, fades itself (and
    with it the window) in and out, darkens the body area behind windows that ask for it, and takes
    every click outside the window. Setting Editor::IsShowModalBackground to false closes the window:
    it fades out and is destroyed at the end of the fade.
*/
class ModalBackgorund : public juce::Button,
                        public juce::ValueTree::Listener
{
public:
    /** Starts hidden, listening to the editor state. */
    explicit ModalBackgorund (const juce::ValueTree& editorState);
    ~ModalBackgorund() override;

    /** Hosts a window in place of the current one (destroyed at once, without a fade) and fades in.
        An empty pointer only destroys the current window. */
    void setContent (std::unique_ptr<IModalContent> newContent);

    /** Starts a fade-in (true) or a fade-out (false) over durationMs. */
    void triggerStartAnimationWithVisibilityChange (bool shouldBeVisible, double durationMs);

    /** The area that is darkened, in the layer's coordinates. */
    void setDimmedArea (juce::Rectangle<int> area);
    juce::Rectangle<int> getDimmedArea() const noexcept { return dimmedArea; }

    /** The click handler: closes the window when it may be closed by a click beside it. */
    void onBackgroundClicked();

    IModalContent* getContent() const noexcept { return content.get(); }
    /** The duration of the current fade, 0 before the first. */
    double getFadeDurationMs() const noexcept;
    bool isFadingIn() const noexcept;

    /** Moves the fades on to a time in milliseconds (the window's vertical blank does this on screen). */
    void updateAnimations (double timestampMs);

    /** Called when a fade-out has ended and destroyed the window (not when a window is replaced,
        nor when the layer itself goes). */
    std::function<void()> onContentDestroyed;

    void paint (juce::Graphics& g) override;
    void paintButton (juce::Graphics&, bool, bool) override {}
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;

    /** One fade: the direction, read by the callbacks each time they run, and its animator. */
    struct AnimatorContext
    {
        AnimatorContext (ModalBackgorund& owner, double durationMs);

        bool forward = false;
        juce::Animator animator;
        ModalBackgorund& owner;

        JUCE_DECLARE_NON_COPYABLE (AnimatorContext)
    };

private:
    juce::ValueTree editorState;
    std::unique_ptr<IModalContent> content;
    bool closeOnBackgroundClick = true;
    juce::Rectangle<int> dimmedArea;
    std::unique_ptr<AnimatorContext> animatorContext;
    std::unique_ptr<juce::VBlankAnimatorUpdater> animatorUpdater;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalBackgorund)
};

} // namespace Zel::lrva
