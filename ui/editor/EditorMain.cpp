#include "ui/editor/EditorMain.h"

#include <algorithm>

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/analytics/AnalyticsMouseEventDelegate.h"
#include "ui/editor/BodyPane.h"
#include "ui/editor/FooterPane.h"
#include "ui/editor/HeaderPane.h"
#include "ui/modals/ModalBackgorund.h"
#include "ui/modals/ModalLegalConsentWindow.h"
#include "ui/modals/ModalPitchbendRangeMenu.h"
#include "ui/modals/ModalSettingsWindow.h"
#include "ui/modals/ModalSingerMenu.h"
#include "ui/modals/ModalSingingStyleMenu.h"

namespace Zel::lrva
{

std::unique_ptr<IModalContent> EditorMain::createModalContent (const ModalContentContext& context, ModalKind kind)
{
    auto& processor = context.processor;
    const auto& state = processor.getEditorState();

    switch (kind)
    {
        case ModalKind::singerMenu:         return std::make_unique<ModalSingerMenu> (processor, state);
        case ModalKind::singingStyleMenu:   return std::make_unique<ModalSingingStyleMenu> (processor, state);
        case ModalKind::pitchbendRangeMenu: return std::make_unique<ModalPitchbendRangeMenu> (processor, state);
        case ModalKind::legalConsent:       return std::make_unique<ModalLegalConsentWindow> (processor, state);
        case ModalKind::settings:
        default:                            return std::make_unique<ModalSettingsWindow> (processor, state);
    }
}

EditorMain::EditorMain (AudioPluginAudioProcessor& processor, juce::ValueTree state)
    : editorState (std::move (state))
{
    setOpaque (true); // paint() fills the whole canvas
    bodyPane = std::make_unique<BodyPane> (processor, editorState);
    addAndMakeVisible (*bodyPane);
    headerPane = std::make_unique<HeaderPane> (editorState);
    addAndMakeVisible (*headerPane);
    footerPane = std::make_unique<FooterPane> (editorState);
    addAndMakeVisible (*footerPane);

    modalContentContext = std::make_unique<ModalContentContext> (ModalContentContext { processor });

    modalBackground = std::make_unique<ModalBackgorund> (editorState);
    modalBackground->onContentDestroyed = [this] { modalWindowGone(); };
    addChildComponent (*modalBackground);

    editorState.addListener (this);

    // Flags left set open their windows now, in kind order: the later kind replaces the earlier one.
    for (const auto& entry : getModalKindFlags())
        if ((bool) editorState.getProperty (entry.flag, false))
            hostWindow (entry.kind);

    mouseEventDelegate = std::make_unique<Analytics::AnalyticsMouseEventDelegate> (&processor.getAnalyticsContext());
    addMouseListener (mouseEventDelegate.get(), true);

    setSize (width, height);
}

EditorMain::~EditorMain()
{
    removeMouseListener (mouseEventDelegate.get());

    // The layer still hears this and starts a fade-out that never ends; windows clear their flags as they go.
    editorState.setPropertyExcludingListener (this, Editor::IsShowModalBackground, false, nullptr);
    editorState.removeListener (this);

    // Windows that were still waiting will not be opened by this editor.
    for (const auto kind : std::exchange (waitingKinds, {}))
        editorState.setProperty (getOpeningFlag (kind), false, nullptr);

    modalBackground->onContentDestroyed = nullptr;
}

void EditorMain::paint (juce::Graphics& g)
{
    g.fillAll (findColour (0x10000000, true));
}

void EditorMain::resized()
{
    headerPane->setBounds (headerBounds);
    bodyPane->setBounds (bodyBounds);
    footerPane->setBounds (footerBounds);
    modalBackground->setBounds (0, 0, getWidth(), getHeight());
    modalBackground->setDimmedArea (dimmedBounds);
}

void EditorMain::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree != editorState)
        return;

    for (const auto& entry : getModalKindFlags())
        if (property == entry.flag)
        {
            if ((bool) tree.getProperty (property, false))
                open (entry.kind);
            return;
        }
}

bool EditorMain::consentHoldsLayer() const
{
    return shownKind == ModalKind::legalConsent
        && modalBackground->getContent() != nullptr
        && (bool) editorState.getProperty (Editor::IsShowLegalConsentSession, false);
}

void EditorMain::open (ModalKind kind)
{
    if (kind != ModalKind::legalConsent && consentHoldsLayer())
    {
        // Kept until the consent has been given; asked again, it moves to the back of the queue.
        waitingKinds.erase (std::remove (waitingKinds.begin(), waitingKinds.end(), kind), waitingKinds.end());
        waitingKinds.push_back (kind);
        return;
    }

    // Anything still waiting was asked for before this one, which takes the layer: their flags go back.
    for (const auto waiting : std::exchange (waitingKinds, {}))
        if (waiting != kind)
            editorState.setProperty (getOpeningFlag (waiting), false, nullptr);

    hostWindow (kind);
}

void EditorMain::hostWindow (ModalKind kind)
{
    shownKind = kind;
    modalBackground->setContent (createModalContent (*modalContentContext, kind));
}

void EditorMain::modalWindowGone()
{
    shownKind.reset();

    // The consent window went without the consent being given (its flag is cleared only then): back it comes.
    if ((bool) editorState.getProperty (Editor::IsShowLegalConsentSession, false))
    {
        hostWindow (ModalKind::legalConsent);
        return;
    }

    if (waitingKinds.empty())
        return;

    // The last one asked for opens; the earlier ones are dropped and their flags go back.
    auto waiting = std::exchange (waitingKinds, {});
    const auto last = waiting.back();
    waiting.pop_back();
    for (const auto kind : waiting)
        editorState.setProperty (getOpeningFlag (kind), false, nullptr);

    if ((bool) editorState.getProperty (getOpeningFlag (last), false))
        hostWindow (last);
}

} // namespace Zel::lrva
