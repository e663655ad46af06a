#include "devtools/SystemInformation.h"

#include <cstdlib>

#include "ui/kit/OutsideActions.h"

namespace Zel::DebugTool
{
namespace
{
/** One line per call, each ended by CR LF; labels padded so the values of a block form a column. */
struct ReportWriter
{
    juce::String text;
    int width = 0;

    void line (const juce::String& content = {}) { text << content << "\r\n"; }
    void field (const juce::String& label, const juce::String& value) { line (label.paddedRight (' ', width) + value); }
};

juce::String path (const juce::File& file) { return file.getFullPathName(); }

std::optional<juce::String> environmentVariable (const char* name)
{
    // Looked up exactly as spelt: "Path" is not "PATH".
    if (const char* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
    return std::nullopt;
}

juce::File bundleOrExecutable (const juce::File& executable)
{
    // A bundle holds its code in Contents/<platform folder>; the bundle is two levels above it.
    const auto folder = executable.getParentDirectory();
    for (const auto* platformFolder : { "Contents/x86_64-linux", "Contents/MacOS" })
        if (folder.getFullPathName().endsWith (platformFolder))
            return folder.getParentDirectory().getParentDirectory();
    return executable;
}
} // namespace

//==============================================================================
SystemFacts SystemFacts::fromSystem()
{
    using juce::SystemStats;
    using juce::File;

    SystemFacts f;
    f.now = juce::Time::getCurrentTime();
    f.upTimeMs = (juce::int64) juce::Time::getMillisecondCounterHiRes();
    f.compiled = juce::Time::getCompilationDate();

    f.operatingSystem = SystemStats::getOperatingSystemName();
    f.hostName = SystemStats::getComputerName();
    f.deviceType = SystemStats::getDeviceDescription();
    f.manufacturer = SystemStats::getDeviceManufacturer();
    f.logonName = SystemStats::getLogonName();
    f.fullUserName = SystemStats::getFullUserName();
    f.region = SystemStats::getUserRegion();
    f.language = SystemStats::getUserLanguage();
    f.displayLanguage = SystemStats::getDisplayLanguage();

    f.logicalCpus = SystemStats::getNumCpus();
    f.physicalCpus = SystemStats::getNumPhysicalCpus() > 0 ? SystemStats::getNumPhysicalCpus() : f.logicalCpus;
    f.memoryMegabytes = SystemStats::getMemorySizeInMegabytes();
    f.cpuVendor = SystemStats::getCpuVendor();
    f.cpuModel = SystemStats::getCpuModel();
    f.cpuMegahertz = juce::jmax (0, SystemStats::getCpuSpeedInMegahertz());
    f.cpuFeatures = {
        { "MMX", SystemStats::hasMMX() },           { "SSE", SystemStats::hasSSE() },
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
    f.freeBytesInHome = File::getSpecialLocation (File::userHomeDirectory).getBytesFreeOnVolume();

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            f.displays.push_back ({ display.totalArea, display.userArea, display.dpi, display.scale, display.isMain });

    // The loopback address is listed even on a machine without a network.
    const juce::IPAddress loopback ("127.0.0.1");
    const auto addresses = juce::IPAddress::getAllAddresses (false);
    if (! addresses.contains (loopback))
        f.ipAddresses.add (loopback.toString());
    for (const auto& address : addresses)
        f.ipAddresses.addIfNotAlreadyThere (address.toString());

    for (const auto& mac : juce::MACAddress::getAllAddresses())
        if (! mac.isNull())
            f.macAddresses.addIfNotAlreadyThere (mac.toString ("-").toLowerCase());

    f.pathVariable = environmentVariable ("Path");
    f.homeVariable = environmentVariable ("HOME");
    return f;
}

//==============================================================================
juce::String SystemInformation::trimLocalSuffix (const juce::String& hostName)
{
    const auto at = hostName.toLowerCase().lastIndexOf (".local");
    return at >= 0 ? hostName.substring (0, at) : hostName;
}

bool SystemFacts::hasCpuFeature (const juce::String& name) const
{
    for (const auto& [feature, present] : cpuFeatures)
        if (feature == name)
            return present;
    return false;
}

juce::String SystemInformation::describeStorageAndDisplays (const SystemFacts& f)
{
    ReportWriter r;
    r.line ("File System roots: " + f.fileSystemRoots.joinIntoString (", "));
    r.line ("Free space in home folder: " + juce::File::descriptionOfSizeInBytes (f.freeBytesInHome));
    r.line();

    int number = 0;
    for (const auto& display : f.displays)
    {
        r.line ("Display " + juce::String (++number) + (display.isMain ? " (main)" : "") + ":");
        r.line ("  Total area: " + display.totalArea.toString());
        r.line ("  User area:  " + display.userArea.toString());
        r.line ("  DPI: " + juce::String (display.dpi));
        r.line ("  Scale: " + juce::String (display.scale));
        r.line();
    }
    r.line ("Orientation: Upright");
    r.line();
    return r.text;
}

juce::String SystemInformation::buildReport()
{
    return buildReport (SystemFacts::fromSystem());
}

juce::String SystemInformation::buildReport (const SystemFacts& f)
{
    ReportWriter r;
    r.line ("Here are a few system statistics...");
    r.line();

    r.width = 18;
    r.field ("Time and date:", f.now.toString (true, true, true, false));
    r.field ("System up-time:", juce::RelativeTime::milliseconds (f.upTimeMs).getDescription());
    r.field ("Compilation date:", f.compiled.toString (true, false));
    r.line();
    r.field ("Operating system:", f.operatingSystem);
    r.field ("Host name:", trimLocalSuffix (f.hostName));
    r.field ("Device type:", f.deviceType);
    r.field ("Manufacturer:", f.manufacturer);
    r.field ("User logon name:", f.logonName);
    r.field ("Full user name:", f.fullUserName);
    r.field ("User region:", f.region);
    r.field ("User language:", f.language);
    r.field ("Display language:", f.displayLanguage);
    r.line();

    r.width = 25;
    r.field ("Number of logical CPUs:", juce::String (f.logicalCpus));
    r.field ("Number of physical CPUs:", juce::String (f.physicalCpus));
    r.field ("Memory size:", juce::String (f.memoryMegabytes) + " MB");
    r.field ("CPU vendor:", f.cpuVendor);
    r.field ("CPU model:", f.cpuModel);
    r.field ("CPU speed:", juce::String (f.cpuMegahertz) + " MHz");
    for (const auto& [feature, present] : f.cpuFeatures)
        r.field ("CPU has " + feature + ":", present ? "yes" : "no");
    r.line();

    r.width = 28;
    r.field ("Current working directory:", f.workingDirectory);
    r.field ("Current application file:", f.applicationFile);
    r.field ("Current executable file:", f.executableFile);
    r.field ("Invoked executable file:", f.invokedExecutableFile);
    r.line();

    r.width = 32;
    r.field ("User home folder:", f.homeFolder);
    r.field ("User desktop folder:", f.desktopFolder);
    r.field ("User documents folder:", f.documentsFolder);
    r.field ("User application data folder:", f.applicationDataFolder);
    r.field ("User music folder:", f.musicFolder);
    r.field ("User movies folder:", f.moviesFolder);
    r.field ("User pictures folder:", f.picturesFolder);
    r.field ("Common application data folder:", f.commonApplicationDataFolder);
    r.field ("Common documents folder:", f.commonDocumentsFolder);
    r.field ("Local temp folder:", f.tempFolder);
    r.line();

    r.text << describeStorageAndDisplays (f);

    r.line ("Network IP addresses: ");
    for (const auto& address : f.ipAddresses)
        r.line ("   " + address);
    r.line();

    r.line ("Network card MAC addresses: ");
    for (const auto& address : f.macAddresses)
        r.line (address);
    r.line();
    r.line();

    r.line ("Environment Variable:");
    r.line ("Path: " + f.pathVariable.value_or ("Undefined"));
    r.line ("HOME: " + f.homeVariable.value_or (juce::String()));
    r.line();
    return r.text;
}

//==============================================================================
SystemInformation::SystemInformation()
    : SystemInformation (SystemFacts::fromSystem())
{
}

SystemInformation::SystemInformation (const SystemFacts& facts)
{
    reportEditor = std::make_unique<juce::TextEditor> (juce::String());
    reportEditor->setReadOnly (true);
    reportEditor->setMultiLine (true, true);
    reportEditor->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    reportEditor->setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, juce::Font::plain));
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
    const int t = juce::jmin (h, (int) ((double) h * 0.95));

    reportEditor->setBounds (8, 8, w, t < 5 ? 0 : t - 4);
    copyButton->setBounds (8, t + 12, w, juce::jmax (0, h - t - 4));
}

} // namespace Zel::DebugTool
