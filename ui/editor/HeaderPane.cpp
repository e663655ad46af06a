/*
 * Lays out two logos and a settings button, and links the button to the editor state. A click only
 * sets a flag in the shared tree, and whoever listens there acts on it. In return, the tree
 * listener hides or shows the button as the consent flag changes.
 */
#include "ui/editor/HeaderPane.h"

#include "BinaryData.h"
#include "plugin/EditorState.h"
#include "ui/kit/LiravaIconButton.h"

namespace Zel::lrva
{

namespace
{
std::unique_ptr<juce::ImageComponent> makeLogo (const char* data, int size)
{
    auto logo = std::make_unique<juce::ImageComponent>();
    // The image cache hands back the already decoded image when asked for the same data again; the
    // placement keeps the logo's proportions inside its bounds.
    logo->setImage (juce::ImageCache::getFromMemory (data, size), juce::RectanglePlacement::centred);
    return logo;
}
} // namespace

HeaderPane::HeaderPane (const juce::ValueTree& state)
    : editorState (state)
{
    productLogo = makeLogo (BinaryData::image_logo_product_png, BinaryData::image_logo_product_pngSize);
    addAndMakeVisible (*productLogo);
    companyLogo = makeLogo (BinaryData::image_logo_company_png, BinaryData::image_logo_company_pngSize);
    addAndMakeVisible (*companyLogo);

    settingsButton = std::make_unique<LiravaIconButton> (
        juce::ImageCache::getFromMemory (BinaryData::image_icon_settings_button_normal_png,
                                         BinaryData::image_icon_settings_button_normal_pngSize));
    settingsButton->setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The safe pointer becomes null once the pane is deleted, so a late click does nothing.
    // Setting a flag that is already true sends no change, so a repeated click has no effect until
    // the flag is cleared.
    settingsButton->onClick = [safe = juce::Component::SafePointer<HeaderPane> (this)]
    {
        // Only ever asks; the settings window clears the flag when it goes.
        if (safe != nullptr)
            safe->editorState.setProperty (Editor::IsShowInformationWindow, true, nullptr);
    };
    addAndMakeVisible (*settingsButton);

    editorState.addListener (this);
    // A consent session may already be running when the pane is made, and that sends no change to
    // listen for.
    showSettingsButtonUnlessConsentRuns();
}

HeaderPane::~HeaderPane()
{
    editorState.removeListener (this);
}

void HeaderPane::paint (juce::Graphics&) {}

void HeaderPane::resized()
{
    productLogo->setBounds (productLogoBounds);
    settingsButton->setBounds (settingsButtonBounds);
    companyLogo->setBounds (companyLogoBounds);
}

void HeaderPane::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    if (tree == editorState && property == Editor::IsShowLegalConsentSession)
        showSettingsButtonUnlessConsentRuns();
}

void HeaderPane::showSettingsButtonUnlessConsentRuns()
{
    // A missing flag counts as false, so the button shows by default.
    settingsButton->setVisible (! (bool) editorState.getProperty (Editor::IsShowLegalConsentSession, false));
    repaint();
}

} // namespace Zel::lrva
