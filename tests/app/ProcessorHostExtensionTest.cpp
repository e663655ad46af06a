// The processor with its host-extension parts wired: a host's part reaches the
// sequence storage through the same query the VST3 client uses.
#include <gtest/gtest.h>

#include "plugin/PluginProcessor.h"
#include "tests/app/SVSTestSupport.h"

using namespace LiravaTests;

namespace
{

// Plays the host's side by hand: query the interface, set the context, activate, then compare the
// storage with the parsed part field by field.
TEST (ProcessorHostExtension, HostPartArrivesInTheStorageAndEveryPreparationStoresItAgain)
{
    AudioPluginAudioProcessor processor;
    TestHostContext host;

    Lirava::TestHost::HostPart part;
    juce::String error;
    ASSERT_TRUE (Lirava::TestHost::HostPart::parse (R"({"name": "Verse", "notes": [
        {"begin": 0.25, "end": 0.75, "pitch": 60, "phonemes": ["d", "ow"]},
        {"begin": 0.75, "end": 1.5, "pitch": 67, "melisma": true},
        {"begin": 1.5, "end": 2.0, "pitch": 64, "rest": true, "phonemes": ["sil"]}]})", part, error)) << error;
    host.setNotes (part.notes);
    host.edit ([&] (auto& s) { s.sequenceName = part.name; });

    void* obj = nullptr;
    ASSERT_EQ (processor.queryIAudioProcessor (SVS::IPlugin::iid.tuid(), &obj), 0);
    Lirava::TestHost::HostRef<SVS::IPlugin> plugin (static_cast<SVS::IPlugin*> (obj));
    ASSERT_EQ (plugin->setHostContext (host.context), SVS::kResultOk);
    ASSERT_EQ (plugin->activate(), SVS::kResultOk);

    auto storage = processor.getSequenceStorage();
    // The part is not expected in the storage as soon as activate returns, so the test pumps until
    // all three notes are there. The assertion also guards the indexing of notes 0 to 2 below.
    ASSERT_TRUE (pumpUntil ([&] { return storage->getSequence().notes.size() == 3; }));

    const auto& stored = storage->getSequence();
    EXPECT_EQ (stored.kind, 2);
    EXPECT_EQ (stored.filePath, "SVS API - Verse");

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& given = part.notes[i].note;
        const auto& got = stored.notes[i];
        EXPECT_EQ (got.beginTime, given.beginTime);
        EXPECT_EQ (got.endTime, given.endTime);
        EXPECT_EQ (got.pitch, given.pitch);
        EXPECT_EQ (got.isRest, given.isRest);
        EXPECT_EQ (got.isMelisma, given.isMelisma);
        EXPECT_EQ (got.phonemeCount, given.phonemeCount);

        // All 8 bytes of each phoneme slot are compared, so whatever follows a short name such as
        // "d" must match too.
        for (int p = 0; p < given.phonemeCount; ++p)
            EXPECT_EQ (std::memcmp (got.phonemes[p], given.phonemes[p], 8), 0);
    }

    // Note 1 is the melisma, given without phonemes; the filled-in phoneme is looked for in the
    // working sequence.
    EXPECT_STREQ (storage->getWorkingSequence().notes[1].phonemes[0], "aa"); // default lyric "Ahh"

    const auto stamp = storage->getTimestampMs();
    // The stamp counts milliseconds and the check below is strictly greater, so a store within the
    // same millisecond would fail it.
    juce::Thread::sleep (2);
    processor.prepareToPlay (48000.0, 512);
    EXPECT_GT (storage->getTimestampMs(), stamp);
    EXPECT_EQ (storage->getSequence().notes.size(), 3u);
    processor.releaseResources();

    // The host is declared after the processor and destroyed before it, so the context is detached
    // while both still exist.
    plugin->setHostContext (nullptr);
    pumpFor (20);
    EXPECT_EQ (storage->getSequence().notes.size(), 3u); // the last part stays
}

} // namespace
