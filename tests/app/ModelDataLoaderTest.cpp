/*
 * Tests the way from a voicebank selection to loaded model data. The configuration is first built
 * from a JUCE object, from JSON members or from the path of a timbre model, and loadModelData then
 * opens the named files through a fake core that keeps track of its handles. The configuration
 * tests need no fixture; the loading tests share one that drops the vocoder provider after the
 * body and then expects no live handles, so each of them checks for leaks too.
 */
#include <gtest/gtest.h>
#include "tools/modelwriter/TimbreModelWriter.h"

#include "engine/ModelDataLoader.h"
#include "engine/SharedVocoderProvider.h"
#include "tests/app/AppTestSupport.h"
#include "tests/app/EngineTestSupport.h"

namespace
{
using namespace Zel::SynthRT;
using namespace Zel::SynthRT::Resource;
using namespace LiravaTest;

// The returned var holds the reference that keeps the new object alive. Callers that dereference
// getDynamicObject() on the temporary must finish with the object within the same expression.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    auto* o = new juce::DynamicObject();
    for (const auto& [name, value] : properties)
        o->setProperty (name, value);
    return juce::var (o);
}

// The check on the parse error is not fatal, so the text must hold a JSON object or get throws.
picojson::object parse (const std::string& text)
{
    picojson::value v;
    const auto error = picojson::parse (v, text);
    EXPECT_TRUE (error.empty()) << error;
    return v.get<picojson::object>();
}

struct ModelDataLoading : AppTest
{
    FakeSynthesisCore core;
    FakeModelFolder models;

    void TearDown() override
    {
        // The provider outlives the loaded data and keeps the shared vocoder's handle, so it has
        // to go before the count. Data held in locals of the test body is already released by now.
        HNVModelProvider::deleteInstance();
        EXPECT_EQ (core.liveHandles(), 0);
    }

    // Sets the extra properties in place on the selection's configuration, replacing those of the
    // same name. The configuration must already hold a dynamic object.
    VoicebankSelection selectionWith (std::initializer_list<std::pair<const char*, juce::var>> extra)
    {
        auto s = models.selection();
        for (const auto& [name, value] : extra)
            s.modelConfiguration.getDynamicObject()->setProperty (name, value);
        return s;
    }

    // Has to run before the first load that needs the shared vocoder, because a provider that
    // found no file does not look again. The parent folder is created first, as the text cannot be
    // written without it.
    void writeSharedVocoder (const juce::String& text)
    {
        const auto file = HNVModelProvider::getSharedVocoderFile();
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
    }
};

