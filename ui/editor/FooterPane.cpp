/*
 * Mirrors three editor-state properties in a status line. The constructor ties a cached value to
 * each property and applies them once; later changes arrive through the tree listener, which
 * refreshes the matching cached value and applies all three again.
 */
#include "ui/editor/FooterPane.h"

#include "plugin/EditorState.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LiravaStatusMessage.h"

namespace Zel::lrva
{

FooterPane::FooterPane (const juce::ValueTree& state)
    : editorState (state)
{
    statusMessage = std::make_unique<LiravaStatusMessage>();
    addAndMakeVisible (*statusMessage);

    footerMessage.referTo (editorState, Editor::FooterMessage, nullptr, juce::String());
    footerProgressType.referTo (editorState, Editor::FooterProgressType, nullptr, 0);
    showFooterProgress.referTo (editorState, Editor::IsShowFooterProgress, nullptr, false);

    editorState.addListener (this);
    // Properties set before this pane existed send no change, so they are applied here; the status
    // message must already have been created.
    apply();
}

FooterPane::~FooterPane()
{
    editorState.removeListener (this);
}

void FooterPane::paint (juce::Graphics& g)
{
    g.fillAll (findColour (LiravaLook::footerBackgroundColourId, true));
}

void FooterPane::resized()
{
    // A 780 x 48 pane leaves the message 748 x 16 at (16, 16).
    statusMessage->setBounds (getStatusMessageBounds (getLocalBounds()));
}

void FooterPane::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // A tree listener also hears changes in child trees, where a property of the same name would
    // mean something else.
    if (tree != editorState)
        return;

    // Each cached value listens to the tree too, but the order in which listeners hear a change is
    // not ours to rely on: refresh the one that changed before applying.
    if (property == Editor::FooterMessage)
        footerMessage.forceUpdateOfCachedValue();
    else if (property == Editor::FooterProgressType)
        footerProgressType.forceUpdateOfCachedValue();
    else if (property == Editor::IsShowFooterProgress)
        showFooterProgress.forceUpdateOfCachedValue();
    else
        return;

    apply();
}

void FooterPane::apply()
{
    statusMessage->setMessage (footerMessage.get());
    statusMessage->setProgressType (footerProgressType.get());
    statusMessage->setProgressVisible (showFooterProgress.get());
}

} // namespace Zel::lrva
