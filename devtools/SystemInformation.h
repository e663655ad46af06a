#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

#include "settings/SystemFacts.h"

namespace Zel::DebugTool
{
/** The report's content: a read-only text of the machine's facts and a button that copies it. */
class SystemInformation : public juce::Component
{
public:
    SystemInformation();
    explicit SystemInformation (const lrva::SystemFacts& facts);
    ~SystemInformation() override;

    void resized() override;

    /** The facts the report shows, of this machine. */
    static lrva::SystemFacts gatherFacts();

    /** The report of this machine, every line ended by CR LF. */
    static juce::String buildReport();
    static juce::String buildReport (const lrva::SystemFacts& facts);

    juce::TextEditor& getReportEditor() noexcept { return *reportEditor; }
    /** The report as built, CR LF line ends and all; the copy button copies this. */
    const juce::String& getReportText() const noexcept { return reportText; }
    juce::TextButton& getCopyButton() noexcept { return *copyButton; }

private:
    std::unique_ptr<juce::TextEditor> reportEditor;
    std::unique_ptr<juce::TextButton> copyButton;
    juce::String reportText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemInformation)
};

} // namespace Zel::DebugTool