TEST (ModelDataConfiguration, ObjectKeysAsTheLoadingClientAndOthersSetThem)
{
    {
        SCOPED_TRACE ("without TIMBRE_MODEL the record stays fresh");
        // A pitch model is named here, yet it is ignored: without TIMBRE_MODEL no other key
        // counts, and the ids keep -1.
        const auto c = configFromObject (*object ({ { "PITCH_MODEL", "p" } }).getDynamicObject());
        EXPECT_TRUE (c.pitchModelFile.empty());
        EXPECT_EQ (c.timingSinger, -1);
        EXPECT_EQ (c.defaultSingerId, -1);
    }
    {
        SCOPED_TRACE ("absent integers are 0; the timing key keeps its own spelling");
        // Naming a timbre model is what turns the absent ids from -1 into 0. Both timing spellings
        // are present, so reading the wrong key would give "wrong.vtmg".
        const auto c = configFromObject (*object ({ { "TIMBRE_MODEL", "t.vtbr" }, { "TIMING_MOODEL", "m.vtmg" }, { "TIMING_MODEL", "wrong.vtmg" } }).getDynamicObject());
        EXPECT_EQ (c.timbreModelFile, "t.vtbr");
        EXPECT_EQ (c.timingModelFile, "m.vtmg");
        EXPECT_EQ (c.defaultSingerId, 0);
        EXPECT_EQ (c.defaultPitchSingerId, 0);
        EXPECT_EQ (c.timingSinger, 0);
        EXPECT_FALSE (c.usePitchModelEncoder);
        EXPECT_TRUE (c.heuristicModulationSingers.empty());
    }

    // A single value becomes a list of one, a void value becomes a list holding 0, and the string
    // "5" is converted to 5.
    const struct { juce::var list; std::vector<std::int32_t> expected; } lists[] = {
        { 7, { 7 } }, { juce::var(), { 0 } }, { juce::Array<juce::var> { 1, 2, "5" }, { 1, 2, 5 } },
    };
    for (const auto& l : lists)
    {
        const auto c = configFromObject (*object ({ { "TIMBRE_MODEL", "t" }, { "HEURISTIC_MODULATION_SINGER_LIST", l.list } }).getDynamicObject());
        EXPECT_EQ (c.heuristicModulationSingers, l.expected);
    }

    // The first character of a key is dropped and the rest is the singer id, so "s3" and "x3" both
    // mean 3 and the later entry wins with 9. The empty object and the plain 4 are skipped.
    const auto map = juce::Array<juce::var> { object ({ { "s3", 5 } }), object ({ { "x3", 9 } }), object ({}), 4 };
    const auto c = configFromObject (*object ({ { "TIMBRE_MODEL", "t" }, { "DEFAULT_PITCH_SINGER_MAP", map }, { "USE_PITCH_MODEL_ENCODER", true } }).getDynamicObject());
    EXPECT_EQ (c.defaultPitchSingerMap, (std::map<std::int32_t, std::int32_t> { { 3, 9 } }));
    EXPECT_TRUE (c.usePitchModelEncoder);
}

TEST (ModelDataConfiguration, JsonFileMembersAndTheirTypes)
{
    // Fractions are cut towards zero: 3.9 gives 3 and -2.7 gives -2. A null name becomes empty and
    // a null list entry becomes 0. Only one member of each map object is used, and picojson keeps
    // members sorted, so "a4" comes before "b7" and yields 4 to 2.
    const auto c = configFromJson (parse (R"({"TIMBRE_MODEL":"t","PITCH_MODEL":null,"TIMING_MOODEL":"m","VOCODER_MODEL":"v",
        "TIMING_SINGER":3.9,"DEFAULT_SINGER_ID":-2.7,"HEURISTIC_MODULATION_SINGER_LIST":[1,null,2.5],
        "DEFAULT_PITCH_SINGER_MAP":[{"b7":1,"a4":2}],"USE_PITCH_MODEL_ENCODER":true})"));
    EXPECT_EQ (c.timbreModelFile, "t");
    EXPECT_EQ (c.pitchModelFile, "");
    EXPECT_EQ (c.timingModelFile, "m");
    EXPECT_EQ (c.vocoderModelFile, "") << "a file never names the vocoder";
    EXPECT_EQ (c.timingSinger, 3);
    EXPECT_EQ (c.defaultSingerId, -2);
    EXPECT_EQ (c.defaultPitchSingerId, 0);
    EXPECT_EQ (c.heuristicModulationSingers, (std::vector<std::int32_t> { 1, 0, 2 }));
    EXPECT_EQ (c.defaultPitchSingerMap, (std::map<std::int32_t, std::int32_t> { { 4, 2 } })) << "first member in key order";
    EXPECT_TRUE (c.usePitchModelEncoder);
    // Unlike the object route, the JSON route reads the list even when TIMBRE_MODEL is absent.
    EXPECT_EQ (configFromJson (parse (R"({"HEURISTIC_MODULATION_SINGER_LIST":null})")).heuristicModulationSingers, std::vector<std::int32_t> { 0 });

    // The JSON route is stricter than the object route, which converts "5" in a list and skips a
    // map entry that is no object. Null passes for a name or a list, but not for a flag.
    for (const auto* bad : { R"({"TIMBRE_MODEL":5})", R"({"TIMING_SINGER":"3"})", R"({"USE_PITCH_MODEL_ENCODER":null})",
                             R"({"DEFAULT_PITCH_SINGER_MAP":[3]})", R"({"HEURISTIC_MODULATION_SINGER_LIST":"x"})" })
    {
        try
        {
            configFromJson (parse (bad));
            ADD_FAILURE() << bad;
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_NE (std::string (e.what()).find ("type mismatch"), std::string::npos) << bad << ": " << e.what();
        }
    }
}

