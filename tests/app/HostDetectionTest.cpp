// Host detection: which hosts may make the voice sound, and the processor's gate.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "plugin/SVSHostDetectionAdapter.h"
#include "tests/app/SVSTestSupport.h"

using namespace LiravaTests;
using Zel::lrva::SVSHostDetectionAdapter;

namespace
{

// The table pins down the parsing. Spaces around the version go, then a leading v or the word
// version with its colon, and the rest must be exactly two parts with 15 as the first. So "version
// : 15.4" leaves 15 and 4 and passes, while "15.0.1" has three parts and fails. The first part is
// compared as text, since 015 is refused.
TEST (HostDetection, NamesAndVersionsOfSupportedHosts)
{
    struct Case { const char* name; const char* version; bool supported; };
    const Case cases[] = {
        { "Harbrook", "15.0", true },
        { "Harbrook Pro Studio Edition", "15.0", true },
        { "MOLVANE", "Version: 15.2", true },
        { "molvane", "version15.0", true },
        { "harbrook", "v15.1", true },
        { "Harbrook", "V 15.1", true },
        { "Harbrook", "15.X", true },
        { "Harbrook", "15.", true },        // the empty second part meets x
        { "Harbrook", "15 . 3", true },     // parts are trimmed
        { "Harbrook", "  15.9  ", true },
        { "Harbrook", "version : 15.4", true },
        { " Harbrook", "15.0", false },     // no trimming of the name
        { "Harbroo", "15.0", false },
        { "", "15.0", false },
        { "Other Host", "15.0", false },
        { "Harbrook", "15", false },
        { "Harbrook", "15.0.1", false },
        { "Harbrook", "14.0", false },
        { "Harbrook", "015.0", false },
        { "Harbrook", "", false },
        { "Harbrook", "ver15.0", false },   // only the v goes, leaving er15
        { "Harbrook", ":15.0", false },     // a colon goes only after the word
        { "Harbrook", "vv15.0", false },
        { "Harbrook", ".", false },
    };

    // The message quotes both strings, so cases that differ only in spaces can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ (SVSHostDetectionAdapter::isSupportedHost (c.name, c.version), c.supported)
            << "\"" << c.name << "\" \"" << c.version << "\"";
}

//==============================================================================
/** The processor as the host sees it: its singing-voice object through the extension query. */
struct ProcessorHost : ::testing::Test
{
    AudioPluginAudioProcessor processor;
    TestHostContext host;

    // The query reports success as 0; any other result gives an empty reference.
    Lirava::TestHost::HostRef<SVS::IPlugin> pluginObject()
    {
        void* obj = nullptr;

        if (processor.queryIAudioProcessor (SVS::IPlugin::iid.tuid(), &obj) != 0)
            return {};

        return Lirava::TestHost::HostRef<SVS::IPlugin> (static_cast<SVS::IPlugin*> (obj));
    }

    // A property that was not set would convert to false, so expecting true on a new processor
    // also proves that the property is written before any host attaches.
    bool notAvailableShown() const
    {
        return (bool) processor.getEditorState().getProperty (SVSHostDetectionAdapter::isShowNotAvailableScreen);
    }

    bool hostBit() const { return (processor.getAvailabilityBits().load() & SVSHostDetectionAdapter::hostSupportedBit) != 0; }

