/*
 * Builds a text report of system facts and shows it in a read-only monospaced editor above a copy
 * button. The facts are gathered once, at construction, so the panel shows a snapshot that does
 * not refresh itself. The constructor and static function that accept facts produce the report
 * from given values without querying the system.
 */
#include "devtools/SystemInformation.h"

#include "settings/SystemReport.h"
#include "ui/kit/OutsideActions.h"

namespace Zel::DebugTool
{
lrva::SystemFacts SystemInformation::gatherFacts()
{
    // Only the groups named in this mask are requested.
    return lrva::SystemFacts::fromSystem (lrva::SystemFacts::folderGroup | lrva::SystemFacts::displayGroup
                                          | lrva::SystemFacts::networkGroup);
}

juce::String SystemInformation::buildReport()
{
    return buildReport (gatherFacts());
}

juce::String SystemInformation::buildReport (const lrva::SystemFacts& facts)
{
    return lrva::SystemReport::build (lrva::SystemReport::developerForm(), facts);
}

//==============================================================================
SystemInformation::SystemInformation()
    : SystemInformation (gatherFacts())
{
}

SystemInformation::SystemInformation (const lrva::SystemFacts& facts)
{
    reportEditor = std::make_unique<juce::TextEditor> (juce::String());
    reportEditor->setReadOnly (true);
    reportEditor->setMultiLine (true, true);
    reportEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    reportEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
    // Kept as a member because the copy button uses this text, not the editor's.
    reportText = buildReport (facts);
    reportEditor->setText (reportText, true);
    addAndMakeVisible (*reportEditor);

    copyButton = std::make_unique<juce::TextButton> ("Copy to Clipboard");
    // The read-only editor shows the report but keeps only LF line ends; the copy keeps CR LF.
    copyButton->onClick = [this] { lrva::getOutsideActions().copyTextToClipboard (reportText); };
    addAndMakeVisible (*copyButton);
}

SystemInformation::~SystemInformation()
{
    copyButton.reset();
    reportEditor.reset();
}

void SystemInformation::resized()
{
    const int w = juce::jmax (0, getWidth() - 16);
    const int h = juce::jmax (0, getHeight() - 16);
    // The editor's share is 95 percent of the inner height. A panel 426 high has 410 inside and t
    // = 389: the editor spans 8 to 393, the button 401 to 418.
    const int t = juce::jmin (h, (int) ((double) h * 0.95));

    reportEditor->setBounds (8, 8, w, t < 5 ? 0 : t - 4);
    copyButton->setBounds (8, t + 12, w, juce::jmax (0, h - t - 4));
}

} // namespace Zel::DebugTool
