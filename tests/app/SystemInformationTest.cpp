// The developer system report: its lines and paddings from given facts, what gathering the
// machine's facts leaves alone, and the window's layout and copy button.
#include <gtest/gtest.h>

#include <cstdlib>

#include "AppTestSupport.h"
#include "devtools/SystemInformation.h"
#include "settings/SystemReport.h"
#include "tests/app/OutsideActionsTestSupport.h"

using Zel::lrva::SystemFacts;
using Zel::DebugTool::SystemInformation;

namespace
{
SystemFacts givenFacts()
{
    SystemFacts f;
    // Months in juce::Time count from 0, so 0 is January here and 11 below is December. The hour 0
    // tests the twelve-hour clock: the report shows 12:07:09am.
    f.now = juce::Time (2024, 0, 5, 0, 7, 9);  // 5 Jan 2024, 00:07:09 local
    // 3 days, 4 hours and 5 minutes. The report keeps only the two largest units, "3 days 4 hrs",
    // and drops the minutes.
    f.upTimeMs = (3 * 24 + 4) * 3600 * 1000LL + 5 * 60 * 1000;
    f.compiled = juce::Time (2023, 11, 24, 18, 30, 0);
    f.operatingSystemName = "Linux";
    // Given with its suffix, as the report is expected to show only "studio".
    f.hostName = "studio.local";
    f.deviceDescription = "Desk 7";
    f.deviceManufacturer = "Maker";
    f.logonName = "sam";
    f.fullUserName = "Sam Example";
    f.userRegion = "GB";
    f.userLanguage = "en";
    f.displayLanguage = "en-GB";
    f.numCpus = 16;
    f.numPhysicalCpus = 8;
    f.memorySizeMb = 32000;
    f.cpuVendor = "GenuineVendor";
    f.cpuModel = "Vendor CPU 9000";
    f.cpuSpeedMHz = 0;
    // The prefix test gives "yes" to SSE, SSE2, SSE3, SSE4.1 and SSE4.2, but not to SSSE3, which
    // starts with "SSS". The order of the names is the order of the report's lines.
    for (const auto* name : { "MMX", "SSE", "SSE2", "SSE3", "SSSE3", "SSE4.1", "SSE4.2", "3DNOW", "AVX", "AVX2", "AVX512F",
                              "AVX512BW", "AVX512CD", "AVX512DQ", "AVX512ER", "AVX512IFMA", "AVX512PF", "AVX512VBMI",
                              "AVX512VL", "AVX512VPOPCNTDQ", "Neon" })
        f.cpuFeatures.push_back ({ name, juce::String (name).startsWith ("SSE") });
    f.workingDirectory = "/home/sam";
    f.applicationFile = "/opt/Lirava Beta";
    f.executableFile = "/opt/Lirava Beta";
    f.invokedExecutableFile = "/opt/Lirava Beta";
    f.homeFolder = "/home/sam";
    f.desktopFolder = "/home/sam/Desktop";
    f.documentsFolder = "/home/sam/Documents";
    f.applicationDataFolder = "/home/sam/.config";
    f.musicFolder = "/home/sam/Music";
    f.moviesFolder = "/home/sam/Videos";
    f.picturesFolder = "/home/sam/Pictures";
    f.commonApplicationDataFolder = "/opt";
    f.commonDocumentsFolder = "/opt";
    f.tempFolder = "/tmp";
    f.fileSystemRoots = { "/" };
    // 5 times 1024 cubed, shown as "5.0 GB", so the report counts in units of 1024.
    f.freeBytesInHome = 5LL * 1024 * 1024 * 1024;
    // The second display has a fractional DPI and scale, so both number forms are covered: 96.0
    // and 1.0 print as "96" and "1", while 72.5 and 1.5 keep their fraction.
    f.displays = { { { 0, 0, 1920, 1080 }, { 0, 27, 1920, 1053 }, 96.0, 1.0, true },
                   { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1024 }, 72.5, 1.5, false } };
    f.ipAddresses = { "127.0.0.1", "192.168.1.20" };
    f.macAddresses = { "0a-1b-2c-3d-4e-5f" };
    // An absent Path is not the same as an empty one: the report prints "Undefined" for it.
    f.pathVariable = std::nullopt;
    f.homeVariable = "/home/sam";
    return f;
}