TEST_F (ModelDataLoading, ModelFileRouteFindsThePitchAndTimingModelsBeside)
{
    // The second dot in the name checks that only the last suffix is exchanged when looking for
    // the pitch model. The timing model is found although its name differs.
    models.write ("two.dots.vtbr", "TIMBRE engine=0");
    models.write ("two.dots.vpit", "PITCH");
    {
        const auto c = configFromTimbreModelFile (models.path ("two.dots.vtbr").toStdString());
        EXPECT_EQ (c.pitchModelFile, models.path ("two.dots.vpit").toStdString());
        EXPECT_EQ (c.defaultPitchSingerId, -1);
        EXPECT_EQ (c.timingModelFile, models.path ("voice.vtmg").toStdString());
        EXPECT_EQ (c.timingSinger, 24);
        EXPECT_TRUE (c.usePitchModelEncoder);
    }
    // No pitch model shares the name "other", so default.vpit is taken, and the default pitch
    // singer becomes 6 instead of -1.
    models.write ("default.vpit", "PITCH");
    {
        const auto c = configFromTimbreModelFile (models.path ("other.vtbr").toStdString());
        EXPECT_EQ (c.pitchModelFile, models.path ("default.vpit").toStdString());
        EXPECT_EQ (c.defaultPitchSingerId, 6);
    }

    VoicebankSelection s;
    // Only a path is set, without a configuration, so loading derives the configuration from the
    // file. The -1 seen above for the default pitch singer has become 0 once the models are
    // loaded.
    s.sourcePath = models.path ("two.dots.vtbr");
    const auto data = loadModelData (s, core);
    EXPECT_TRUE (isComplete (*data));
    EXPECT_EQ (data->config.defaultPitchSingerId, 0);
    EXPECT_EQ (data->config.defaultSingerId, 0) << "the first named timbre singer";

    // A source path to a JSON file takes its settings from that file, so the timing singer is 2
    // and not the 24 of the model file route.
    s.sourcePath = models.write ("config.json", "{\"TIMBRE_MODEL\":\"" + models.path ("voice.vtbr") + "\",\"PITCH_MODEL\":\"" + models.path ("voice.vpit")
                                                    + "\",\"TIMING_MOODEL\":\"" + models.path ("voice.vtmg") + "\",\"TIMING_SINGER\":2}");
    const auto fromJson = loadModelData (s, core);
    EXPECT_TRUE (isComplete (*fromJson));
    EXPECT_EQ (fromJson->config.timingSinger, 2);
}