    // The name and version are in place before the context is handed over, so a processor that
    // asks for them while attaching reads the new pair.
    void attachAs (const char* name, const char* version)
    {
        host.edit ([&] (auto& s) { s.hostName = name; s.hostVersion = version; });
        pluginObject()->setHostContext (host.context);
    }
};

TEST_F (ProcessorHost, GateFollowsTheHostThatIsAttached)
{
    // Until the host says who it is: not available.
    EXPECT_TRUE (notAvailableShown());
    EXPECT_FALSE (hostBit());

    attachAs ("Other", "15.0");
    // The gate is already closed, so there is no change to wait for; a fixed pump gives a wrong
    // decision time to show itself.
    pumpFor (30);
    EXPECT_TRUE (notAvailableShown());
    EXPECT_FALSE (hostBit());

    attachAs ("Harbrook", "15.0");
    ASSERT_TRUE (pumpUntil ([&] { return hostBit(); }));
    EXPECT_FALSE (notAvailableShown());

    // The name stays supported and only the version changes, so the gate has to close again after
    // having been open.
    attachAs ("Harbrook", "16.0");
    ASSERT_TRUE (pumpUntil ([&] { return ! hostBit(); }));
    EXPECT_TRUE (notAvailableShown());

    attachAs ("Molvane", "v15.3");
    ASSERT_TRUE (pumpUntil ([&] { return hostBit(); }));

    pluginObject()->setHostContext (nullptr); // detaching makes the host unsupported again
    ASSERT_TRUE (pumpUntil ([&] { return ! hostBit(); }));
    EXPECT_TRUE (notAvailableShown());
}

TEST_F (ProcessorHost, NoteMessagesLeaveTheGateAlone)
{
    attachAs ("Harbrook", "15.0");
    ASSERT_TRUE (pumpUntil ([&] { return hostBit(); }));
    // Gate work still pending from the attachment must finish first, or it would overwrite the
    // sentinel and fail the test for the wrong reason.
    pumpFor (20);

    // A sentinel in the property: a decision would overwrite it, a note message must not.
    auto editorState = processor.getEditorState();
    editorState.setProperty (SVSHostDetectionAdapter::isShowNotAvailableScreen, "sentinel", nullptr);

    host.setNotes ({ hostNote (0, 1, 60) });
    auto plugin = pluginObject();
    plugin->activate();
    auto listener = Lirava::TestHost::queryPlugin<SVS::ISequenceStorageChangeListener> (plugin.get());
    ASSERT_TRUE (listener);
    EXPECT_EQ (listener->onSequenceStorageChanged(), SVS::kResultOk);
    // The note's arrival proves that the message was handled; the pump after it leaves time for a
    // late gate decision to replace the sentinel.
    ASSERT_TRUE (pumpUntil ([&] { return processor.getSequenceStorage()->getSequence().notes.size() == 1; }));
    pumpFor (20);

    EXPECT_EQ (editorState.getProperty (SVSHostDetectionAdapter::isShowNotAvailableScreen).toString(), "sentinel");
    EXPECT_TRUE (hostBit());
    // The fixture destroys its host before its processor, in reverse order of declaration, so the
    // context is detached while it still exists.
    plugin->setHostContext (nullptr);
}

TEST (HostDetectionStandalone, StandaloneIsAlwaysSupported)
{
    // The wrapper type is picked up during construction, so it is set just before the processor is
    // made and put back just after, or later processors would be standalone too.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    AudioPluginAudioProcessor processor;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    const auto shown = [&] { return (bool) processor.getEditorState().getProperty (SVSHostDetectionAdapter::isShowNotAvailableScreen); };
    const auto bit = [&] { return (processor.getAvailabilityBits().load() & SVSHostDetectionAdapter::hostSupportedBit) != 0; };
    EXPECT_FALSE (shown());
    EXPECT_TRUE (bit());

    // Even a host context with no name keeps it available.
    TestHostContext host;
    // A host with an empty name is refused by the table above, so only the standalone wrapper can
    // keep the gate open here.
    host.edit ([] (auto& s) { s.hostName = ""; s.hostVersion = "1.0"; s.hostExtraText = "changed"; });
    processor.getVST3ClientExtensions()->getSVSPlugin()->setHostContext (host.context);
    pumpFor (30);
    EXPECT_FALSE (shown());
    EXPECT_TRUE (bit());
    processor.getVST3ClientExtensions()->getSVSPlugin()->setHostContext (nullptr);
}

} // namespace
