// The model writer with binary16 weights: every file it writes is one the core loads, and where a
// format has no binary16 (its members are read as binary32 whatever the tag says) it refuses.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/nn/MemberKeys.h"
#include "core/nn/MemberNames.h"
#include "lirava_core.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/ResynthesisModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/VocoderWriter.h"

namespace
{
namespace W = Tvk::Writer;

// A file counts as loaded when the kind's own load call returns a non-null handle, which is
// released at once by the matching call. An unknown kind returns false, so a misspelt kind in the
// table fails the test instead of passing unnoticed.
bool loads (const std::string& kind, const W::Bytes& file)
{
    const auto* data = file.data();
    const auto size = static_cast<std::int32_t> (file.size());

    if (kind == "pitch")   { auto* m = Func_5fd62874 (data, size); if (m) Func_68617beb (m); return m != nullptr; }
    if (kind == "timbre")  { auto* m = Func_47a12a73 (data, size); if (m) Func_2c6cd280 (m); return m != nullptr; }
    if (kind == "vocoder") { auto* m = Func_0ecc5890 (data, size); if (m) Func_2c8b9800 (m); return m != nullptr; }
    if (kind == "f0")      { auto* m = Func_4e22ccf5 (data, size); if (m) Func_a1214ffe (m); return m != nullptr; }
    if (kind == "timing")  { auto* m = Func_4cd84bb7 (data, size); if (m) Func_7b0b2f07 (m); return m != nullptr; }
    return false;
}

// kind must be one of the strings loads compares against. write builds the model only when called,
// so one entry serves every encoding.
struct Case
{
    const char* name;
    const char* kind;
    std::function<picojson::value (W::Encoding)> write;
};

const Case cases[] = {
    { "pitch network", "pitch", [] (W::Encoding e) {
          // Every part at once: the networks inside, the projected decoder's dense layers, the streaming bias.
          auto spec = W::consistentPitchNetworks (W::Fill::random, 3);
          // The loop works on pointers, so the encoding is set in spec itself and not in copies.
          for (auto* net : { &spec.sequenceDecoder, &spec.decoder.network, &spec.streaming })
              net->encoding = e;
          // The decoder's own layers have an encoding apart from that of the network inside it.
          spec.decoder.encoding = e;
          // The bias needs one value per output of the first head, so its length is taken from the
          // spec; 0.25 is exact in binary16.
          spec.streamingOutputBias.assign ((std::size_t) spec.streaming.headWidths[0], 0.25f);
          return W::networkPitchModel (spec);
      } },
    { "timbre kind 0", "timbre", [] (W::Encoding e) { return W::timbreModel (W::consistentTimbreModel (0, W::Fill::random, 2, e)); } },
    { "timbre kind 1", "timbre", [] (W::Encoding e) { return W::timbreModel (W::consistentTimbreModel (1, W::Fill::random, 2, e)); } },
    { "timbre kind 2", "timbre", [] (W::Encoding e) { return W::timbreModel (W::consistentTimbreModel (2, W::Fill::random, 2, e)); } },
    { "vocoder", "vocoder", [] (W::Encoding e) { auto spec = W::smallVocoderSpec(); spec.encoding = e; return W::vocoderModel (spec); } },
    { "f0 model", "f0", [] (W::Encoding e) { auto spec = W::smallF0ModelSpec(); spec.network.encoding = e; return W::f0Model (spec); } },
};
} // namespace

TEST (WriterHalfPrecision, EveryModelWrittenWithHalvesLoads)
{
    // Six models in three encodings make 18 files. EXPECT lets the rest run after a refusal, and
    // the message names the pair that failed.
    for (const auto& c : cases)
        for (const auto encoding : { W::Encoding::f16, W::Encoding::f32, W::Encoding::array })
            EXPECT_TRUE (loads (c.kind, W::modelFile (c.write (encoding), W::ContainerKind::plain, 0)))
                << c.name << " in " << W::encodingName (encoding);
}

TEST (WriterHalfPrecision, HalvesGoOnlyIntoMembersThatTakeThem)
{
    // The pitch network's projected decoder keeps its dense layers in binary32 while its network takes halves.
    auto spec = W::consistentPitchNetworks (W::Fill::random, 3);
    // Both encodings ask for halves, so any binary32 found in the decoder below is the writer's
    // own choice.
    spec.decoder.encoding = W::Encoding::f16;
    spec.decoder.network.encoding = W::Encoding::f16;
    const auto root = W::networkPitchModel (spec);
    const auto text = root.serialize();
    // The leading quote ties the match to the start of a JSON string, where the tag stands.
    EXPECT_NE (text.find ("\"*F16"), std::string::npos) << "the decoder's network holds halves";

    const auto& decoder = root.get<picojson::object>().at (Tvk::PitchModelKeys::decoder()).get<picojson::object>();
    // Only members held directly as strings are checked; a nested object is passed over, so halves
    // inside it don't count against the dense layers.
    for (const auto& [key, member] : decoder)
        if (member.is<std::string>())
            EXPECT_EQ (member.get<std::string>().rfind ("*F32", 0), 0u) << "dense member " << key;
}

TEST (WriterHalfPrecision, TimingModelsRefuseHalves)
{
    W::TimingModelSpec spec;
    spec.encoding = W::Encoding::f16;
    // The writer must throw rather than hand back a model whose halves would be read as binary32.
    EXPECT_THROW (W::timingModel (spec), std::invalid_argument);

    // Only the encoding changes here, so the same spec loading now shows that the refusal came
    // from the halves.
    spec.encoding = W::Encoding::f32;
    EXPECT_TRUE (loads ("timing", W::modelFile (W::timingModel (spec), W::ContainerKind::plain, 0)));
}