// The text starts right after the opening bracket, so there is no blank first line. Spaces at line
// ends count, as after "Network IP addresses:", and an editor that strips them would break the
// comparison. Line ends are plain LF here and become CR LF in the test.
const char* const expectedReport = R"(Here are a few system statistics...

Time and date:    5 Jan 2024 12:07:09am
System up-time:   3 days 4 hrs
Compilation date: 24 Dec 2023

Operating system: Linux
Host name:        studio
Device type:      Desk 7
Manufacturer:     Maker
User logon name:  sam
Full user name:   Sam Example
User region:      GB
User language:    en
Display language: en-GB

Number of logical CPUs:  16
Number of physical CPUs: 8
Memory size:             32000 MB
CPU vendor:              GenuineVendor
CPU model:               Vendor CPU 9000
CPU speed:               0 MHz
CPU has MMX:             no
CPU has SSE:             yes
CPU has SSE2:            yes
CPU has SSE3:            yes
CPU has SSSE3:           no
CPU has SSE4.1:          yes
CPU has SSE4.2:          yes
CPU has 3DNOW:           no
CPU has AVX:             no
CPU has AVX2:            no
CPU has AVX512F:         no
CPU has AVX512BW:        no
CPU has AVX512CD:        no
CPU has AVX512DQ:        no
CPU has AVX512ER:        no
CPU has AVX512IFMA:      no
CPU has AVX512PF:        no
CPU has AVX512VBMI:      no
CPU has AVX512VL:        no
CPU has AVX512VPOPCNTDQ: no
CPU has Neon:            no

Current working directory:  /home/sam
Current application file:   /opt/Lirava Beta
Current executable file:    /opt/Lirava Beta
Invoked executable file:    /opt/Lirava Beta

User home folder:               /home/sam
User desktop folder:            /home/sam/Desktop
User documents folder:          /home/sam/Documents
User application data folder:   /home/sam/.config
User music folder:              /home/sam/Music
User movies folder:             /home/sam/Videos
User pictures folder:           /home/sam/Pictures
Common application data folder: /opt
Common documents folder:        /opt
Local temp folder:              /tmp

File System roots: /
Free space in home folder: 5.0 GB

Display 1 (main):
  Total area: 0 0 1920 1080
  User area:  0 27 1920 1053
  DPI: 96
  Scale: 1

Display 2:
  Total area: 1920 0 1280 1024
  User area:  1920 0 1280 1024
  DPI: 72.5
  Scale: 1.5

Orientation: Upright

Network IP addresses: 
   127.0.0.1
   192.168.1.20

Network card MAC addresses: 
0a-1b-2c-3d-4e-5f


Environment Variable:
Path: Undefined
HOME: /home/sam

)";

