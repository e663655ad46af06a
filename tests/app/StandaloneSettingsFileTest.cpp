// The standalone app's own settings file (`~/.config/Lirava Beta.settings`), which JUCE's
// standalone holder parses before any of our code runs: a file that would crash the parser or
// the holder's later reads is set aside beside itself (never deleted) and the app starts with
// defaults, saying so; a sound file is kept as it is. Checked on its own, and by starting the
// built app on a screen of its own.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "plugin/standalone/StandaloneSettingsFile.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <string>

namespace
{
namespace Check = Zel::Utility::StandaloneSettingsFile;
using Kind = Check::Outcome::Kind;

juce::String repeated (const juce::String& piece, int times)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < times; ++i)
        out << piece;
    return out.toUTF8();
}

juce::String nestedXml (int depth) { return repeated ("<a>", depth) + repeated ("</a>", depth); }

/** A settings file as JUCE's standalone holder writes one: its audio setup as a child element,
    its plug-in state as text, and a marker of the test's own. */
void writeSettings (const juce::File& file, juce::PropertiesFile::StorageFormat format,
                    const juce::String& audioSetup = "<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"48000.0\"/>")
{
    juce::PropertiesFile::Options options;
    options.storageFormat = format;
    juce::PropertiesFile properties (file, options);
    properties.setValue ("audioSetup", audioSetup);
    properties.setValue ("filterState", "AAECAwQFBgc=");
    properties.setValue ("lirava-marker", "kept");
    ASSERT_TRUE (properties.save());
}

// As a string: two empty MemoryBlocks compare through memcmp on null pointers.
std::string bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes.isEmpty() ? std::string() : std::string (static_cast<const char*> (bytes.getData()), bytes.getSize());
}

void writeBytes (const juce::File& file, const void* data, size_t size)
{
    ASSERT_TRUE (file.replaceWithData (data, size));
}

void writeText (const juce::File& file, const juce::String& text) { ASSERT_TRUE (file.replaceWithText (text, false, false, nullptr)); }

void cutShort (const juce::File& file, size_t bytes)
{
    const auto whole = bytesOf (file);
    ASSERT_GT (whole.size(), bytes);
    writeBytes (file, whole.data(), whole.size() - bytes);
}

/** Text whose UTF-8 bytes put the middle of a three-byte character at byte 8192, where the
    holder's first look at the root ends: `before` and padding, the character, then `after`. */
juce::String cutAtTheFirstLook (const juce::String& before, const juce::String& after)
{
    const auto padding = 8191 - (int) before.getNumBytesAsUTF8();
    const auto text = before + repeated ("a", padding) + juce::String::fromUTF8 ("\xe3\x81\x82") + after;
    EXPECT_EQ ((unsigned char) text.toRawUTF8()[8192] & 0xc0, 0x80) << "byte 8192 continues a character";
    return text;
}

struct Case
{
    const char* name;
    std::function<void (const juce::File&)> write;
    bool setAside;
    const char* reason; ///< a piece of the message when set aside
};