TEST_F (ModelDataLoading, LoadsEveryModelWithSingerTablesAndDecoderGroups)
{
    // Singer 1 has no name, so the table below skips from 0 to 2 while the singer count stays 3.
    models.write ("voice.vpit", "PITCH dim=4 singers=3 unnamed=1");
    juce::Image picture (juce::Image::RGB, 2, 2, true);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (picture, png);
    core.icon = juce::Base64::toBase64 (png.getData(), png.getDataSize()).toStdString();

    // An id of -1 asks the loader to choose; it settles on 0 below.
    auto selection = selectionWith ({ { "DEFAULT_SINGER_ID", -1 } });
    const auto data = loadModelData (selection, core);
    ASSERT_TRUE (isComplete (*data));
    EXPECT_EQ (data->voicebankIdentifier, "bank");
    EXPECT_EQ (data->singerStyleNameUtf8, "Style");
    EXPECT_EQ (data->styleEntries.size(), 2u);
    EXPECT_EQ (data->pitchSingerIds, (std::map<std::string, std::int32_t> { { "p0", 0 }, { "p2", 2 } }));
    EXPECT_EQ (data->pitchSingerCount, 3);
    EXPECT_EQ (data->timbreSingerCount, 2);
    EXPECT_EQ (data->config.defaultSingerId, 0);
    EXPECT_EQ (data->config.timingSinger, 3);
    EXPECT_EQ (data->vocoderModel, nullptr);
    EXPECT_EQ (data->sharedVocoderModel, nullptr) << "engine type 0 needs no vocoder";
    EXPECT_EQ (HNVModelProvider::getExistingInstance(), nullptr);

    // Fatal on a wrong size, because the lines below index into the groups.
    ASSERT_EQ (data->decoderGroups.size(), 2u);
    EXPECT_EQ (data->decoderGroups[1].pitchMean, 100.0f);
    EXPECT_EQ (data->decoderGroups[1].pitchStd, 11.0f);
    EXPECT_TRUE (data->decoderGroups[0].icon.isValid());
    EXPECT_EQ (data->decoderGroups[0].icon.getWidth(), 2);

    core.icon = "AAAA"; // three bytes: no icon, no error
    EXPECT_FALSE (loadModelData (selection, core)->decoderGroups[0].icon.isValid());

    // A damaged icon (cut off, or its compressed rows scrambled) is no icon, never a crash.
    const auto wide = Tvk::Writer::solidPng (200, 100, 0x112233ffu);
    auto cut = wide;
    cut.resize (wide.size() / 2);
    auto scrambled = wide;
    // Starting at byte 50 leaves the PNG signature and header chunk, 33 bytes together, intact.
    // The image still announces its size and the decoding fails later, in the pixel data.
    for (size_t i = 50; i < scrambled.size(); i += 7)
        scrambled[i] ^= 0x5a;
    for (const auto* bytes : { &cut, &scrambled })
    {
        core.icon = juce::Base64::toBase64 (bytes->data(), bytes->size()).toStdString();
        const auto damaged = loadModelData (selection, core);
        ASSERT_TRUE (isComplete (*damaged));
        EXPECT_FALSE (damaged->decoderGroups[0].icon.isValid());
    }
    // A metadata failure leaves no decoder groups at all, but the load still returns its data.
    core.metadataFailsAt = 1;
    EXPECT_TRUE (loadModelData (selection, core)->decoderGroups.empty());
}

TEST_F (ModelDataLoading, ReleasesHandlesInOrderAndOnlyTheOwnedOnes)
{
    models.write ("voice.vtbr", "TIMBRE engine=1");
    models.write ("own.vhnv", "VOCODER");
    // Resetting the result at once releases all its handles, which fills the destroy order
    // compared next. The engine goes before the vocoder and timbre model, and the generator before
    // the pitch model.
    loadModelData (models.selection ("bank", "voice.vtbr", "own.vhnv"), core).reset();
    EXPECT_EQ (core.destroyOrder(), (std::vector<std::string> { "engine", "vocoder", "timbre", "generator", "pitch", "timing" }));
    EXPECT_EQ (HNVModelProvider::getExistingInstance(), nullptr) << "an own vocoder never creates the provider";
}

TEST_F (ModelDataLoading, SharedVocoderIsLoadedOnceAndLent)
{
    models.write ("voice.vtbr", "TIMBRE engine=2");
    writeSharedVocoder ("VOCODER");

    const auto first = loadModelData (models.selection ("a"), core);
    // With the file gone, the second load can only succeed with the vocoder the provider already
    // holds.
    HNVModelProvider::getSharedVocoderFile().deleteFile();
    const auto second = loadModelData (models.selection ("b"), core);
    ASSERT_NE (first->sharedVocoderModel, nullptr);
    EXPECT_EQ (first->sharedVocoderModel, second->sharedVocoderModel);
    EXPECT_EQ (first->vocoderModel, nullptr);
    EXPECT_TRUE (isComplete (*second));
    // Two sets of data are alive, yet there is one vocoder handle: both borrow it and neither owns
    // it.
    EXPECT_EQ (core.live[FakeSynthesisCore::vocoder].load(), 1);
}

