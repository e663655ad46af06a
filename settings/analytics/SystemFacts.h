#pragma once
#include <juce_core/juce_core.h>

#include <optional>

namespace Zel::lrva::Analytics
{
/** What the analytics set-up says about the machine, the user and the host application. */
struct SystemFacts
{
    struct Display
    {
        int width = 0;
        int height = 0;
        double dpi = 0.0;
        double scale = 1.0;
    };

    juce::String uniqueDeviceId;
    juce::String logonName;
    juce::String userLanguage;
    juce::String userRegion;
    int operatingSystemType = 0; ///< juce::SystemStats::OperatingSystemType
    juce::String operatingSystemName;
    juce::String deviceDescription;
    juce::String deviceManufacturer;
    int numPhysicalCpus = 0;
    int numCpus = 0;
    int memorySizeMb = 0;
    juce::String cpuVendor;
    juce::String cpuModel;
    int cpuSpeedMHz = 0;
    juce::String hostDescription; ///< JUCE's name for the host, "Unknown" when it does not know it
    juce::String hostFileName;    ///< the host executable's file name
    std::optional<Display> mainDisplay;
};

/** The one place machine facts come from; tests give their own. */
class ISystemFactsProvider
{
public:
    virtual ~ISystemFactsProvider() = default;
    virtual SystemFacts collect() const = 0;
};

/** JUCE's values (on Linux: the machine id, the login name, /proc figures). Message thread (displays). */
class JuceSystemFactsProvider : public ISystemFactsProvider
{
public:
    SystemFacts collect() const override;
};
} // namespace Zel::lrva::Analytics
