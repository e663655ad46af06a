#pragma once
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <utility>
#include <vector>

namespace Zel::lrva
{
/** What the plug-in knows about itself, its host, the machine and the user: the one record the
    analytics set-up and both system reports read. Values stand as JUCE returns them; what a
    reader makes of a missing one (a processor clock of -1, no physical core count) is its own
    business. Tests fill in their own. */
struct SystemFacts
{
    struct Display
    {
        juce::Rectangle<int> totalArea, userArea;
        double dpi = 0.0, scale = 1.0;
        bool isMain = false;
    };

    /** Facts that cost more than a system call to gather, asked for by name. */
    enum Group
    {
        identityGroup = 1 << 0,  ///< the machine id (probes that run child processes)
        folderGroup = 1 << 1,    ///< the program's files, the standard folders, roots and free space
        displayGroup = 1 << 2,   ///< the desktop's displays; message thread only
        networkGroup = 1 << 3,   ///< the IPv4 and hardware addresses of the network interfaces
    };

    juce::String pluginName, pluginVersion;
    juce::String hostDescription; ///< JUCE's name for the host, "Unknown" when it does not know it
    juce::String hostFileName;    ///< the host executable's file name

    juce::Time now;
    juce::int64 upTimeMs = 0;
    juce::Time compiled;

    juce::String uniqueDeviceId;
    int operatingSystemType = 0; ///< juce::SystemStats::OperatingSystemType
    juce::String operatingSystemName, hostName, deviceDescription, deviceManufacturer, logonName, fullUserName,
                 userRegion, userLanguage, displayLanguage;

    int numCpus = 0, numPhysicalCpus = 0, memorySizeMb = 0, cpuSpeedMHz = 0;
    juce::String cpuVendor, cpuModel;
    /** Every processor feature JUCE reports on, each with whether the processor has it. */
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

    /** This process's facts as JUCE gives them: the cheap ones always, the groups (Group values
        or-ed together) only when asked for. Gathering creates no folder and changes nothing. */
    static SystemFacts fromSystem (int groups);
};
} // namespace Zel::lrva