const std::vector<Case>& cases()
{
    static const std::vector<Case> all {
        { "as JUCE writes it", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsXML); }, false, "" },
        { "binary form", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsBinary); }, false, "" },
        { "compressed binary form", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsCompressedBinary); }, false, "" },
        { "empty", [] (const juce::File& f) { writeText (f, ""); }, false, "" },
        // JUCE reads these in part or not at all, and writes its defaults over them at quit.
        { "not XML at all", [] (const juce::File& f) { writeText (f, "just some words"); }, true, "not a settings document" },
        { "XML of another kind", [] (const juce::File& f) { writeText (f, "<SETTINGS><VALUE name=\"a\" val=\"b\"/></SETTINGS>"); },
          true, "not a settings document" },
        { "XML cut short", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsXML); cutShort (f, 20); },
          true, "not a settings document" },
        { "binary form cut short", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsBinary); cutShort (f, 3); },
          true, "cut short or damaged" },
        { "compressed binary form cut short", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsCompressedBinary); cutShort (f, 6); },
          true, "cut short or damaged" },
        { "compressed binary form with a flipped bit", [] (const juce::File& f) {
              writeSettings (f, juce::PropertiesFile::storeAsCompressedBinary);
              auto bytes = bytesOf (f);
              bytes[bytes.size() / 2] ^= 0x08;
              writeBytes (f, bytes.data(), bytes.size()); },
          true, "cut short or damaged" },
        { "nested deep", [] (const juce::File& f) { writeText (f, "<PROPERTIES>" + nestedXml (200000) + "</PROPERTIES>"); },
          true, "nests deeper than 64 levels" },
        { "nested deep after a byte-order mark", [] (const juce::File& f) { writeText (f, "\xef\xbb\xbf<PROPERTIES>" + nestedXml (1000) + "</PROPERTIES>"); },
          true, "nests deeper" },
        { "nested deep in UTF-16", [] (const juce::File& f) { ASSERT_TRUE (f.replaceWithText ("<PROPERTIES>" + nestedXml (1000) + "</PROPERTIES>", true, true, nullptr)); },
          true, "nests deeper" },
        // The holder parses the audio setup again from the value's text when it opens the device.
        { "a deep audio setup kept as a value", [] (const juce::File& f) {
              writeText (f, "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + repeated ("&lt;a&gt;", 1000) + "\"/></PROPERTIES>"); },
          true, "a value inside it" },
        // 100,000 levels of it (1.9 MB): JUCE builds the value in quadratic time, so the check
        // refuses it before it parses the file.
        { "escaped markup 100,000 levels deep in a value", [] (const juce::File& f) {
              writeText (f, "<PROPERTIES><VALUE name=\"audioSetup\" val=\"" + repeated ("&lt;a&gt;", 100000) + repeated ("&lt;/a&gt;", 100000) + "\"/></PROPERTIES>"); },
          true, "too costly to read" },
        { "a deep audio setup in the binary form", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsBinary, nestedXml (1000)); },
          true, "a value inside it" },
        { "a deep audio setup compressed", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsCompressedBinary, nestedXml (1000)); },
          true, "a value inside it" },
        { "compressed past the limit", [] (const juce::File& f) { writeSettings (f, juce::PropertiesFile::storeAsCompressedBinary, repeated ("a", 9 * 1024 * 1024)); },
          true, "longer than" },
        { "longer than the limit", [] (const juce::File& f) { writeText (f, "<PROPERTIES>" + repeated (" ", 9 * 1024 * 1024) + "</PROPERTIES>"); },
          true, "longer than" },
        { "with a document type", [] (const juce::File& f) { writeText (f, "<!DOCTYPE x [<!ENTITY a \"b\">]><PROPERTIES/>"); },
          true, "document type" },
        // The holder's first look reads the root's start from the first 8 KiB alone.
        { "a root start cut inside a character by the first look", [] (const juce::File& f) {
              writeText (f, cutAtTheFirstLook ("<PROPERTIES a=\"", "\"/>")); },
          true, "first element" },
        { "a value cut inside a character by the first look", [] (const juce::File& f) {
              writeText (f, cutAtTheFirstLook ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"lastStateFile\" val=\"", "\"/>\n</PROPERTIES>\n")); },
          false, "" },
        { "cut inside a character", [] (const juce::File& f) {
              const char bytes[] = "<PROPERTIES><VALUE name=\"a\" val=\"\xe3";
              writeBytes (f, bytes, sizeof (bytes) - 1); },
          true, "not valid UTF-8" },
    };
    return all;
}

