// The demo voicebank as the plug-in meets it: the demo key reads it (a service
// given that key, so this holds in a build of any key), the scan finds it with both styles and its default, each style's
// models load through the engine's loader on the real core, and the engine's
// pre-computation of a sung part gives each note's vowel under it and silence
// at the rests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/ModelDataLoader.h"
#include "engine/PreCompute.h"
#include "plugin/VoicebankLoadingClientImpl.h"
#include "tests/app/EngineTestSupport.h"
#include "tests/app/RealCoreSupport.h"
#include "tests/app/VoiceBankTestSupport.h"
#include "tools/modelwriter/DemoVoiceModels.h"
#include "tools/voicebankwriter/DemoVoiceBank.h"
#include "tools/voicebankwriter/VdefWriter.h"
#include "voicebank/VerifyFileHash.h"

namespace
{
using namespace LiravaTest;
using Zel::VoiceBank::Writer::DemoVoiceBank;

/** The engine's selection for a loaded style, as the plug-in's client and request sink make it. */
Zel::SynthRT::VoicebankSelection engineSelection (const Zel::VoiceBank::LoadedSingerStyle& style)
{
    return Zel::lrva::SynthRTEngineRequestSink::toEngineSelection (Zel::lrva::VoicebankLoadingClientImpl::makeSelection (style));
}

struct DemoVoiceBankTest : ::testing::Test
{
    void SetUp() override
    {
        DemoVoiceBank::write (folders.voicebanks);
        service.getClients().add (&client);
        service.getProcessor().setProgressWindowShown (false);
        ASSERT_TRUE (scanAndWait (service, client));
    }

    void TearDown() override { service.getClients().removeAllInstancesOf (&client); }

    /** Selects a style and returns what the clients heard. */
    Zel::VoiceBank::LoadedSingerStyle select (const char* styleGuid)
    {
        const auto before = client.loads().size();
        service.selectSingerStyle (DemoVoiceBank::guid, styleGuid);
        const auto loads = client.loads();
        EXPECT_EQ (loads.size(), before + 1);
        return loads.empty() ? Zel::VoiceBank::LoadedSingerStyle() : loads.back();
    }