/** Sets an environment variable for one scope, putting back what was there. */
struct ScopedVariable
{
    // Passing nullptr as the value removes the variable for the scope. The name is kept as a
    // pointer without a copy, so it must outlive this object; the string literals used below do.
    ScopedVariable (const char* n, const char* value) : name (n)
    {
        // The old value is copied into a String before the variable changes, because the pointer
        // from getenv may no longer be valid after setenv or unsetenv.
        if (const char* old = std::getenv (name))
            previous = juce::String (old);
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    ~ScopedVariable()
    {
        // Tests whether there was a value, not whether it had text: a variable that was set but
        // empty is set to empty again, and only one that was absent is removed.
        if (previous)
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
    const char* name;
    std::optional<juce::String> previous;
};

// Counts direct children only, in two passes. The first skips hidden entries and the second takes
// names starting with a dot, so on Linux a new ".config" is counted, and counted once.
int countEntries (const juce::File& folder)
{
    return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
         + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
}
} // namespace

TEST (SystemReport, LinesAndPaddingsFromGivenFacts)
{
    const auto report = SystemInformation::buildReport (givenFacts());
    const auto expected = juce::String (expectedReport).replace ("\n", "\r\n");
    EXPECT_EQ (report, expected);
    EXPECT_TRUE (report.endsWith ("\r\n\r\n"));
    // With the CR LF pairs taken out, any LF left would be a bare one.
    EXPECT_FALSE (report.replace ("\r\n", "").containsChar ('\n'));

    // The other values of the lines that can vary.
    auto f = givenFacts();
    // Below one second the up-time is given in milliseconds; exactly 0, tested further down,
    // prints without a unit.
    f.upTimeMs = 250;
    f.pathVariable = "/usr/bin";
    // Unlike Path, a missing HOME leaves its line empty instead of saying "Undefined".
    f.homeVariable = std::nullopt;
    f.ipAddresses = {};
    f.macAddresses = {};
    // Without displays their whole section goes, and the orientation line directly follows the
    // free space. The two address headings stay even with nothing to list.
    f.displays = {};
    f.now = juce::Time (2024, 0, 5, 13, 0, 0);
    const auto other = SystemInformation::buildReport (f);
    EXPECT_TRUE (other.contains ("\r\nSystem up-time:   250 ms\r\n"));
    EXPECT_TRUE (other.contains ("\r\nTime and date:    5 Jan 2024 1:00:00pm\r\n"));
    EXPECT_TRUE (other.contains ("\r\nPath: /usr/bin\r\nHOME: \r\n\r\n"));
    EXPECT_TRUE (other.contains ("Free space in home folder: 5.0 GB\r\n\r\nOrientation: Upright\r\n\r\nNetwork IP addresses: \r\n\r\nNetwork card MAC addresses: \r\n\r\n\r\n"));
    f.upTimeMs = 0;
    EXPECT_TRUE (SystemInformation::buildReport (f).contains ("\r\nSystem up-time:   0\r\n"));
}

TEST (SystemReport, HostNamesLoseTheirLastLocalSuffix)
{
    // The match ignores case and applies to the last ".local" only, so "a.local.b.local" keeps its
    // first one. Whatever follows the match goes too: "mac.localdomain" becomes "mac". Names
    // without the suffix, and the empty name, pass unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "studio.local", "studio" },        { "Studio.LOCAL", "Studio" },
        { "a.local.b.local", "a.local.b" },  { "mac.localdomain", "mac" },
        { "studio", "studio" },              { "", "" },
    };
    for (const auto& [given, shown] : cases)
        EXPECT_EQ (Zel::lrva::SystemReport::trimLocalSuffix (given), juce::String (shown)) << given;
}

