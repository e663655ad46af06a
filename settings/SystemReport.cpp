/*
 * Renders a SystemFacts record as text from tables of rows, where a row may carry a label, a
 * function that reads one value, a processor feature name, or a function that returns whole lines.
 * The make functions fill the tables, settingsForm and developerForm keep them, and build walks
 * one of them against the facts it is given. The tables hold no facts, so one form serves live
 * facts and those a test fills in. Nothing is gathered here: the caller must have asked
 * SystemFacts::fromSystem for the groups a form reads before calling build.
 */
#include "settings/SystemReport.h"

namespace Zel::lrva::SystemReport
{
namespace
{
using F = const SystemFacts&;

// A physical count of zero or less counts as missing, so the logical count stands in: 0 physical
// and 8 logical prints 8, while 4 and 8 prints 4.
juce::String physicalCpus (F f) { return juce::String (f.numPhysicalCpus > 0 ? f.numPhysicalCpus : f.numCpus); }
// An unknown clock of -1 is raised to 0 and prints as "0 MHz", so no negative speed reaches a
// report.
juce::String cpuSpeed (F f) { return juce::String (juce::jmax (0, f.cpuSpeedMHz)) + " MHz"; }
// The flags ask for date, time and seconds on a 12-hour clock, so 15:04:05 shows its hour as 3.
juce::String timeAndDate (F f) { return f.now.toString (true, true, true, false); }
juce::String upTime (F f) { return juce::RelativeTime::milliseconds (f.upTimeMs).getDescription(); }

// Gives six lines for each display, the last one empty: two displays make twelve lines, and an
// empty list makes none. The number of lines depends on the facts, which is why this is used
// through Row::run and not as fixed fields.
juce::StringArray displayLines (F f)
{
    juce::StringArray lines;
    int number = 0;
    for (const auto& display : f.displays)
    {
        // The number goes up before it is printed, so counting starts at 1 and follows the order
        // of facts.displays. The main display is marked where it stands, not moved to the front.
        lines.add ("Display " + juce::String (++number) + (display.isMain ? " (main)" : "") + ":");
        lines.add ("  Total area: " + display.totalArea.toString());
        lines.add ("  User area:  " + display.userArea.toString());
        lines.add ("  DPI: " + juce::String (display.dpi));
        lines.add ("  Scale: " + juce::String (display.scale));
        lines.add ({});
    }
    return lines;
}

/** Both reports end their machine part with these. */
void addStorageAndDisplays (std::vector<Row>& rows)
{
    // Inserting at the end keeps the rows the caller already has. No empty row is needed between
    // the displays and the field after them, because displayLines ends each display with an empty
    // line.
    rows.insert (rows.end(), {
        Row::field ("File System roots: ", [] (F f) { return f.fileSystemRoots.joinIntoString (", "); }),
        Row::field ("Free space in home folder: ", [] (F f) { return juce::File::descriptionOfSizeInBytes (f.freeBytesInHome); }),
        Row::text(),
        Row::run (displayLines),
        Row::field ("Orientation: ", [] (F) { return juce::String ("Upright"); }),
        Row::text(),
    });
}

// The block keeps its default width of 0, so build adds no padding and a label's own trailing
// blank is what separates it from the value. The form reads the roots, the free space and the
// displays, so its facts need folderGroup and displayGroup.
Form makeSettingsForm()
{
    Block block;
    block.rows = {
        Row::field ("Plugin name: ", [] (F f) { return f.pluginName; }),
        Row::field ("Plugin version: ", [] (F f) { return f.pluginVersion; }),
        Row::field ("Host DAW: ", [] (F f) { return f.hostDescription; }),
        Row::field ("Host file: ", [] (F f) { return f.hostFileName; }),
        Row::text(),
        Row::field ("Time and date: ", timeAndDate),
        Row::field ("System up-time: ", upTime),
        Row::text(),
        Row::field ("Operating system: ", [] (F f) { return f.operatingSystemName; }),
        Row::field ("Device type: ", [] (F f) { return f.deviceDescription; }),
        Row::field ("Manufacturer: ", [] (F f) { return f.deviceManufacturer; }),
        Row::field ("User region: ", [] (F f) { return f.userRegion; }),
        Row::field ("User language: ", [] (F f) { return f.userLanguage; }),
        Row::field ("Display language: ", [] (F f) { return f.displayLanguage; }),
        Row::text(),
        Row::field ("Number of logical CPUs: ", [] (F f) { return juce::String (f.numCpus); }),
        Row::field ("Number of physical CPUs: ", physicalCpus),
        Row::field ("Memory size: ", [] (F f) { return juce::String (f.memorySizeMb) + " MB"; }),
        Row::field ("CPU vendor: ", [] (F f) { return f.cpuVendor; }),
        Row::field ("CPU model: ", [] (F f) { return f.cpuModel; }),
        Row::field ("CPU speed: ", cpuSpeed),
        Row::feature ("CPU has MMX: ", "MMX"),
        Row::feature ("CPU has FMA3: ", "FMA3"),
        Row::feature ("CPU has FMA4: ", "FMA4"),
        Row::feature ("CPU has SSE: ", "SSE"),
        Row::feature ("CPU has SSE2: ", "SSE2"),
        Row::feature ("CPU has SSE3: ", "SSE3"),
        Row::feature ("CPU has SSSE3: ", "SSSE3"),
        Row::feature ("CPU has SSE4.1: ", "SSE4.1"),
        Row::feature ("CPU has SSE4.2: ", "SSE4.2"),
        Row::feature ("CPU has 3DNOW: ", "3DNOW"),
        Row::feature ("CPU has AVX:", "AVX"), // no blank after this colon
        Row::feature ("CPU has AVX2: ", "AVX2"),
        Row::feature ("CPU has AVX512F: ", "AVX512F"),
        Row::feature ("CPU has AVX512BW: ", "AVX512BW"),
        Row::feature ("CPU has AVX512CD: ", "AVX512CD"),
        Row::feature ("CPU has AVX512DQ: ", "AVX512DQ"),
        Row::feature ("CPU has AVX512ER: ", "AVX512ER"),
        Row::feature ("CPU has AVX512IFMA: ", "AVX512IFMA"),
        Row::feature ("CPU has AVX512PF: ", "AVX512PF"),
        Row::feature ("CPU has AVX512VBMI: ", "AVX512VBMI"),
        Row::feature ("CPU has AVX512VL: ", "AVX512VL"),
        Row::feature ("CPU has AVX512VPOPCNTDQ: ", "AVX512VPOPCNTDQ"),
        Row::feature ("CPU has Neon: ", "Neon"),
        Row::text(),
    };
    // This has to follow the assignment to block.rows, which replaces the whole vector and would
    // discard rows added earlier.
    addStorageAndDisplays (block.rows);
    return { block };
}

// Labels here end at the colon and the block width supplies the gap. Padding never shortens a
// label, so a new label as long as its block's width would run straight into its value; widen the
// block along with it. Beyond the groups the settings form needs, this one reads networkGroup.
Form makeDeveloperForm()
{
    // The longest labels, such as "CPU has AVX512VPOPCNTDQ:", have 24 characters, so a width of 25
    // leaves them one blank and puts the values in column 26.
    Block cpus { 25, {
        Row::field ("Number of logical CPUs:", [] (F f) { return juce::String (f.numCpus); }),
        Row::field ("Number of physical CPUs:", physicalCpus),
        Row::field ("Memory size:", [] (F f) { return juce::String (f.memorySizeMb) + " MB"; }),
        Row::field ("CPU vendor:", [] (F f) { return f.cpuVendor; }),
        Row::field ("CPU model:", [] (F f) { return f.cpuModel; }),
        Row::field ("CPU speed:", cpuSpeed),
        Row::feature ("CPU has MMX:", "MMX"),
        Row::feature ("CPU has SSE:", "SSE"),
        Row::feature ("CPU has SSE2:", "SSE2"),
        Row::feature ("CPU has SSE3:", "SSE3"),
        Row::feature ("CPU has SSSE3:", "SSSE3"),
        Row::feature ("CPU has SSE4.1:", "SSE4.1"),
        Row::feature ("CPU has SSE4.2:", "SSE4.2"),
        Row::feature ("CPU has 3DNOW:", "3DNOW"),
        Row::feature ("CPU has AVX:", "AVX"),
        Row::feature ("CPU has AVX2:", "AVX2"),
        Row::feature ("CPU has AVX512F:", "AVX512F"),
        Row::feature ("CPU has AVX512BW:", "AVX512BW"),
        Row::feature ("CPU has AVX512CD:", "AVX512CD"),
        Row::feature ("CPU has AVX512DQ:", "AVX512DQ"),
        Row::feature ("CPU has AVX512ER:", "AVX512ER"),
        Row::feature ("CPU has AVX512IFMA:", "AVX512IFMA"),
        Row::feature ("CPU has AVX512PF:", "AVX512PF"),
        Row::feature ("CPU has AVX512VBMI:", "AVX512VBMI"),
        Row::feature ("CPU has AVX512VL:", "AVX512VL"),
        Row::feature ("CPU has AVX512VPOPCNTDQ:", "AVX512VPOPCNTDQ"),
        Row::feature ("CPU has Neon:", "Neon"),
        Row::text(),
    } };

    // Width 0 again: the rows shared with the settings form bring their own trailing blanks, and
    // the rows added below do the same.
    Block tail;
    addStorageAndDisplays (tail.rows);
    // The two address lists are runs because their length varies; an empty list leaves just its
    // heading and the empty row. The environment rows treat a missing variable differently: an
    // absent path prints "Undefined", while an absent HOME prints nothing after its label, just as
    // an empty one would.
    tail.rows.insert (tail.rows.end(), {
        Row::text ("Network IP addresses: "),
        Row::run ([] (F f)
        {
            juce::StringArray lines;
            for (const auto& address : f.ipAddresses)
                lines.add ("   " + address);
            return lines;
        }),
        Row::text(),
        Row::text ("Network card MAC addresses: "),
        Row::run ([] (F f) { return f.macAddresses; }),
        Row::text(),
        Row::text(),
        Row::text ("Environment Variable:"),
        Row::field ("Path: ", [] (F f) { return f.pathVariable.value_or ("Undefined"); }),
        Row::field ("HOME: ", [] (F f) { return f.homeVariable.value_or (juce::String()); }),
        Row::text(),
    });

    // The order of the blocks is the order of the report. Each block ends with its own empty row,
    // since build puts nothing between blocks.
    return {
        { 0, { Row::text ("Here are a few system statistics..."), Row::text() } },
        { 18, {
            Row::field ("Time and date:", timeAndDate),
            Row::field ("System up-time:", upTime),
            Row::field ("Compilation date:", [] (F f) { return f.compiled.toString (true, false); }),
            Row::text(),
            Row::field ("Operating system:", [] (F f) { return f.operatingSystemName; }),
            Row::field ("Host name:", [] (F f) { return trimLocalSuffix (f.hostName); }),
            Row::field ("Device type:", [] (F f) { return f.deviceDescription; }),
            Row::field ("Manufacturer:", [] (F f) { return f.deviceManufacturer; }),
            Row::field ("User logon name:", [] (F f) { return f.logonName; }),
            Row::field ("Full user name:", [] (F f) { return f.fullUserName; }),
            Row::field ("User region:", [] (F f) { return f.userRegion; }),
            Row::field ("User language:", [] (F f) { return f.userLanguage; }),
            Row::field ("Display language:", [] (F f) { return f.displayLanguage; }),
            Row::text(),
        } },
        cpus,
        { 28, {
            Row::field ("Current working directory:", [] (F f) { return f.workingDirectory; }),
            Row::field ("Current application file:", [] (F f) { return f.applicationFile; }),
            Row::field ("Current executable file:", [] (F f) { return f.executableFile; }),
            Row::field ("Invoked executable file:", [] (F f) { return f.invokedExecutableFile; }),
            Row::text(),
        } },
        { 32, {
            Row::field ("User home folder:", [] (F f) { return f.homeFolder; }),
            Row::field ("User desktop folder:", [] (F f) { return f.desktopFolder; }),
            Row::field ("User documents folder:", [] (F f) { return f.documentsFolder; }),
            Row::field ("User application data folder:", [] (F f) { return f.applicationDataFolder; }),
            Row::field ("User music folder:", [] (F f) { return f.musicFolder; }),
            Row::field ("User movies folder:", [] (F f) { return f.moviesFolder; }),
            Row::field ("User pictures folder:", [] (F f) { return f.picturesFolder; }),
            Row::field ("Common application data folder:", [] (F f) { return f.commonApplicationDataFolder; }),
            Row::field ("Common documents folder:", [] (F f) { return f.commonDocumentsFolder; }),
            Row::field ("Local temp folder:", [] (F f) { return f.tempFolder; }),
            Row::text(),
        } },
        tail,
    };
}
} // namespace

// Walks blocks and rows in order and appends to one string. A form without rows gives an empty
// text.
juce::String build (const Form& form, const SystemFacts& facts)
{
    juce::String text;
    const auto line = [&text] (const juce::String& content) { text << content << "\r\n"; };

    for (const auto& block : form)
        for (const auto& row : block.rows)
        {
            // The order of these tests decides what a row is: lines win over a feature, a feature
            // over a value, and a row with none of them is plain text. A Row with several members
            // set prints just the first kind found.
            if (row.lines != nullptr)
            {
                for (const auto& each : row.lines (facts))
                    line (each);
            }
            else if (row.cpuFeature != nullptr)
            {
                // A feature that is not listed in the facts prints "no", the same as one listed as
                // absent.
                line (juce::String (row.label).paddedRight (' ', block.labelWidth)
                      + (facts.hasCpuFeature (row.cpuFeature) ? "yes" : "no"));
            }
            else if (row.value != nullptr)
            {
                line (juce::String (row.label).paddedRight (' ', block.labelWidth) + row.value (facts));
            }
            else
            {
                // Plain text is not padded, so headings and empty rows carry no trailing blanks
                // from the block width.
                line (row.label);
            }
        }

    return text;
}

const Form& settingsForm()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // Initialisation of a local static is thread-safe, and the form is const afterwards.
    static const Form form = makeSettingsForm();
    return form;
}

const Form& developerForm()
{
    static const Form form = makeDeveloperForm();
    return form;
}

juce::String trimLocalSuffix (const juce::String& hostName)
{
    // The search runs on a lower-case copy but the cut is made in the original, so the remaining
    // letters keep their case: "Studio.Local" is found at 6 and gives "Studio". Without a match
    // the index is -1 and the name is returned unchanged.
    const auto at = hostName.toLowerCase().lastIndexOf (".local");
    return at >= 0 ? hostName.substring (0, at) : hostName;
}
} // namespace Zel::lrva::SystemReport