TEST (StandaloneSettingsFile, IsWhereJucesStandaloneHolderKeepsIt)
{
    EXPECT_EQ (Check::getDefaultFile(), juce::File ("~/.config/Lirava Beta.settings"));

    // The file the check looks at is a copy of the holder's options: the built app, started with an
    // empty HOME and quit as a user quits it (JUCE's SIGINT handler quits the app), saves its
    // settings where JUCE's holder really keeps them, and that must be the file the check reads.
    Zel::lrva::testing::ScratchFolder home;
    const juce::String script = R"sh(
        "$0" > "$HOME/app.log" 2>&1 &
        pid=$!
        for _ in $(seq 300); do
            kill -0 "$pid" 2> /dev/null || break
            [ -n "$(xdotool search --name "^Lirava Beta$" 2> /dev/null | head -1)" ] && break
            sleep 0.2
        done
        kill -INT "$pid" 2> /dev/null
        for _ in $(seq 300); do kill -0 "$pid" 2> /dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2> /dev/null; wait "$pid" 2> /dev/null
        cat "$HOME/app.log"
        cd "$HOME" && find . -name "*.settings" -printf "settings file: %P\n"
        exit 0)sh";
    juce::ChildProcess process;
    const juce::StringArray command { "env", "HOME=" + home.get().getFullPathName(),
                                      "LIRAVA_SETTINGS_DIR=" + home.get().getChildFile ("settings").getFullPathName(),
                                      "LIRAVA_VOICEBANK_ROOT=" + home.get().getChildFile ("voicebanks").getFullPathName(),
                                      "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                      "bash", "-c", script, LIRAVA_STANDALONE_APP };
    ASSERT_TRUE (process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr));
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);

    juce::StringArray written;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("settings file: "))
            written.add (line.fromFirstOccurrenceOf ("settings file: ", false, false));
    const auto relative = Check::getDefaultFile().getRelativePathFrom (juce::File::getSpecialLocation (juce::File::userHomeDirectory));
    EXPECT_EQ (written.joinIntoString (", "), relative) << output;
}

TEST (StandaloneSettingsFile, SetsAsideOnlyWhatWouldHarmTheApp)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        Zel::lrva::testing::ScratchFolder scratch;
        const auto file = scratch.get().getChildFile ("Lirava Beta.settings");
        c.write (file);
        const auto before = bytesOf (file);

        const auto outcome = Check::check (file);

        if (! c.setAside)
        {
            EXPECT_EQ (outcome.kind, Kind::kept);
            EXPECT_TRUE (outcome.message.isEmpty()) << outcome.message;
            EXPECT_EQ (bytesOf (file), before);
            EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 1);
            continue;
        }

        EXPECT_EQ (outcome.kind, Kind::setAside) << outcome.message;
        if (outcome.kind != Kind::setAside)
            continue;
        EXPECT_FALSE (file.exists());
        EXPECT_EQ (outcome.setAsideAs.getParentDirectory(), file.getParentDirectory());
        EXPECT_EQ (bytesOf (outcome.setAsideAs), before) << "set aside whole";
        EXPECT_TRUE (outcome.message.contains (c.reason)) << outcome.message;
        EXPECT_TRUE (outcome.message.contains (outcome.setAsideAs.getFullPathName())) << outcome.message;
        EXPECT_TRUE (outcome.message.contains ("default settings")) << outcome.message;
    }
}

TEST (StandaloneSettingsFile, KeptFilesAreReadByJuceAsWritten)
{
    // What is let through still gives JUCE its values (the check reads, never rewrites).
    for (const auto format : { juce::PropertiesFile::storeAsXML, juce::PropertiesFile::storeAsBinary,
                               juce::PropertiesFile::storeAsCompressedBinary })
    {
        Zel::lrva::testing::ScratchFolder scratch;
        const auto file = scratch.get().getChildFile ("Lirava Beta.settings");
        writeSettings (file, format);
        ASSERT_EQ (Check::check (file).kind, Kind::kept);

        juce::PropertiesFile properties (file, {});
        EXPECT_EQ (properties.getValue ("lirava-marker"), "kept") << (int) format;
        EXPECT_NE (properties.getXmlValue ("audioSetup"), nullptr) << (int) format;
    }
}

