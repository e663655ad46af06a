/*
 * Shows the chosen singer and style by looking both guids up in the voicebank store and putting
 * the names on two drop-downs and the picture in a frame. A change of either guid reaches
 * valueChanged, which calls updateView; that asks the picture loader for a file only when the path
 * differs, and the loader's answer arrives in showPicture. The fade runs through
 * imageFadeProgress, whose own change notification repaints the section. Clicks on the drop-downs
 * only raise flags in the editor state.
 */
#include "ui/editor/IdentitySingerSection.h"

#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "ui/kit/LiravaLook.h"
#include "ui/kit/LookColours.h"
#include "voicebank/LoadingService.h"
#include "voicebank/PictureLoader.h"

#include <mutex>

namespace Zel::lrva
{

namespace
{
// The frame sits 8 inside the panel at the left, top and right (8 + 200 + 8 = 216). The singer row
// lies inside the panel, while the style row starts at y 300, below the panel's end at 292. Each
// label shares its drop-down's centre line: 262 + 8 and 256 + 14 are both 270.
const juce::Rectangle<int> panelBounds { 0, 0, 216, 292 };
const juce::Rectangle<int> frameBounds { 8, 8, 200, 240 };
const juce::Rectangle<int> singerLabelBounds { 12, 262, 41, 16 };
const juce::Rectangle<int> singerDropDownBounds { 57, 256, 147, 28 };
const juce::Rectangle<int> singingStyleLabelBounds { 10, 306, 82, 16 };
const juce::Rectangle<int> singingStyleDropDownBounds { 96, 300, 111, 28 };
constexpr float panelCornerSize = 20.0f;
constexpr float frameCornerSize = 16.0f;
constexpr double labelPointHeight = 14.0;
constexpr double fadeDurationMs = 250.0;

/** What the section shows of the catalogue, copied out while the store is locked. */
struct Selection
{
    bool hasSinger = false;
    juce::String singerName;
    juce::File singerImage;
    bool hasStyle = false;
    juce::String styleName;
    juce::File styleImage;
};

// Returns copies rather than references into the scan results, so the caller can use them after
// the lock is released. With no loading service, no scan results or no matching guid, the
// selection comes back with both flags false.
Selection lookUp (AudioPluginAudioProcessor& processor, const juce::String& voicebankGuid, const juce::String& styleGuid)
{
    Selection found;
    const auto service = processor.getLoadingService();
    if (service == nullptr)
        return found;

    auto& store = service->getProcessor();
    const std::lock_guard<std::mutex> lock (store.storeMutex);
    if (store.scanResults == nullptr)
        return found;

    // The last match wins, for the singer and for the style among the singer's records.
    for (const auto& info : store.scanResults->voiceBanks)
    {
        if (info.guid != voicebankGuid)
            continue;

        // Later matches overwrite field by field, not as a whole: if two records share the guid
        // and only the first holds the chosen style, the name and image come from the second and
        // the style from the first.
        found.hasSinger = true;
        found.singerName = info.name;
        found.singerImage = info.imageFile;

        for (const auto& style : info.singerStyles)
            if (style.guid == styleGuid)
            {
                found.hasStyle = true;
                found.styleName = style.name;
                found.styleImage = style.imageFile;
            }
    }
    return found;
}

// The text colour is bound to a look colour id instead of being read from the look here, as the
// label is made before the section has a parent.
std::unique_ptr<juce::Label> makeLabel (const juce::String& text, const juce::LookAndFeel& look)
{
    auto label = std::make_unique<juce::Label> (juce::String(), juce::String());
    label->setText (text, juce::dontSendNotification);
    label->setJustificationType (juce::Justification::left);
    label->getProperties().set (LookProperty::fixedFontPointHeight, labelPointHeight);
    juce::ignoreUnused (look);
    bindLookColour (*label, juce::Label::textColourId, LiravaLook::captionTextColourId);
    return label;
}
} // namespace

IdentitySingerSection::AnimatorContext::AnimatorContext (IdentitySingerSection& section)
    : AnimatorContextBase (fadeDurationMs, getStandardEasing(), false),
      owner (section)
{
    forward = true; // the fade only ever runs in
}

void IdentitySingerSection::AnimatorContext::storeFactor (float factor)
{
    // Writing the value is what drives the repaint: its listener call ends in the last branch of
    // valueChanged.
    owner.imageFadeProgress = (double) factor;
}

//==============================================================================
IdentitySingerSection::IdentitySingerSection (AudioPluginAudioProcessor& p, const juce::ValueTree& state)
    : processor (p),
      editorState (state),
      selectedVoicebankGuid (p.getSelectedVoicebankGuid()),
      selectedSingerStyleGuid (p.getSelectedSingerStyleGuid()),
      imageFadeProgress (juce::var (1.0))
{
    // The animator context and the loader must exist before the constructor's closing updateView
    // call, which uses both.
    animatorContext = std::make_unique<AnimatorContext> (*this);
    pictureLoader = std::make_unique<VoiceBank::PictureLoader> ("Loading Singer Picture");

    const auto& look = getLookAndFeel();
    // The click handlers hold a SafePointer, so a click that arrives once the section is gone does
    // nothing.
    const auto makeDropDown = [safeThis = SafePointer<IdentitySingerSection> (this)] (const juce::Identifier& flag)
    {
        auto dropDown = std::make_unique<LiravaDropDownButton>();
        dropDown->setMouseCursor (juce::MouseCursor::PointingHandCursor);
        dropDown->onClick = [safeThis, flag]
        {
            if (safeThis != nullptr)
                safeThis->raiseFlag (flag);
        };
        return dropDown;
    };

    singerLabel = makeLabel ("Singer", look);
    addAndMakeVisible (*singerLabel);
    singerDropDown = makeDropDown (Editor::IsShowSingerMenu);
    addAndMakeVisible (*singerDropDown);
    singingStyleLabel = makeLabel ("Singing Style", look);
    addAndMakeVisible (*singingStyleLabel);
    singingStyleDropDown = makeDropDown (Editor::IsShowSingingStyleMenu);
    addAndMakeVisible (*singingStyleDropDown);

    selectedVoicebankGuid.addListener (this);
    selectedSingerStyleGuid.addListener (this);
    imageFadeProgress.addListener (this);
    editorState.addListener (this);

    // Comes last because it writes to both drop-downs; a picture found for the initial selection
    // appears without a fade.
    updateView (false);
}

IdentitySingerSection::~IdentitySingerSection()
{
    selectedVoicebankGuid.removeListener (this);
    selectedSingerStyleGuid.removeListener (this);
    imageFadeProgress.removeListener (this);
    editorState.removeListener (this);
}

bool IdentitySingerSection::isLoadingPicture() const noexcept
{
    return pictureLoader->isLoading();
}

void IdentitySingerSection::raiseFlag (const juce::Identifier& flag)
{
    // Setting a flag that is already true notifies nobody: a second click waits for the menu to go.
    editorState.setProperty (flag, true, nullptr);
}

void IdentitySingerSection::updateView (bool animate)
{
    // The lock is held only inside lookUp, so no widget is touched and no picture requested while
    // the store is blocked.
    const auto found = lookUp (processor, selectedVoicebankGuid.toString(), selectedSingerStyleGuid.toString());

    singerDropDown->setButtonText (found.hasSinger ? found.singerName : juce::String());
    singingStyleDropDown->setButtonText (found.hasStyle ? found.styleName : juce::String());

    // A matching style's file replaces the singer's. With neither found, the file stays empty and
    // so does its path, which equals the initial currentImagePath, so an empty first selection
    // requests nothing.
    juce::File picture;
    if (found.hasSinger)
        picture = found.singerImage;
    if (found.hasStyle)
        picture = found.styleImage;

    const auto path = picture.getFullPathName();
    if (path != currentImagePath)
    {
        // The path is taken at once, so a failing file is not tried again until the choice moves on.
        currentImagePath = path;
        pictureLoader->cancel(); // only the latest choice's picture is shown
        // The callback keeps the animate value of the update that asked for the picture. Until it
        // runs, currentImage still holds the previous picture.
        pictureLoader->request (picture, [this, animate] (const juce::Image& image) { showPicture (image, animate); });
        return;
    }

    // A fade under way is left to finish: a menu choice writes the singer, then the style, and
    // the second look-up finds the path the first one is fading in.
    if (! animatorUpdater.isRegistered (animatorContext->animator))
        imageFadeProgress = 1.0;
}

// Receives the loader's answer and puts the image in place, either starting a fade from 0 or
// ending any running fade at 1.
void IdentitySingerSection::showPicture (const juce::Image& image, bool animate)
{
    currentImage = image;

    if (animate)
    {
        // Transparent from the next paint on, before the run's first update sets it again.
        imageFadeProgress = 0.0;
        registerForOneRun (*this, animatorUpdater, animatorContext->animator);
        animatorContext->startRun (true);
        return;
    }

    // Shown at once, also over a fade still running for the picture before.
    animatorUpdater.removeAnimator (animatorContext->animator);
    // Set after the animator is removed, since a run still registered would overwrite it on its
    // next update.
    imageFadeProgress = 1.0;
    // Needed because a progress already at 1.0 does not change, so it notifies nobody and the new
    // image would not be painted.
    repaint();
}

void IdentitySingerSection::valueChanged (juce::Value& value)
{
    // Both guid branches look up both guids again, and differ only in whether a changed picture
    // fades in. The progress value shares this listener, so the source has to be compared.
    if (value.refersToSameSourceAs (selectedVoicebankGuid))
        updateView (true);
    else if (value.refersToSameSourceAs (selectedSingerStyleGuid))
        updateView (false);
    else if (value.refersToSameSourceAs (imageFadeProgress))
        repaint();
}

void IdentitySingerSection::paint (juce::Graphics& g)
{
    const juce::Graphics::ScopedSaveState outer (g);
    const auto outline = findColour (LiravaLook::sectionOutlineColourId);

    {
        // Clipping can only shrink within a saved state, so the panel and the frame each get their
        // own scope.
        const juce::Graphics::ScopedSaveState panel (g);
        juce::Path clip;
        clip.addRoundedRectangle (panelBounds.toFloat(), panelCornerSize);
        g.reduceClipRegion (clip);
        g.fillAll (findColour (LiravaLook::singerSectionBackgroundColourId));
        g.setColour (outline);
        g.drawRoundedRectangle (panelBounds.toFloat().reduced (0.5f), panelCornerSize, 1.0f);
    }

    {
        const juce::Graphics::ScopedSaveState frame (g);
        juce::Path clip;
        clip.addRoundedRectangle (frameBounds.toFloat(), frameCornerSize);
        g.reduceClipRegion (clip);

        {
            // Keeps the fade's opacity to the picture. A 400 x 300 image in the 200 x 240 frame is
            // scaled by 0.5, the smaller of 0.5 and 0.8, to 200 x 150, leaving 45 free above and
            // below.
            const juce::Graphics::ScopedSaveState picture (g);
            g.setOpacity ((float) getImageFadeProgress());
            // Centred and scaled by one factor both ways, up as well as down.
            if (currentImage.isValid())
                g.drawImage (currentImage, frameBounds.toFloat(), juce::RectanglePlacement::centred);
        }

        g.setColour (outline);
        g.drawRoundedRectangle (frameBounds.toFloat().reduced (0.5f), frameCornerSize, 1.0f);
    }
}

void IdentitySingerSection::resized()
{
    singerLabel->setBounds (singerLabelBounds);
    singerDropDown->setBounds (singerDropDownBounds);
    singingStyleLabel->setBounds (singingStyleLabelBounds);
    singingStyleDropDown->setBounds (singingStyleDropDownBounds);
}

} // namespace Zel::lrva
