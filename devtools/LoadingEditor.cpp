/*
 * Lets a developer scan voicebanks, pick a singer style from tiles, read its details and load it.
 * A pick travels from the list viewer into two juce::Value members, whose change callback looks
 * the style up, fills the info view and enables the load button. Finished scans reach the tiles
 * through one helper that moves the work to the message thread. The tool at the end owns the
 * editor and the window slot, and ties both to the loading service.
 */
#include "devtools/LoadingEditor.h"

#include "voicebank/LoadingService.h"
#include "voicebank/PictureLoader.h"
#include "ui/kit/LiravaLook.h"

namespace Zel::VoiceBank
{
namespace
{
/** The part of an area between two fractions of its width and two of its height, each edge truncated. */
juce::Rectangle<int> span (juce::Rectangle<int> area, float x0, float x1, float y0, float y1)
{
    // Each edge is truncated by itself and the size is their difference, so parts sharing a
    // fraction meet exactly. At height 95, 0.1 to 0.2 covers 9 to 19 and 0.2 to 0.3 covers 19 to
    // 28: no gap, though the heights are 10 and 9.
    const int w = area.getWidth(), h = area.getHeight();
    const int left = (int) (x0 * (float) w), right = (int) (x1 * (float) w);
    const int top = (int) (y0 * (float) h), bottom = (int) (y1 * (float) h);
    return { area.getX() + left, area.getY() + top, right - left, bottom - top };
}

/** Completions may run on the scan thread: the editor is only touched on the message thread. */
void refreshTiles (juce::Component::SafePointer<LoadingEditor> editor)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        if (editor != nullptr)
            editor->getListViewer().rebuildTiles();
        return;
    }

    // The editor may be deleted between posting and running, so the pointer is tested again inside
    // the posted call.
    juce::MessageManager::callAsync ([editor]
    {
        if (editor != nullptr)
            editor->getListViewer().rebuildTiles();
    });
}
} // namespace

//==============================================================================
LoadingEditor::SingerStyleInfoView::SingerStyleInfoView()
{
    // Added first, so the frame is painted behind the image and the labels.
    addAndMakeVisible (frame);
    addAndMakeVisible (image);
    // Whole words at the look's own width: a squeezed line would read differently from its neighbours.
    for (auto* label : { &nameLabel, &timbreLabel, &pitchLabel, &timingLabel, &vocoderLabel, &textLabel })
    {
        label->setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (label);
    }
    // The voicebank's description runs to several lines in a narrow column: the look's body text.
    textLabel.setJustificationType (juce::Justification::topLeft);
    textLabel.getProperties().set (Zel::lrva::LookProperty::category, "Text");
}

void LoadingEditor::SingerStyleInfoView::resized()
{
    frame.setBounds (getLocalBounds());
    const auto f = frame.getBounds();
    // Insets of 8 at the sides and 16 at top and bottom keep the contents off the frame: 200 by
    // 100 leaves 184 by 68. A view smaller than the insets gets an empty area, not a negative
    // size.
    const juce::Rectangle<int> inner (f.getX() + 8, f.getY() + 16, juce::jmax (0, f.getWidth() - 16), juce::jmax (0, f.getHeight() - 32));

    image.setBounds (span (inner, 0.1f, 0.4f, 0.1f, 0.9f));
    nameLabel.setBounds (span (inner, 0.5f, 0.9f, 0.1f, 0.2f));
    timbreLabel.setBounds (span (inner, 0.5f, 0.9f, 0.2f, 0.3f));
    pitchLabel.setBounds (span (inner, 0.5f, 0.9f, 0.3f, 0.4f));
    timingLabel.setBounds (span (inner, 0.5f, 0.9f, 0.4f, 0.5f));
    vocoderLabel.setBounds (span (inner, 0.5f, 0.9f, 0.5f, 0.6f));
    textLabel.setBounds (span (inner, 0.5f, 0.9f, 0.6f, 0.9f));
}

//==============================================================================
LoadingEditor::LoadingEditor (LoadingProcessor& p)
    : processor (p)
{
    scanButton = std::make_unique<juce::TextButton> ("Scan VoiceBank");
    loadButton = std::make_unique<juce::TextButton> ("Load Singer Style");
    listViewer = std::make_unique<VoiceBankListViewer> (processor);
    infoView = std::make_unique<SingerStyleInfoView>();
    pictureLoader = std::make_unique<PictureLoader> ("Loading Style Information Picture");

    for (auto* child : std::initializer_list<juce::Component*> { scanButton.get(), loadButton.get(), listViewer.get(), infoView.get() })
        addAndMakeVisible (child);

    scanButton->onClick = [safe = juce::Component::SafePointer<LoadingEditor> (this)]
    {
        if (safe != nullptr)
            onScanButtonClicked (safe);
    };
    // The safe pointer is tested before anything is reached through `this`. The key is read at the
    // click, so it names the choice of that moment.
    loadButton->onClick = [this, safe = juce::Component::SafePointer<LoadingEditor> (this)]
    {
        if (safe == nullptr)
            return;
        processor.loadSingerStyle ({ chosenVdefGuid.toString(), chosenSingerStyleGuid.toString() }, true,
                                   [safe] (bool, bool) {});
    };

    // A juce::Value calls its listeners later on the message thread, not inside the assignment,
    // and stays silent when the new value equals the old one.
    chosenVdefGuid.addListener (this);
    chosenSingerStyleGuid.addListener (this);
    listViewer->addListener (this);
    // Stays disabled until valueChanged() has found a chosen style in the processor.
    loadButton->setEnabled (false);
}