TEST (StandaloneSettingsFile, ASecondBadFileNeverReplacesTheFirstSetAside)
{
    Zel::lrva::testing::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("Lirava Beta.settings");

    writeText (file, "<PROPERTIES>" + nestedXml (100) + "</PROPERTIES>");
    const auto first = Check::check (file);
    ASSERT_EQ (first.kind, Kind::setAside);
    const auto firstBytes = bytesOf (first.setAsideAs);

    writeText (file, "<!DOCTYPE x><PROPERTIES/>");
    const auto second = Check::check (file);
    ASSERT_EQ (second.kind, Kind::setAside);

    EXPECT_EQ (first.setAsideAs.getFileName(), "Lirava Beta.settings.unreadable");
    EXPECT_EQ (second.setAsideAs.getFileName(), "Lirava Beta.settings(2).unreadable") << "as the settings document names it";
    EXPECT_EQ (bytesOf (first.setAsideAs), firstBytes);
    EXPECT_EQ (bytesOf (second.setAsideAs), "<!DOCTYPE x><PROPERTIES/>");
}

TEST (StandaloneSettingsFile, MissingFilesAndFoldersAreLeftAlone)
{
    Zel::lrva::testing::ScratchFolder scratch;
    const auto missing = scratch.get().getChildFile ("Lirava Beta.settings");
    EXPECT_EQ (Check::check (missing).kind, Kind::kept);
    EXPECT_FALSE (missing.exists());

    ASSERT_TRUE (missing.createDirectory());
    EXPECT_EQ (Check::check (missing).kind, Kind::kept);
    EXPECT_TRUE (missing.isDirectory());
}

TEST (StandaloneSettingsFile, WhatIsNotARegularFileIsNeverOpenedAndGoesAside)
{
    // JUCE opens the file blocking: a pipe left there would keep the app from ever starting.
    Zel::lrva::testing::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("Lirava Beta.settings");
    ASSERT_TRUE (Zel::lrva::testing::makeFifo (file));
    const Zel::lrva::testing::FifoUnblocker unblocker (file);

    const auto outcome = Check::check (file);

    EXPECT_FALSE (unblocker.hadToUnblock()) << "held in a blocking open()";
    ASSERT_EQ (outcome.kind, Kind::setAside) << outcome.message;
    EXPECT_TRUE (Zel::lrva::testing::isFifo (outcome.setAsideAs)) << "set aside as it was";
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (outcome.message.contains ("not a regular file")) << outcome.message;
}

//==============================================================================
/** The built app started once on a screen of its own with HOME at `home`: whether its window
    appeared with the app still running, and everything it printed. */
struct AppStart
{
    bool windowShown = false;
    juce::String output;
};

AppStart startAppOnce (const juce::File& home)
{
    // The window's appearance means the settings were read and the window built; the app is still
    // alive then, and is ended by the script.
    const juce::String script = R"sh(
        "$0" > "$HOME/app.log" 2>&1 &
        pid=$!
        window=""
        for _ in $(seq 300); do
            kill -0 "$pid" 2> /dev/null || break
            window="$(xdotool search --name "^Lirava Beta$" 2> /dev/null | head -1)" || true
            [ -n "$window" ] && break
            sleep 0.2
        done
        alive=0; kill -0 "$pid" 2> /dev/null && alive=1
        kill "$pid" 2> /dev/null; wait "$pid" 2> /dev/null
        cat "$HOME/app.log"
        [ -n "$window" ] && [ "$alive" = 1 ] && echo "lirava-window-shown"
        exit 0)sh";

    juce::ChildProcess process;
    const juce::StringArray command { "env", "HOME=" + home.getFullPathName(),
                                      "LIRAVA_SETTINGS_DIR=" + home.getChildFile ("settings").getFullPathName(),
                                      "LIRAVA_VOICEBANK_ROOT=" + home.getChildFile ("voicebanks").getFullPathName(),
                                      "xvfb-run", "-a", "-s", "-screen 0 1280x1024x24",
                                      "bash", "-c", script, LIRAVA_STANDALONE_APP };
    AppStart start;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        start.output = "the app did not start";
        return start;
    }

    start.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (120000);
    start.windowShown = start.output.contains ("lirava-window-shown");
    return start;
}

