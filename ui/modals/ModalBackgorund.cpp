/*
 * Shows one modal window at a time on a layer whose alpha is faded in and out. setContent hosts
 * the window and starts the fade-in, which also sets IsShowModalBackground to true. Setting that
 * property to false, by a click beside the window or from elsewhere, comes back through
 * valueTreePropertyChanged and starts the fade-out, and the end of that fade destroys the window.
 * Each fade has its own AnimatorContext, so starting one replaces the one before it.
 */
#include "ui/modals/ModalBackgorund.h"

#include "plugin/EditorState.h"
#include "ui/kit/WidgetAnimation.h"
#include "ui/kit/animation/ValueAnimatorBuilder.h"

namespace Zel::lrva
{

namespace
{
// Two fills of black, 50 % then 25 %: together they leave 37.5 % of what lies beneath.
const juce::Colour firstVeil { 0x80000000 };
const juce::Colour secondVeil { 0x40000000 };
} // namespace

// The animator is built before owner is set, because members are initialised in declaration order.
// The callbacks reach owner through this and first run after start(), when it is in place. An
// eased value of 0.25 gives alpha 0.25 on a fade-in and 0.75 on a fade-out.
ModalBackgorund::AnimatorContext::AnimatorContext (ModalBackgorund& o, double durationMs)
    : animator (juce::ValueAnimatorBuilder()
                    .withOnStartCallback ([this]
                                          {
                                              owner.setVisible (true);
                                              owner.setAlpha (forward ? 0.0f : 1.0f);
                                          })
                    .withDurationMs (durationMs)
                    .withEasing (getStandardEasing())
                    .withValueChangedCallback ([this] (float v) { owner.setAlpha (forward ? v : 1.0f - v); })
                    .withOnCompleteCallback ([this] { owner.setVisible (forward); })
                    .build()),
      owner (o)
{
}

//==============================================================================
ModalBackgorund::ModalBackgorund (const juce::ValueTree& state)
    : juce::Button ("ModalBackground"),
      editorState (state),
      animatorUpdater (std::make_unique<juce::VBlankAnimatorUpdater> (this))
{
    onClick = [this] { onBackgroundClicked(); };
    // A click target, not a control: it never takes the keyboard focus from the panes.
    setWantsKeyboardFocus (false);
    editorState.addListener (this);
}

ModalBackgorund::~ModalBackgorund()
{
    editorState.removeListener (this);
}

void ModalBackgorund::setContent (std::unique_ptr<IModalContent> newContent)
{
    // The old window goes at once; its destructor clears its opening flag.
    std::swap (content, newContent);
    newContent.reset();

    if (content == nullptr)
        return;

    closeOnBackgroundClick = content->isClosedByBackgroundClick();
    auto& component = content->getContentComponent();
    component.setBounds (content->getModalContentBounds());
    addAndMakeVisible (component);
    repaint();
    triggerStartAnimationWithVisibilityChange (true, content->getAnimationDurationMs());
}

void ModalBackgorund::triggerStartAnimationWithVisibilityChange (bool shouldBeVisible, double durationMs)
{
    if (shouldBeVisible)
        setVisible (true);

    // A fade still running stops where it is; its completion handler never runs.
    animatorContext.reset();
    animatorContext = std::make_unique<AnimatorContext> (*this, durationMs);
    // The callbacks read forward when they run, so it has to be set before the first update.
    animatorContext->forward = shouldBeVisible;
    animatorContext->animator.start();

    const auto fade = animatorContext->animator;
    const juce::Component::SafePointer<ModalBackgorund> layer (this);

    if (shouldBeVisible)
    {
        // The completion handlers hold only weak handles: the layer may be gone by then, and the
        // animator is not kept alive by its own registration.
        animatorUpdater->addAnimator (fade, [layer, weak = fade.makeWeak()]
        {
            if (layer != nullptr)
            {
                layer->setVisible (true);
                if (auto animator = weak.lock())
                    layer->animatorUpdater->removeAnimator (*animator);
            }
        });

        // Sets the flag that a later false has to change: a value tree reports a property only
        // when its value changes.
        editorState.setProperty (Editor::IsShowModalBackground, true, nullptr);
    }
    else
    {
        animatorUpdater->addAnimator (fade, [layer, weak = fade.makeWeak()]
        {
            if (layer == nullptr)
                return;

            layer->setVisible (false);
            if (auto animator = weak.lock())
                layer->animatorUpdater->removeAnimator (*animator);
            // Read before the reset, so that onContentDestroyed runs only if a window was there.
            // The layer is checked again because destroying the window runs its code.
            const auto hadContent = layer->content != nullptr;
            layer->content.reset();

            if (hadContent && layer != nullptr && layer->onContentDestroyed)
                layer->onContentDestroyed();
        });
    }
}

void ModalBackgorund::setDimmedArea (juce::Rectangle<int> area)
{
    dimmedArea = area;
    repaint();
}

double ModalBackgorund::getFadeDurationMs() const noexcept
{
    return animatorContext != nullptr ? animatorContext->animator.getDurationMs() : 0.0;
}

bool ModalBackgorund::isFadingIn() const noexcept
{
    // Still true after the fade-in has ended, since the context stays until the next fade replaces
    // it.
    return animatorContext != nullptr && animatorContext->forward;
}

void ModalBackgorund::updateAnimations (double timestampMs)
{
    animatorUpdater->update (timestampMs);
}

void ModalBackgorund::onBackgroundClicked()
{
    if (closeOnBackgroundClick)
        editorState.setProperty (Editor::IsShowModalBackground, false, nullptr);
}

void ModalBackgorund::paint (juce::Graphics& g)
{
    if (content == nullptr || ! content->isBackgroundDimmed())
        return;

    g.setColour (firstVeil);
    g.fillRect (dimmedArea);
    g.setColour (secondVeil);
    g.fillRect (dimmedArea);
}

void ModalBackgorund::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != editorState || property != Editor::IsShowModalBackground)
        return;

    // The true set by a fade-in ends here. Without an earlier fade there is no duration to take
    // over, and nothing starts.
    if ((bool) tree.getProperty (property, false) || animatorContext == nullptr)
        return;

    triggerStartAnimationWithVisibilityChange (false, animatorContext->animator.getDurationMs());
}

} // namespace Zel::lrva
