#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace Zel::DebugTool
{

/** The machine facts the developer system report shows, gathered in one place so that tests can
    give their own. Gathering them creates no folder and changes nothing. */
struct SystemFacts
{
    struct Display
    {
        juce::Rectangle<int> totalArea, userArea;
        double dpi = 0.0, scale = 1.0;
        bool isMain = false;
    };

    juce::Time now;
    juce::int64 upTimeMs = 0;
    juce::Time compiled;

    juce::String operatingSystem, hostName, deviceType, manufacturer, logonName, fullUserName,
                 region, language, displayLanguage;

    int logicalCpus = 0, physicalCpus = 0, memoryMegabytes = 0, cpuMegahertz = 0;
    juce::String cpuVendor, cpuModel;
    /** The 21 feature lines in report order, each with whether the processor has it. */
    std::vector<std::pair<juce::String, bool>> cpuFeatures;
    /** Whether the feature of that name is listed in cpuFeatures as present. */
    bool hasCpuFeature (const juce::String& name) const;

    juce::String workingDirectory, applicationFile, executableFile, invokedExecutableFile;
    juce::String homeFolder, desktopFolder, documentsFolder, applicationDataFolder, musicFolder,
                 moviesFolder, picturesFolder, commonApplicationDataFolder, commonDocumentsFolder, tempFolder;

    juce::StringArray fileSystemRoots;
    juce::int64 freeBytesInHome = 0;

    std::vector<Display> displays;
    juce::StringArray ipAddresses, macAddresses;

    std::optional<juce::String> pathVariable, homeVariable;

    /** This machine's facts as JUCE's system queries give them. */
    static SystemFacts fromSystem();
};

/** The report's content: a read-only text of the machine's facts and a button that copies it. */
class SystemInformation : public juce::Component
{
public:
    SystemInformation();
    explicit SystemInformation (const SystemFacts& facts);
    ~SystemInformation() override;

    void resized() override;

    /** The report of this machine, every line ended by CR LF. */
    static juce::String buildReport();
    static juce::String buildReport (const SystemFacts& facts);

    /** The lines both system reports end their machine part with: file-system roots, free space
        in the home folder, an empty line, one block per display, the orientation and an empty
        line; each line ended by CR LF. */
    static juce::String describeStorageAndDisplays (const SystemFacts& facts);

    /** The host name up to its last ".local", letter case ignored. */
    static juce::String trimLocalSuffix (const juce::String& hostName);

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