TEST (StandaloneSettingsFileApp, StartsWithDefaultsOverADeepFileAndSetsItAside)
{
    Zel::lrva::testing::ScratchFolder home;
    const auto config = home.get().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto file = config.getChildFile ("Lirava Beta.settings");
    writeText (file, "<?xml version=\"1.0\"?>\n<PROPERTIES>" + nestedXml (200000) + "</PROPERTIES>");
    const auto before = bytesOf (file);

    const auto start = startAppOnce (home.get());

    EXPECT_TRUE (start.windowShown) << start.output;
    const auto setAside = config.getChildFile ("Lirava Beta.settings.unreadable");
    EXPECT_EQ (bytesOf (setAside), before) << "set aside whole, beside itself";
    EXPECT_TRUE (start.output.contains ("Lirava Beta: The settings file " + file.getFullPathName() + " is not read: its text nests deeper"))
        << start.output;
    EXPECT_TRUE (start.output.contains ("set aside as " + setAside.getFullPathName())) << start.output;
}

TEST (StandaloneSettingsFileApp, KeepsASoundFile)
{
    Zel::lrva::testing::ScratchFolder home;
    const auto config = home.get().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto file = config.getChildFile ("Lirava Beta.settings");
    writeSettings (file, juce::PropertiesFile::storeAsXML);

    const auto start = startAppOnce (home.get());

    EXPECT_TRUE (start.windowShown) << start.output;
    EXPECT_FALSE (start.output.contains ("settings file")) << start.output;
    EXPECT_EQ (config.findChildFiles (juce::File::findFiles, false, "*.unreadable").size(), 0);
    // JUCE may save it again on quit, with the values it read.
    EXPECT_EQ (juce::PropertiesFile (file, {}).getValue ("lirava-marker"), "kept");
}

TEST (StandaloneSettingsFileApp, StartsOverAPipeAndSetsItAside)
{
    // Before, the app was held in open() for good: no window, no message (the script ends it).
    Zel::lrva::testing::ScratchFolder home;
    const auto config = home.get().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto file = config.getChildFile ("Lirava Beta.settings");
    ASSERT_TRUE (Zel::lrva::testing::makeFifo (file));

    const auto start = startAppOnce (home.get());

    EXPECT_TRUE (start.windowShown) << start.output;
    EXPECT_TRUE (Zel::lrva::testing::isFifo (config.getChildFile ("Lirava Beta.settings.unreadable"))) << start.output;
    EXPECT_TRUE (start.output.contains ("not a regular file")) << start.output;
}

TEST (StandaloneSettingsFileApp, ACompressedFileCutShortIsSetAsideNotWrittenOver)
{
    // JUCE reads such a file in part without a word, and writes what it got over it at quit.
    Zel::lrva::testing::ScratchFolder home;
    const auto config = home.get().getChildFile (".config");
    ASSERT_TRUE (config.createDirectory());
    const auto file = config.getChildFile ("Lirava Beta.settings");
    writeSettings (file, juce::PropertiesFile::storeAsCompressedBinary);
    cutShort (file, 6);
    const auto before = bytesOf (file);

    const auto start = startAppOnce (home.get());

    EXPECT_TRUE (start.windowShown) << start.output;
    EXPECT_EQ (bytesOf (config.getChildFile ("Lirava Beta.settings.unreadable")), before) << start.output;
    EXPECT_TRUE (start.output.contains ("cut short or damaged")) << start.output;
}
} // namespace
