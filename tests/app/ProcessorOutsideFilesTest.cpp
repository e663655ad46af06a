// The files a processor reads from the settings and voicebank folders at its first load, as a
// user, an outside edit or another program may leave them: a consent file it cannot read is set
// aside whole before the new one is written and the consent is asked again, and nothing that is
// not a regular file is ever opened blocking (a pipe would hold the host in the constructor).
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "SettingsTestSupport.h"
#include "tests/app/ConsentTestSupport.h"
#include "plugin/EditorState.h"
#include "plugin/PluginProcessor.h"
#include "settings/GlobalSettingsDelegate.h"
#include "settings/GlobalSettingsFile.h"
#include "settings/LegalDocument.h"
#include "tests/app/AnalyticsTestSupport.h"
#include "util/FileSetAside.h"

#include <functional>

using namespace Zel::lrva;
using namespace Zel::lrva::testing;
using Zel::Utility::setAsideName;

namespace
{
namespace Keys = GlobalSettingsKeys;

juce::MemoryBlock settingsBytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

/** Every answer given, with a key of some later version beside them. */
juce::MemoryBlock answeredGlobalDat()
{
    auto values = LiravaTest::everyDocumentAnswered();
    values.set (Keys::analyticsUserId, "0f8fad5b-d9cb-469f-a165-70867728950e");
    values.set ("someLaterKey", "kept");
    return GlobalSettingsFile::encode (values);
}

class ProcessorOutsideFiles : public LiravaTest::AppTest
{
protected:
    void SetUp() override { ASSERT_TRUE (folders.settings.createDirectory()); }

    juce::File globalDat() const { return folders.settings.getChildFile ("global.dat"); }

    LiravaTest::ScopedAnalytics analytics; // the set-up's destination goes with the test
    mutable LiravaTest::ScopedLogCapture log;

    bool logSays (const juce::String& piece) const
    {
        for (const auto& message : log.getMessages())
            if (message.contains (piece))
                return true;
        return false;
    }
};

TEST_F (ProcessorOutsideFiles, AConsentFileItCannotReadIsSetAsideWholeAndTheConsentAskedAgain)
{
    const auto good = answeredGlobalDat();
    const auto edited = [&] (std::function<void (juce::MemoryBlock&)> edit)
    {
        auto bytes = good;
        edit (bytes);
        return bytes;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const std::vector<Case> cases {
        { "one byte appended", edited ([] (juce::MemoryBlock& b) { b.append ("\n", 1); }) },
        { "one flipped bit", edited ([] (juce::MemoryBlock& b) { static_cast<char*> (b.getData())[b.getSize() / 2] ^= 0x04; }) },
        { "cut short", edited ([] (juce::MemoryBlock& b) { b.setSize (b.getSize() - 5); }) },
        { "the wrong form", juce::MemoryBlock ("<PROPERTIES><VALUE name=\"hasAcceptedToEULA\" val=\"1\"/></PROPERTIES>", 66) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        setAsideName (globalDat(), 1).deleteFile();
        ASSERT_TRUE (globalDat().replaceWithData (c.bytes.getData(), c.bytes.getSize()));

        auto processor = std::make_unique<AudioPluginAudioProcessor>();

        EXPECT_EQ (settingsBytesOf (setAsideName (globalDat(), 1)), c.bytes) << "set aside byte for byte";
        juce::StringPairArray now (false);
        ASSERT_EQ (GlobalSettingsFile::read (globalDat(), now), GlobalSettingsFile::ReadResult::intact);
        EXPECT_EQ (now.getAllKeys().joinIntoString (","), Keys::analyticsUserId);
        EXPECT_TRUE ((bool) processor->getEditorState()[Editor::IsShowLegalConsentSession]) << "asked again";
        EXPECT_FALSE (processor->getGlobalSettings()->areDocumentsAccepted());
        EXPECT_TRUE (logSays ("set aside as " + setAsideName (globalDat(), 1).getFullPathName())) << log.getMessages().joinIntoString ("\n");
        processor.reset();
        LiravaTest::runPostedTasks();
    }
}

TEST_F (ProcessorOutsideFiles, PipesWhereItsFilesBelongAreNeverOpened)
{
    struct Case
    {
        const char* name;
        juce::File file;
        bool setAside; ///< written later by the processor, so moved out of the way first
    };

    const auto definition = folders.voicebanks.getChildFile ("definition");
    ASSERT_TRUE (definition.createDirectory());
    const std::vector<Case> cases {
        { "global.dat", globalDat(), true },
        { "editor.dat", folders.settings.getChildFile ("editor.dat"), true },
        { "the default voice", definition.getChildFile ("default.txt"), false },
        { "the service settings", folders.settings.getChildFile ("services.json"), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        c.file.deleteFile(); // made by an earlier case's processor
        ASSERT_TRUE (makeFifo (c.file));
        const FifoUnblocker unblocker (c.file);

        auto processor = std::make_unique<AudioPluginAudioProcessor>();
        LiravaTest::runPostedTasks(); // the analytics set-up reads the service settings
        processor.reset();
        LiravaTest::runPostedTasks();

        EXPECT_FALSE (unblocker.hadToUnblock()) << "held in a blocking open()";
        if (c.setAside)
        {
            EXPECT_TRUE (isFifo (setAsideName (c.file, 1))) << "set aside as it was";
            EXPECT_TRUE (c.file.existsAsFile() && ! isFifo (c.file)) << "written afresh";
        }
        else
        {
            EXPECT_TRUE (isFifo (c.file)) << "left alone: never written by us";
            EXPECT_TRUE (logSays (c.file.getFullPathName() + ": ")) << log.getMessages().joinIntoString ("\n");
        }

        // One pipe at a time: the next case's unblocker watches only its own.
        c.file.deleteFile();
        setAsideName (c.file, 1).deleteFile();
    }
}
} // namespace