TEST (SystemReport, GatheringTheMachinesFactsCreatesNothingAndShowsNoOtherVariable)
{
    // The displays are read once per process, by the first window; the report only looks them up.
    (void) juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();

    LiravaTest::ScopedAppFolders folders;
    const auto home = folders.root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    // Only named, never created, so that its existence afterwards would show that gathering the
    // facts had made it.
    const auto temp = folders.root.getChildFile ("no-temp-yet");
    // setenv copies the text, so the pointer need only be valid during the constructor. These
    // objects are destroyed before the folders above, which puts the environment back first.
    ScopedVariable homeVar ("HOME", home.getFullPathName().toRawUTF8());
    ScopedVariable tmpVar ("TMPDIR", temp.getFullPathName().toRawUTF8());
    // Unset, the XDG default for the configuration folder is ".config" under HOME, so anything
    // made there would show up in the count for the home folder.
    ScopedVariable configVar ("XDG_CONFIG_HOME", nullptr);
    // Variable names are case-sensitive here, so this leaves PATH alone. The report must then say
    // "Undefined" rather than fall back to PATH.
    ScopedVariable pathVar ("Path", nullptr);
    // Stands for all the variables the report does not name. Its value is looked for in the whole
    // text below.
    ScopedVariable secret ("LIRAVA_TEST_SECRET", "s3cr3t-value-that-must-not-show");

    // Taken after the home folder is made, so that folder is already in the count.
    const auto before = countEntries (folders.root);
    // Without an argument the report is built from the machine's own facts, which is the path
    // under test here.
    const auto report = SystemInformation::buildReport();

    EXPECT_EQ (countEntries (home), 0) << "no folder made in the home folder";
    EXPECT_FALSE (temp.exists());
    EXPECT_FALSE (folders.settings.exists());
    EXPECT_EQ (countEntries (folders.root), before);

    EXPECT_TRUE (report.contains ("\r\nPath: Undefined\r\n")) << "PATH is not Path";
    EXPECT_TRUE (report.contains ("\r\nHOME: " + home.getFullPathName() + "\r\n"));
    // The folder's path is reported although nothing exists there.
    EXPECT_TRUE (report.contains ("\r\nLocal temp folder:              " + temp.getFullPathName() + "\r\n"));
    EXPECT_FALSE (report.contains ("s3cr3t-value"));
    EXPECT_TRUE (report.contains ("\r\nNetwork IP addresses: \r\n   127.0.0.1\r\n")) << "loopback always listed";
}

TEST (SystemInformationView, ReportEditorAndCopyButtonShareTheHeight)
{
    SystemInformation view (givenFacts());
    auto& editor = view.getReportEditor();
    EXPECT_TRUE (editor.isReadOnly());
    EXPECT_TRUE (editor.isMultiLine());
    EXPECT_TRUE (editor.isTextInputActive() == false);
    EXPECT_EQ (editor.findColour (juce::TextEditor::backgroundColourId), juce::Colour (0x00000000));
    EXPECT_EQ (editor.getFont().getHeight(), 12.0f);
    EXPECT_EQ (editor.getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (view.getCopyButton().getButtonText(), "Copy to Clipboard");

    struct Case { int w, h; juce::Rectangle<int> editorBounds, button; };
    // At 600 by 800 a margin of 8 leaves 584 by 784: an editor of 740, a gap of 8 and a button of
    // 36, ending at 792. At 10 by 10 the margins alone exceed the size, and the widths and heights
    // stop at 0 instead of going negative.
    const Case cases[] = {
        { 600, 800, { 8, 8, 584, 740 }, { 8, 756, 584, 36 } },
        { 16, 16, { 8, 8, 0, 0 }, { 8, 12, 0, 0 } },
        { 10, 10, { 8, 8, 0, 0 }, { 8, 12, 0, 0 } },
        { 24, 24, { 8, 8, 8, 3 }, { 8, 19, 8, 0 } },
    };
    for (const auto& c : cases)
    {
        // setSize lays out the children before it returns, so the bounds can be read at once.
        view.setSize (c.w, c.h);
        EXPECT_EQ (editor.getBounds(), c.editorBounds) << c.w;
        EXPECT_EQ (view.getCopyButton().getBounds(), c.button) << c.w;
    }

    LiravaTest::FakeOutsideActions outside;
    // From here to the end of the test the copy goes to the fake, not to the desktop's clipboard.
    // The fake is declared first, so it outlives this scope.
    Zel::lrva::ScopedOutsideActions useFake (outside);
    view.getCopyButton().triggerClick();
    // triggerClick only posts the click, so the message queue has to run before the clipboard is
    // read.
    LiravaTest::runPostedTasks();
    // Built again from the same fixed facts, so its time and up-time match those the view was made
    // with.
    const auto report = SystemInformation::buildReport (givenFacts());
    // The editor holds the text with LF line ends, so copying from the editor would fail here; the
    // clipboard needs the report as it was built.
    EXPECT_EQ (outside.clipboard, report) << "CR LF line ends included";
    EXPECT_EQ (editor.getText(), report.replace ("\r\n", "\n")) << "the editor shows the same lines";
}