    ScopedAppFolders folders;
    RecordingClient client;
    // The demo key whatever the build's: these suites read the voicebank themselves.
    LoadingService service { Zel::VoiceBank::Writer::VdefWriter (DemoVoiceBank::keyPair()).readerKeys() };
};

TEST_F (DemoVoiceBankTest, ScanFindsItWithBothStylesAndItsDefault)
{
    {
        auto& processor = service.getProcessor();
        const std::lock_guard<std::mutex> lock (processor.storeMutex);
        ASSERT_EQ (processor.scanResults->voiceBanks.size(), 1u);
        const auto& info = processor.scanResults->voiceBanks.getReference (0);
        EXPECT_EQ (info.name, "Lirava Demo");
        EXPECT_EQ (info.guid, DemoVoiceBank::guid);
        EXPECT_TRUE (info.available);
        ASSERT_EQ (info.singerStyles.size(), 2);
        EXPECT_EQ (info.singerStyles[0].name, "Singing");
        EXPECT_EQ (info.singerStyles[1].name, "Straight");
        EXPECT_EQ (info.singerStyles[1].pitchGroup, 1);
    }
    const auto lines = juce::StringArray::fromLines (folders.voicebanks.getChildFile ("definition/default.txt").loadFileAsString());
    EXPECT_EQ (lines[0], DemoVoiceBank::guid);
    EXPECT_EQ (lines[1], DemoVoiceBank::singingStyleGuid);

    // Loading checks every model file against the digest its definition carries.
    const auto style = select (DemoVoiceBank::singingStyleGuid);
    EXPECT_FALSE (style.isEmpty);
    EXPECT_EQ (style.singerStyleName, "Singing");
    for (const auto& file : { style.timbreModelFile, style.pitchModelFile, style.timingModelFile })
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    EXPECT_EQ (service.getSelectedKey(), (SingerStyleKey { DemoVoiceBank::guid, DemoVoiceBank::singingStyleGuid }));
}

TEST_F (DemoVoiceBankTest, EachStyleLoadsItsModelsThroughTheEngineOnTheRealCore)
{
    struct Case
    {
        const char* styleGuid;
        int pitchSinger;
    };
    for (const auto& c : { Case { DemoVoiceBank::singingStyleGuid, 0 }, Case { DemoVoiceBank::straightStyleGuid, 1 } })
    {
        SCOPED_TRACE (c.styleGuid);
        const auto data = Zel::SynthRT::Resource::loadModelData (engineSelection (select (c.styleGuid)));
        ASSERT_NE (data, nullptr);
        EXPECT_NE (data->timingModel, nullptr);
        EXPECT_NE (data->pitchModel, nullptr);
        ASSERT_NE (data->timbreModel, nullptr);
        EXPECT_EQ (data->timbreInfo.engineType, 0);
        EXPECT_EQ (data->timbreInfo.dim, 7 + Tvk::Writer::Demo::featureCount);
        EXPECT_EQ (data->timbreSingerIds, (std::map<std::string, std::int32_t> { { "demo", 0 } }));
        EXPECT_EQ (data->pitchSingerIds, (std::map<std::string, std::int32_t> { { "demo", 0 }, { "demo straight", 1 } }));
        EXPECT_EQ (data->config.defaultPitchSingerId, c.pitchSinger);
        EXPECT_EQ (data->vocoderModel, nullptr) << "the spectral synthesizer needs no vocoder";
    }
}

TEST_F (DemoVoiceBankTest, PreComputationPutsEachNotesVowelUnderItAndSilenceAtRests)
{
    const auto data = Zel::SynthRT::Resource::loadModelData (engineSelection (select (DemoVoiceBank::singingStyleGuid)));
    ASSERT_NE (data, nullptr);
    ASSERT_NE (data->timbreModel, nullptr);
    ASSERT_TRUE (Zel::SynthRT::Resource::isComplete (*data)) << "the engine pre-computes only for complete model data";

    struct Sung
    {
        double begin, end;
        float cents;
        std::vector<const char*> phonemes;
    };
    const std::vector<Sung> sung { { 0.5, 1.0, -900.0f, { "d", "ow" } }, { 1.0, 1.5, -700.0f, { "r", "ey" } },
                                   { 1.5, 2.0, -500.0f, { "m", "iy" } }, { 2.5, 3.0, -400.0f, { "l", "aa" } } };
    std::vector<TvkNote> notes { makeNote (0.0, 0.5, 0.0f, true) };
    for (const auto& s : sung)
    {
        if (s.begin > notes.back().endTime + 1e-9)
            notes.push_back (makeNote (notes.back().endTime, s.begin, 0.0f, true));
        auto note = makeNote (s.begin, s.end, s.cents);
        note.phonemeCount = 0;
        for (const auto* p : s.phonemes)
            std::strncpy (note.phonemes[note.phonemeCount++], p, 8);
        notes.push_back (note);
    }
    notes.push_back (makeNote (3.0, 3.5, 0.0f, true));

    auto pre = std::make_shared<Zel::SynthRT::Resource::PreComputeData>();
    ASSERT_EQ (Zel::SynthRT::Resource::buildPreComputeData (pre, *data, hostSequence (notes)), juce::String());
    ASSERT_EQ (pre->timbreDim, 7 + Tvk::Writer::Demo::featureCount);
    const auto frames = static_cast<int> (pre->timbreFrames.size() / (size_t) pre->timbreDim);
    ASSERT_GE (frames, 690);

    const auto& phonemes = Tvk::Writer::Demo::demoPhonemes();
    const auto unitAt = [&] (double seconds) {
        const auto f = (size_t) (seconds / 0.005);
        const auto id = (size_t) std::lround (pre->timbreFrames[f * (size_t) pre->timbreDim]);
        return id < phonemes.size() ? phonemes[id].name : std::string ("?");
    };
    // Onset consonants lead the beat, so each vowel holds the second half of its note.
    EXPECT_EQ (unitAt (0.85), "ow");
    EXPECT_EQ (unitAt (1.35), "ey");
    EXPECT_EQ (unitAt (1.85), "iy");
    EXPECT_EQ (unitAt (2.85), "aa");
    EXPECT_EQ (unitAt (0.97), "r");
    // The short opening rest is a breath, quiet; the rest between notes and the closing one are silent.
    const auto topDb = [&] (double seconds) {
        const auto f = (size_t) (seconds / 0.005);
        float top = -1000.0f;
        for (int i = 0; i < Tvk::Writer::Demo::envelopeBins; ++i)
            top = std::max (top, Tvk::Writer::Demo::envelopeDbOf (Tvk::Writer::Demo::parameterForFeature (
                                     pre->timbreFrames[f * (size_t) pre->timbreDim + 7 + (size_t) i])));
        return top;
    };
    EXPECT_EQ (unitAt (0.2), "br");
    EXPECT_LT (topDb (0.2), -80.0f);
    for (const double rest : { 2.2, 3.3 })
        EXPECT_LT (topDb (rest), -130.0f) << rest;
}
} // namespace
