/*
 * Takes a snapshot of the plug-in, its host, the machine and the user's folders into one
 * SystemFacts value. fromSystem runs the lookups in order; the device id, folders, displays and
 * network addresses are gathered only when their bits are set in groups, and everything else is
 * read on each call. The gather helpers write only into the value they are given and keep no
 * state. A group that was not asked for leaves its fields as constructed, so an empty field does
 * not prove that the machine lacks the thing.
 */
#include "settings/SystemFacts.h"

#include <cstdlib>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Zel::lrva
{
namespace
{
juce::String path (const juce::File& file) { return file.getFullPathName(); }

// Keeps an unset variable (nullopt) apart from one that is set but empty (an empty text).
std::optional<juce::String> environmentVariable (const char* name)
{
    // Looked up exactly as spelt: "Path" is not "PATH".
    if (const char* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
    return std::nullopt;
}

// For "/p/Foo.vst3/Contents/x86_64-linux/Foo.so" the folder ends with the first entry, and two
// steps up give "/p/Foo.vst3". An executable outside such a layout is returned unchanged.
juce::File bundleOrExecutable (const juce::File& executable)
{
    // A bundle holds its code in Contents/<platform folder>; the bundle is two levels above it.
    const auto folder = executable.getParentDirectory();
    for (const auto* platformFolder : { "Contents/x86_64-linux", "Contents/MacOS" })
        if (folder.getFullPathName().endsWith (platformFolder))
            return folder.getParentDirectory().getParentDirectory();
    return executable;
}

void gatherFolders (SystemFacts& f)
{
    using juce::File;

    // In a plug-in this is the plug-in's own binary, not the host's; the host's file name is read
    // separately in fromSystem.
    const auto executable = File::getSpecialLocation (File::currentExecutableFile);
    f.workingDirectory = path (File::getCurrentWorkingDirectory());
    f.applicationFile = path (bundleOrExecutable (executable));
    f.executableFile = path (executable);
    f.invokedExecutableFile = f.executableFile;

    // None of these lookups creates its folder.
    f.homeFolder = path (File::getSpecialLocation (File::userHomeDirectory));
    f.desktopFolder = path (File::getSpecialLocation (File::userDesktopDirectory));
    f.documentsFolder = path (File::getSpecialLocation (File::userDocumentsDirectory));
    f.applicationDataFolder = path (File::getSpecialLocation (File::userApplicationDataDirectory));
    f.musicFolder = path (File::getSpecialLocation (File::userMusicDirectory));
    f.moviesFolder = path (File::getSpecialLocation (File::userMoviesDirectory));
    f.picturesFolder = path (File::getSpecialLocation (File::userPicturesDirectory));
    f.commonApplicationDataFolder = path (File::getSpecialLocation (File::commonApplicationDataDirectory));
    f.commonDocumentsFolder = path (File::getSpecialLocation (File::commonDocumentsDirectory));
    f.tempFolder = path (File::getSpecialLocation (File::tempDirectory));

    juce::Array<File> roots;
    File::findFileSystemRoots (roots);
    for (const auto& root : roots)
        f.fileSystemRoots.add (path (root));
    // Measured on the volume that holds the home folder, which need not be the one holding the
    // other folders.
    f.freeBytesInHome = File::getSpecialLocation (File::userHomeDirectory).getBytesFreeOnVolume();
}

void gatherDisplays (SystemFacts& f)
{
    // Asks for an existing message manager only: creating one here would tie it to whichever
    // thread happened to call.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    // JUCE's Desktop may be used only on the message thread. From any other thread the display
    // list stays empty, even when displayGroup was asked for.
    if (messageManager == nullptr || ! messageManager->isThisTheMessageThread())
        return;

    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        f.displays.push_back ({ display.totalArea, display.userArea, display.dpi, display.scale, display.isMain });
}

void gatherNetwork (SystemFacts& f)
{
    // The loopback address is listed even on a machine without a network.
    const juce::IPAddress loopback ("127.0.0.1");
    // false leaves out IPv6 addresses, so the list holds IPv4 ones only.
    const auto addresses = juce::IPAddress::getAllAddresses (false);
    // A missing loopback address is put in first; one that JUCE reports keeps its reported
    // position. Either way it appears once.
    if (! addresses.contains (loopback))
        f.ipAddresses.add (loopback.toString());
    // Several interfaces can report the same address, so repeats are dropped while the order of
    // first appearance is kept.
    for (const auto& address : addresses)
        f.ipAddresses.addIfNotAlreadyThere (address.toString());

    for (const auto& mac : juce::MACAddress::getAllAddresses())
        if (! mac.isNull())
            f.macAddresses.addIfNotAlreadyThere (mac.toString ("-").toLowerCase());
}
} // namespace

// Compares the exact spelling used in fromSystem: "AVX2" can match, "avx2" cannot. An unknown name
// gives false, the same answer as a feature the processor lacks, and so does a value whose list
// was never filled.
bool SystemFacts::hasCpuFeature (const juce::String& name) const
{
    for (const auto& [feature, present] : cpuFeatures)
        if (feature == name)
            return present;
    return false;
}

// groups is a bit mask, so groups are combined with |. For displays the call has to come from the
// message thread; the other groups do not check the thread.
SystemFacts SystemFacts::fromSystem (int groups)
{
    using juce::SystemStats;

    SystemFacts f;
    f.pluginName = JucePlugin_Name;
    f.pluginVersion = JucePlugin_VersionString;
    f.hostDescription = juce::PluginHostType().getHostDescription();
    f.hostFileName = juce::File::getSpecialLocation (juce::File::hostApplicationPath).getFileName();

    f.now = juce::Time::getCurrentTime();
    // The counter is a floating-point number of milliseconds; the cast drops the fraction, so
    // 1234.9 becomes 1234.
    f.upTimeMs = (juce::int64) juce::Time::getMillisecondCounterHiRes();
    f.compiled = juce::Time::getCompilationDate();

    // Left empty unless asked for, so a caller that does not need to identify the machine never
    // holds the id.
    if ((groups & identityGroup) != 0)
        f.uniqueDeviceId = SystemStats::getUniqueDeviceID();
    f.operatingSystemType = (int) SystemStats::getOperatingSystemType();
    f.operatingSystemName = SystemStats::getOperatingSystemName();
    f.hostName = SystemStats::getComputerName();
    f.deviceDescription = SystemStats::getDeviceDescription();
    f.deviceManufacturer = SystemStats::getDeviceManufacturer();
    f.logonName = SystemStats::getLogonName();
    f.fullUserName = SystemStats::getFullUserName();
    f.userRegion = SystemStats::getUserRegion();
    f.userLanguage = SystemStats::getUserLanguage();
    f.displayLanguage = SystemStats::getDisplayLanguage();

    f.numCpus = SystemStats::getNumCpus();
    f.numPhysicalCpus = SystemStats::getNumPhysicalCpus();
    f.memorySizeMb = SystemStats::getMemorySizeInMegabytes();
    f.cpuVendor = SystemStats::getCpuVendor();
    f.cpuModel = SystemStats::getCpuModel();
    f.cpuSpeedMHz = SystemStats::getCpuSpeedInMegahertz();
    // These names are the keys hasCpuFeature searches for, so renaming one makes lookups under the
    // old name return false without any error. Absent features are listed too, with false.
    f.cpuFeatures = {
        { "MMX", SystemStats::hasMMX() },           { "FMA3", SystemStats::hasFMA3() },
        { "FMA4", SystemStats::hasFMA4() },         { "SSE", SystemStats::hasSSE() },
        { "SSE2", SystemStats::hasSSE2() },         { "SSE3", SystemStats::hasSSE3() },
        { "SSSE3", SystemStats::hasSSSE3() },       { "SSE4.1", SystemStats::hasSSE41() },
        { "SSE4.2", SystemStats::hasSSE42() },      { "3DNOW", SystemStats::has3DNow() },
        { "AVX", SystemStats::hasAVX() },           { "AVX2", SystemStats::hasAVX2() },
        { "AVX512F", SystemStats::hasAVX512F() },   { "AVX512BW", SystemStats::hasAVX512BW() },
        { "AVX512CD", SystemStats::hasAVX512CD() }, { "AVX512DQ", SystemStats::hasAVX512DQ() },
        { "AVX512ER", SystemStats::hasAVX512ER() }, { "AVX512IFMA", SystemStats::hasAVX512IFMA() },
        { "AVX512PF", SystemStats::hasAVX512PF() }, { "AVX512VBMI", SystemStats::hasAVX512VBMI() },
        { "AVX512VL", SystemStats::hasAVX512VL() }, { "AVX512VPOPCNTDQ", SystemStats::hasAVX512VPOPCNTDQ() },
        { "Neon", SystemStats::hasNeon() },
    };

    if ((groups & folderGroup) != 0)
        gatherFolders (f);
    if ((groups & displayGroup) != 0)
        gatherDisplays (f);
    if ((groups & networkGroup) != 0)
        gatherNetwork (f);

    f.pathVariable = environmentVariable ("Path");
    // Read whatever groups holds, whereas homeFolder is filled only with folderGroup.
    f.homeVariable = environmentVariable ("HOME");
    return f;
}
} // namespace Zel::lrva