TEST_F (ModelDataLoading, MissingSharedVocoderLeavesTheDataIncomplete)
{
    models.write ("voice.vtbr", "TIMBRE engine=1");
    // A missing shared vocoder does not throw. The load returns without a rendering engine, so
    // callers have to ask isComplete before using the data.
    const auto data = loadModelData (models.selection(), core);
    EXPECT_EQ (data->sharedVocoderModel, nullptr);
    EXPECT_EQ (data->renderingEngine, nullptr);
    EXPECT_FALSE (isComplete (*data));

    writeSharedVocoder ("VOCODER"); // not looked for again while the provider lives
    EXPECT_FALSE (isComplete (*loadModelData (models.selection(), core)));
}

TEST_F (ModelDataLoading, FailuresAndEmptySelections)
{
    {
        SCOPED_TRACE ("nothing named: no handles and no error");
        const auto data = loadModelData (VoicebankSelection(), core);
        EXPECT_EQ (data->timingModel, nullptr);
        EXPECT_EQ (data->config.timingSinger, -1);
    }
    {
        SCOPED_TRACE ("a configuration without TIMBRE_MODEL fails on the first file");
        auto s = models.selection();
        // The pitch path does not help, since configFromObject ignores it without TIMBRE_MODEL.
        // The load is left without a timbre file and throws the type that readWholeFile uses for a
        // missing file.
        s.modelConfiguration = object ({ { "PITCH_MODEL", models.path ("voice.vpit") } });
        EXPECT_THROW (loadModelData (s, core), std::length_error);
    }
    {
        SCOPED_TRACE ("a damaged pitch model leaves pitch and generator empty, the rest loads");
        // An unreadable pitch model is tolerated, in contrast to the readable models with
        // unsuitable dimensions below, which make the whole load throw.
        models.write ("voice.vpit", "not a model");
        const auto data = loadModelData (models.selection(), core);
        EXPECT_EQ (data->pitchModel, nullptr);
        EXPECT_EQ (data->pitchGenerator, nullptr);
        EXPECT_NE (data->timbreModel, nullptr);
        EXPECT_FALSE (isComplete (*data));
        models.write ("voice.vpit", "PITCH dim=4");
    }
    // Each row spoils one value. Frames may hold 1 to 1024 values, hops must be exactly 160
    // samples, and the lead columns must fit in the frame, so 7 of them in 3 values are refused.
    const struct { const char* file; const char* text; const char* message; } oversize[] = {
        { "voice.vtbr", "TIMBRE engine=0 dim=4096", "The timbre model's frames hold 4096 values; the engine takes 1 to 1024." },
        { "voice.vtbr", "TIMBRE engine=0 hop=320", "The timbre model runs at 32000 Hz with hops of 320 samples; the engine renders at 32000 Hz with hops of 160 samples." },
        { "voice.vtbr", "TIMBRE engine=0 dim=3 lead=7", "The timbre model's frames hold 3 values but 7 lead columns." },
        { "voice.vpit", "PITCH hop=0", "The pitch model runs at 32000 Hz with hops of 0 samples; the engine renders at 32000 Hz with hops of 160 samples." },
    };
    for (const auto& o : oversize)
    {
        SCOPED_TRACE (o.text);
        // A new folder for each row keeps one row's bad file from causing the refusal in the next.
        FakeModelFolder fresh;
        fresh.write (o.file, o.text);
        try
        {
            loadModelData (fresh.selection(), core);
            ADD_FAILURE() << "accepted";
        }
        catch (const std::runtime_error& e)
        {
            EXPECT_STREQ (e.what(), o.message);
        }
        // The throw returns no data that could release anything later, so the handles must already
        // be gone when the exception arrives.
        EXPECT_EQ (core.liveHandles(), 0) << "handles made before the refusal are released";
    }
}
} // namespace
