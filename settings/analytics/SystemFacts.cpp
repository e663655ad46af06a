/*
 * Takes a fresh snapshot of machine, user and host values from JUCE on each call. Only the display
 * part depends on the calling thread.
 */
#include "settings/analytics/SystemFacts.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva::Analytics
{
SystemFacts JuceSystemFactsProvider::collect() const
{
    using juce::SystemStats;

    SystemFacts facts;
    facts.uniqueDeviceId = SystemStats::getUniqueDeviceID();
    facts.logonName = SystemStats::getLogonName();
    facts.userLanguage = SystemStats::getUserLanguage();
    facts.userRegion = SystemStats::getUserRegion();
    facts.operatingSystemType = (int) SystemStats::getOperatingSystemType();
    facts.operatingSystemName = SystemStats::getOperatingSystemName();
    facts.deviceDescription = SystemStats::getDeviceDescription();
    facts.deviceManufacturer = SystemStats::getDeviceManufacturer();
    facts.numPhysicalCpus = SystemStats::getNumPhysicalCpus();
    facts.numCpus = SystemStats::getNumCpus();
    facts.memorySizeMb = SystemStats::getMemorySizeInMegabytes();
    facts.cpuVendor = SystemStats::getCpuVendor();
    facts.cpuModel = SystemStats::getCpuModel();
    facts.cpuSpeedMHz = SystemStats::getCpuSpeedInMegahertz();
    facts.hostDescription = juce::PluginHostType().getHostDescription();
    // Just the file name is kept, without the folders: "/usr/bin/host" would give "host".
    facts.hostFileName = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();

    // The null test comes first and creates no message manager as a side effect. On another thread
    // the displays are not touched: mainDisplay stays empty while the other facts are still filled
    // in.
    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr
        && juce::MessageManager::getInstanceWithoutCreating()->isThisTheMessageThread())
    {
        // Without a primary display the pointer is null and mainDisplay stays empty too. The size
        // is in logical pixels, so a width of 1920 at scale 2.0 stands for 3840 physical ones.
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
            facts.mainDisplay = SystemFacts::Display { display->totalArea.getWidth(), display->totalArea.getHeight(),
                                                       display->dpi, display->scale };
    }

    return facts;
}
} // namespace Zel::lrva::Analytics