LoadingEditor::~LoadingEditor()
{
    listViewer->removeListener (this);
    chosenSingerStyleGuid.removeListener (this);
    chosenVdefGuid.removeListener (this);
}

void LoadingEditor::onScanButtonClicked (juce::Component::SafePointer<LoadingEditor> editor)
{
    if (editor == nullptr)
        return;

    (void) editor->processor.startScan ([editor] (bool cancelled, bool failed)
    {
        // A cancelled or failed scan leaves the present tiles alone.
        if (! cancelled && ! failed)
            refreshTiles (editor);
    });
}

void LoadingEditor::onDataStoreUpdate()
{
    refreshTiles (this);
}

void LoadingEditor::singerStyleChosen (const juce::String& vdefGuid, const juce::String& singerStyleGuid)
{
    // Both assignments are done before valueChanged() runs, so it sees a matching pair. If both
    // GUIDs changed it may run twice with the same key; if neither did, it does not run.
    chosenVdefGuid = vdefGuid;
    chosenSingerStyleGuid = singerStyleGuid;
}

void LoadingEditor::valueChanged (juce::Value&)
{
    // Both values are read whichever of them changed, because only the pair identifies a style.
    const SingerStyleKey key { chosenVdefGuid.toString(), chosenSingerStyleGuid.toString() };
    if (key.vdefGuid.isEmpty() || key.singerStyleGuid.isEmpty())
    {
        loadButton->setEnabled (false);
        return;
    }

    VoiceBankInfo info;
    SingerStyleInfo style;
    // The lookup can fail for a style that is no longer known; then loading is disabled and the
    // view is left as it was.
    if (! processor.findSingerStyle (key, info, style))
    {
        loadButton->setEnabled (false);
        return;
    }

    // Read after the store's lock is released, off the message thread unless already decoded.
    auto& view = *infoView;
    pictureLoader->cancel(); // only the latest choice's picture is shown
    pictureLoader->request (style.imageFile, [&view] (const juce::Image& picture)
    {
        // Image equality here means the same shared pixel data, so setting an identical picture
        // again, with its repaint, is skipped.
        if (! (picture == view.image.getImage()))
            view.image.setImage (picture);
    });
    // Tested after the request: a picture that was already decoded has been delivered by now and
    // must not be blanked.
    if (pictureLoader->isLoading())
        view.image.setImage ({}); // no earlier style's picture beside this one's texts

    // A model file "a.bin" with group 2 reads "a.bin - 2". The vocoder line below shows the file
    // name alone.
    const auto groupText = [] (const juce::File& model, int group) { return model.getFileName() + " - " + juce::String (group); };
    view.nameLabel.setText ("Name: " + style.name, juce::dontSendNotification);
    view.timbreLabel.setText ("Timbre: " + groupText (info.timbreModelFile, style.timbreGroup), juce::dontSendNotification);
    view.pitchLabel.setText ("Pitch: " + groupText (info.pitchModelFile, style.pitchGroup), juce::dontSendNotification);
    view.timingLabel.setText ("Timing: " + groupText (info.timingModelFile, style.timingGroup), juce::dontSendNotification);
    view.vocoderLabel.setText ("Vocoder: " + info.vocoderModelFile.getFileName(), juce::dontSendNotification);
    view.textLabel.setText (info.text, juce::dontSendNotification);

    loadButton->setEnabled (true);
}

void LoadingEditor::resized()
{
    const auto area = getLocalBounds();
    // Two columns, each 0.40 of the width with 0.10 between them. List and info view share the
    // same vertical range, so they line up.
    scanButton->setBounds (span (area, 0.05f, 0.45f, 0.05f, 0.10f));
    listViewer->setBounds (span (area, 0.05f, 0.45f, 0.12f, 0.83f));
    infoView->setBounds (span (area, 0.55f, 0.95f, 0.12f, 0.83f));
    loadButton->setBounds (span (area, 0.55f, 0.95f, 0.85f, 0.90f));
}

//==============================================================================
LoadingWindow::LoadingWindow (const juce::String& title, juce::Colour background, int buttonsToShow, LoadingService* s)
    : juce::DocumentWindow (title, background, buttonsToShow, true), service (s)
{
}

LoadingWindow::~LoadingWindow()
{
    // The editor belongs to the service's tool and outlives the window.
    clearContentComponent();
}

//==============================================================================
LoadingTool::LoadingTool (LoadingService& s)
    : service (s), loadingEditor (std::make_unique<LoadingEditor> (s.getProcessor()))
{
    // The handler holds only a safe pointer, and refreshTiles() copes with whichever thread calls
    // it.
    service.setScanPublishedHandler ([editor = juce::Component::SafePointer<LoadingEditor> (loadingEditor.get())]
    {
        refreshTiles (editor);
    });
}

LoadingTool::~LoadingTool()
{
    // The handler goes first, so the service keeps no callback for an editor about to be deleted.
    // The window goes before the editor because its destructor still detaches that editor.
    service.setScanPublishedHandler ({});
    loadingWindow.reset();
    loadingEditor.reset();
}

void LoadingTool::setWindow (std::unique_ptr<LoadingWindow> window)
{
    // Replacing the window leaves the editor alive, and a null pointer simply empties the slot.
    loadingWindow = std::move (window);
}
} // namespace Zel::VoiceBank
