// The one record of machine facts: which groups are gathered when asked for, and how the two
// system reports show the processor facts a machine does not give.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "AppTestSupport.h"
#include "settings/SystemFacts.h"
#include "settings/SystemReport.h"

using Zel::lrva::SystemFacts;
namespace SystemReport = Zel::lrva::SystemReport;

namespace
{
TEST (SystemFacts, EachCostlyGroupIsGatheredOnlyWhenAskedFor)
{
    const auto knownDisplays = juce::Desktop::getInstance().getDisplays().displays.size();

    struct GroupCase { const char* name; int groups; bool folders, network, displays; };
    const GroupCase cases[] = {
        { "none", 0, false, false, false },
        { "folders", SystemFacts::folderGroup, true, false, false },
        { "network", SystemFacts::networkGroup, false, true, false },
        { "displays", SystemFacts::displayGroup, false, false, true },
        { "settings report", SystemFacts::folderGroup | SystemFacts::displayGroup, true, false, true },
        { "developer report", SystemFacts::folderGroup | SystemFacts::displayGroup | SystemFacts::networkGroup,
          true, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto f = SystemFacts::fromSystem (c.groups);

        EXPECT_EQ (f.homeFolder.isNotEmpty(), c.folders);
        EXPECT_EQ (f.executableFile.isNotEmpty(), c.folders);
        EXPECT_EQ (f.fileSystemRoots.isEmpty(), ! c.folders);
        EXPECT_EQ (f.ipAddresses.contains ("127.0.0.1"), c.network) << "gathered addresses always hold the loopback";
        EXPECT_EQ (f.displays.size(), c.displays ? (size_t) knownDisplays : 0u);
        EXPECT_TRUE (f.uniqueDeviceId.isEmpty()) << "the machine id's probes run only for the analytics";

        // The cheap facts come always.
        EXPECT_EQ (f.pluginName, "Lirava Beta");
        EXPECT_EQ (f.pluginVersion, "1.2.5");
        EXPECT_EQ (f.hostFileName, "lirava_tests");
        EXPECT_EQ (f.numCpus, juce::SystemStats::getNumCpus());
        EXPECT_EQ (f.cpuFeatures.size(), 23u);
        EXPECT_EQ (f.hasCpuFeature ("FMA3"), juce::SystemStats::hasFMA3());
        EXPECT_EQ (f.hasCpuFeature ("SSE2"), juce::SystemStats::hasSSE2());
    }
}

TEST (SystemReport, ProcessorFactsTheMachineDoesNotGiveShowTheirStandIns)
{
    // JUCE gives 0 or less when it cannot tell: the reports show the logical count and 0 MHz,
    // while the record (and the analytics that send it) keep the value as it came.
    struct StandInCase { int physical, speed; const char* physicalShown; const char* speedShown; };
    const StandInCase cases[] = {
        { 0, -1, "12", "0" },
        { -1, 0, "12", "0" },
        { 6, 2400, "6", "2400" },
    };

    for (const auto& c : cases)
    {
        SystemFacts f;
        f.numCpus = 12;
        f.numPhysicalCpus = c.physical;
        f.cpuSpeedMHz = c.speed;
        SCOPED_TRACE (::testing::Message() << c.physical << " physical, " << c.speed << " MHz");

        const auto settings = SystemReport::build (SystemReport::settingsForm(), f);
        EXPECT_TRUE (settings.contains (juce::String ("\r\nNumber of physical CPUs: ") + c.physicalShown + "\r\n"));
        EXPECT_TRUE (settings.contains (juce::String ("\r\nCPU speed: ") + c.speedShown + " MHz\r\n"));

        const auto developer = SystemReport::build (SystemReport::developerForm(), f);
        EXPECT_TRUE (developer.contains (juce::String ("\r\nNumber of physical CPUs: ") + c.physicalShown + "\r\n"));
        EXPECT_TRUE (developer.contains (juce::String ("\r\nCPU speed:               ") + c.speedShown + " MHz\r\n"));
    }
}
} // namespace
