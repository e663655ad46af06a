// "developer.json": what each kind of file gives the two options, and that a damaged file never
// takes the reader down.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "AppTestSupport.h"
#include "devtools/DeveloperOptionsProvider.h"

using Zel::lrva::DeveloperOptionsProvider;

namespace
{
// The provider is a singleton, so its options live on from one case and one test to the next. That
// is why each case sets known values first, loads a file and reads both options back.
class DeveloperOptionsTest : public LiravaTest::AppTest
{
protected:
    // The folder has to be there before a test can place a file or a pipe in it.
    DeveloperOptionsTest() { folders.settings.createDirectory(); }

    juce::File file() const { return folders.settings.getChildFile ("developer.json"); }

    static DeveloperOptionsProvider& provider() { return *DeveloperOptionsProvider::getInstance(); }
    static juce::var flag() { return provider().getOption (DeveloperOptionsProvider::analyticsGaSendDebugFlag); }
    static juce::var deviceName() { return provider().getOption (DeveloperOptionsProvider::analyticsGaCustomDeviceName); }

    // A flag of true and a name that no case expects, so a value left over from before shows up in
    // the comparison.
    static void setEarlierValues()
    {
        provider().setOption (DeveloperOptionsProvider::analyticsGaSendDebugFlag, true);
        provider().setOption (DeveloperOptionsProvider::analyticsGaCustomDeviceName, "Earlier");
    }
};

// nested (3) gives "[[[]]]": well-formed JSON whose one difficulty is its depth.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST_F (DeveloperOptionsTest, EveryReadableFileReplacesBothOptions)
{
    struct Case { const char* name; juce::String text; juce::var flag, deviceName; };
    // A void var means "not set". A file is taken whole or not at all: the cut-off, too deep and
    // too large texts each begin with a good flag, and it must not come through. The padding alone
    // is as long as the limit, so the members around it push the file over.
    const Case cases[] = {
        { "both members", R"({"analytics_ga_send_debug_flag": true, "analytics_ga_custom_device_name": "Rig"})", true, "Rig" },
        { "other members ignored", R"({"analytics_ga_send_debug_flag": false, "colour": "red"})", false, juce::var() },
        { "only the name: the flag is cleared", R"({"analytics_ga_custom_device_name": "Rig"})", juce::var(), "Rig" },
        { "an empty name stays a text", R"({"analytics_ga_custom_device_name": ""})", juce::var(), "" },
        { "null members are not set", R"({"analytics_ga_send_debug_flag": null, "analytics_ga_custom_device_name": null})", juce::var(), juce::var() },
        { "names match letter case exactly", R"({"Analytics_GA_Send_Debug_Flag": true})", juce::var(), juce::var() },
        { "a value of another type is kept as it stands", R"({"analytics_ga_send_debug_flag": 1})", 1, juce::var() },
        { "a top-level array", "[1, 2]", juce::var(), juce::var() },
        { "not JSON", "{ not json", juce::var(), juce::var() },
        { "cut off mid-way", R"({"analytics_ga_send_debug_flag": true, "analytics_ga_cus)", juce::var(), juce::var() },
        { "empty", "", juce::var(), juce::var() },
        { "nested beyond the parser's safe depth", R"({"analytics_ga_send_debug_flag": true, "x": )" + nested (100000) + "}", juce::var(), juce::var() },
        { "larger than an options file can be", R"({"analytics_ga_send_debug_flag": true, "pad": ")"
                                                    + juce::String::repeatedString ("x", (int) DeveloperOptionsProvider::maximumFileBytes) + "\"}",
          juce::var(), juce::var() },
        { "a byte-order mark", juce::String::fromUTF8 ("\xef\xbb\xbf") + R"({"analytics_ga_custom_device_name": "Rig"})", juce::var(), "Rig" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setEarlierValues();
        // Written without a byte-order mark and with line ends as they stand, so the file holds
        // just the bytes of the case; the case about the mark brings its own.
        ASSERT_TRUE (file().replaceWithText (c.text, false, false, nullptr));
        provider().loadFromFile (file());
        EXPECT_EQ (flag(), c.flag);
        EXPECT_EQ (deviceName(), c.deviceName);
        // Needed beside the comparison above, because a var holding false equals a void one.
        // Without it, a flag set to false would pass where an unset one is expected.
        EXPECT_EQ (flag().isVoid(), c.flag.isVoid());
    }
}

TEST_F (DeveloperOptionsTest, NoReadableFileLeavesTheOptionsAsTheyWere)
{
    // Each function gets the usual path, puts there what the case needs and returns the file to
    // load, which for the last case is a different one.
    struct Case { const char* name; std::function<juce::File (const juce::File&)> make; };
    const Case cases[] = {
        { "missing", [] (const juce::File& f) { return f; } },
        { "a folder of that name", [] (const juce::File& f) { f.createDirectory(); return f; } },
        { "a named pipe, which would block a plain reader", [] (const juce::File& f) { ::mkfifo (f.getFullPathName().toRawUTF8(), 0600); return f; } },
        { "an empty path", [] (const juce::File&) { return juce::File(); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setEarlierValues();
        const auto target = c.make (file());
        // Opening a pipe to read waits for a writer, and there is none here, so a reader that
        // opened it plainly would hang the test instead of failing it.
        provider().loadFromFile (target);
        // The counterpart of the test above: a file with unusable content clears the options,
        // while having no file to read keeps them.
        EXPECT_EQ (flag(), juce::var (true));
        EXPECT_EQ (deviceName(), juce::var ("Earlier"));
        (void) file().deleteRecursively();
    }
}
