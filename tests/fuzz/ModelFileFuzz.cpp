// libFuzzer target over the model-file layer: container, JSON parse, member
// readers, weight encodings, dense stacks and the model loaders. Any input must end in a result
// or a C++ exception, never in a crash, a leak or undefined behaviour.
#include <climits>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "core/models/TvkNote.h"
#include "core/nn/Base64.h"
#include "core/nn/DenseStack.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelArena.h"
#include "core/nn/ModelContainer.h"
#include "core/nn/ModelFile.h"
#include "core/nn/ModelSections.h"
#include "core/nn/WeightEncoding.h"
#include "lirava_core.h"

namespace
{
// Returns the 16 bits as a plain number, so 0x3C00 becomes 15360. Each 16-bit value fits a float
// exactly, so the loaders given this converter receive only finite values from it.
float halfToFloat (std::uint16_t bits) { return static_cast<float> (bits); }

// Each probe gets its own call, so one refusal does not keep the next probe from running. Only
// std::exception counts as a refusal; anything else thrown here leaves the target and ends the
// run.
template <typename Call>
void guarded (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception&)
    {
    }
}

// The object may be any JSON object, not just a real model, so a missing or mistyped member is the
// usual case. The presence checks for the optional parts sit inside guarded as well, because they
// read the same untrusted object.
void readSections (const picojson::object& model)
{
    namespace Sections = Tvk::ModelSections;
    guarded ([&] { Sections::readConfig (model); });
    guarded ([&] { Sections::idCount (Sections::readFirstIdTable (model), -1); });
    guarded ([&] { Sections::idCount (Sections::readSecondIdTable (model), 0); });
    guarded ([&] { if (Sections::hasFirstOptional (model)) Sections::copyFirstOptionalChild (model); });
    guarded ([&] { if (Sections::hasSecondOptional (model)) Sections::copySecondOptional (model); });
    guarded ([&] { Sections::copyNetwork (model); });
    guarded ([&] { Tvk::decodeIntArray (model); });
}

// Nothing is caught in here: the first missing member or refused stack ends the whole function,
// and the caller's guarded takes the exception.
void readTimingStacks (const picojson::object& root)
{
    const auto& header = Tvk::requireObject (root, LIRAVA_MEMBER (Tvk::TimingModelKeys, network));
    const auto in = Tvk::requireInt (header, LIRAVA_MEMBER (Tvk::TimingModelKeys, inputSize));
    const auto h = Tvk::requireInt (header, LIRAVA_MEMBER (Tvk::TimingModelKeys, hiddenSize));
    const auto& weights = Tvk::requireObject (root, LIRAVA_MEMBER (Tvk::TimingModelKeys, weights));
    // Declared outside the loop, so it outlives each stack loaded from it.
    Tvk::Arena arena (262144);
    for (const char* name : { "pre1", "pre2", "conv1", "linear" })
    {
        Tvk::DenseStack stack;
        // The letters of the name pick the sizes: pre1 goes from in to h, pre2 and conv1 from h to
        // h, linear from h to 3. Only conv1 passes 3 as the last number; the others pass 1.
        Tvk::loadDenseStack (weights, name, name[0] == 'p' && name[3] == '1' ? in : h, name[0] == 'l' ? 3 : h,
                             name[0] == 'c' ? 3 : 1, stack, arena);
    }
}

// Tries each member as weights whatever its type. It goes one level down: a nested object is read
// as a model and as a stack, but its own members are not walked.
void readEveryMemberAsWeights (const picojson::object& object)
{
    Tvk::Arena arena (1 << 20);
    for (const auto& member : object)
    {
        const auto& key = member.first;
        const auto& value = member.second;
        guarded ([&] { Tvk::decodeFloatArray (value); });
        for (std::int32_t rows : { 1, 3, 8 })
        {
            // The two loaders get the shape in opposite order, for example 3 by 2 here and 2 by 3
            // in the next call, so one value is checked against both layouts.
            guarded ([&] { Tvk::DenseMatrix m; Tvk::loadDenseTable (value, rows, 2, m, arena, halfToFloat, key); });
            guarded ([&] { Tvk::DenseMatrix m; Tvk::loadDenseWeights (value, 2, rows, m, arena, halfToFloat, key); });
        }
        if (value.is<picojson::object>())
        {
            readSections (value.get<picojson::object>());
            guarded ([&] { Tvk::DenseStack s; Tvk::loadDenseStack (value.get<picojson::object>(), "pre1", 4, 8, 1, s, arena); });
        }
    }
}
// Whatever the timing loader accepts must also predict without faults.
void predictTiming (const std::uint8_t* data, std::size_t size)
{
    // The create call takes a 32-bit size; a larger one would change value in the cast.
    if (size > static_cast<std::size_t> (INT32_MAX))
        return;
    auto* model = Func_4cd84bb7 (data, static_cast<std::int32_t> (size));
    if (model == nullptr)
        return;
    TvkNote notes[3] {};
    const char* lyrics[3] = { "", "s", "a" };
    for (int i = 0; i < 3; ++i)
    {
        notes[i].beginTime = 0.5 * i;
        notes[i].endTime = 0.5 * (i + 1);
        notes[i].timeSignatureNumerator = 4;
        notes[i].isRest = i == 0 ? 1 : 0;
        notes[i].phonemeCount = 1;
        // Only the first character is copied; the zeroed array supplies the terminator. The first
        // note, a rest, copies the terminator of an empty string and so keeps an empty phoneme.
        notes[i].phonemes[0][0] = lyrics[i][0];
    }
    const TvkNoteSequence seq { notes, 3, 0, 1, 1.0f };
    TvkPhonemeSegment segments[16];
    TvkSegmentSequence out { segments, 16 };
    // A sequence the first call accepts, with a result of zero or more, must also get zero from
    // the second. A negative result skips the second call.
    if (Func_9cbce37f (model, &seq) >= 0 && Func_cfc85a30 (model, &seq, &out) != 0)
        __builtin_trap();
    Func_7b0b2f07 (model);
}

// Whatever the pitch loader accepts must predict and drive a generator without faults.
void predictPitch (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (INT32_MAX))
        return;
    auto* model = Func_5fd62874 (data, static_cast<std::int32_t> (size));
    if (model == nullptr)
        return;
    TvkPitchModelInfo info {};
    Func_95d13855 (model, &info);
    // Runs one id past each end of the range: with two singers the ids are -1, 0, 1 and 2. The cap
    // at 64 keeps a huge count in the input from stalling the run.
    for (std::int32_t id = -1; id <= info.singerCount && id < 64; ++id)
    {
        char name[16] = {};
        Func_24eb46fd (model, id);
        Func_0339b314 (model, id, name, sizeof (name));
    }
    TvkPhonemeSegment segments[3] {};
    const char* names[3] = { "sil", "k", "a" };
    for (int i = 0; i < 3; ++i)
    {
        segments[i].startSec = 0.1 * i;
        segments[i].endSec = 0.1 * (i + 1);
        segments[i].pitchCents = 100.0f * static_cast<float> (i);
        segments[i].syllableStart = i < 2 ? 1 : 0;
        segments[i].nucleus = i != 1 ? 1 : 0;
        segments[i].phoneme[0] = names[i][0];
        segments[i].phoneme[1] = names[i][1];
        // The third letter is set by hand because "k" and "a" hold only two bytes with their
        // terminator, so names[i][2] would read past them.
        segments[i].phoneme[2] = i == 0 ? 'l' : '\0';
    }
    TvkSegmentSequence seq { segments, 3 };
    const auto frames = Func_efe389ac (model, &seq);
    // Both numbers come from the input. The limits keep the matrix to at most 999 x 4095 floats,
    // about 16 MB.
    if (info.dim > 0 && info.dim < 4096 && frames > 0 && frames < 1000)
    {
        // From here data means this matrix and hides the input bytes. It starts at zero, so the
        // rows read below hold defined values even if the prediction writes nothing.
        std::vector<float> data (static_cast<std::size_t> (frames) * static_cast<std::size_t> (info.dim), 0.0f);
        TvkFrameMatrix out { data.data(), frames, info.dim };
        Func_417eec3e (model, &seq, &out);
        std::vector<float> zero (static_cast<std::size_t> (info.dim), 0.0f);
        TvkPitchFrameInput warm { zero.data(), 0.0f, 0.0f, 0, 0.0f };
        if (auto* generator = Func_236a1ecf (model, &warm))
        {
            TvkPitchFrameOutput step {};
            for (std::int32_t f = 0; f < out.frames; ++f)
            {
                // Row f starts f times info.dim floats in: with a dim of 4, row 2 starts at float
                // 8.
                TvkPitchFrameInput in { data.data() + static_cast<std::size_t> (f) * static_cast<std::size_t> (info.dim),
                                        0.5f, 0.5f, f % 3, 10.0f };
                Func_2db29822 (generator, &in, &step);
            }
            // The generator was made from the model, so it goes first.
            Func_95031259 (generator);
        }
    }
    Func_68617beb (model);
}
// Whatever the timbre loader accepts must answer every query without faults.
void queryTimbre (const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t> (INT32_MAX))
        return;
    auto* model = Func_47a12a73 (data, static_cast<std::int32_t> (size));
    if (model == nullptr)
        return;
    TvkTimbreModelInfo info {};
    Func_34c88d60 (model, &info);
    for (std::int32_t id = -1; id <= info.singerCount && id < 64; ++id)
    {
        char name[16] = {};
        Func_31c06042 (model, id);
        Func_3be9b737 (model, id, name, sizeof (name));
        for (const char* key : { "decoder_group_pitch_mean", "decoder_group_pitch_std", "decoder_group_icon" })
        {
            const TvkMetadataQuery query { key, id };
            char bytes[64] = {};
            // Made afresh for each query, so no call sees bytes or a size left by the one before.
            TvkMetadataBuffer buffer { bytes, sizeof (bytes) };
            Func_b8d5dd29 (model, &query);
            Func_e7f8fafc (model, &query, &buffer);
        }
    }
    TvkPhonemeSegment segments[2] {};
    segments[0].endSec = 0.1;
    segments[1].startSec = 0.1;
    segments[1].endSec = 0.25;
    TvkSegmentSequence seq { segments, 2 };
    Func_b2d96da8 (model, &seq);
    Func_2c6cd280 (model);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    guarded ([&] { Tvk::decodeBase64 (reinterpret_cast<const char*> (data), size); });

    // The C entry must agree with the core's unwrap about the length.
    const auto length = Func_7b2b3a13 (data, static_cast<int64_t> (size), nullptr, 0);
    // The sign is tested before the cast, which would turn a negative length into a huge one. The
    // unwrap is not guarded, so an exception from it also ends the run.
    if (length < 0 || static_cast<std::size_t> (length) != Tvk::unwrapModelContainer (data, size).size())
        __builtin_trap();

    predictTiming (data, size);
    predictPitch (data, size);

    picojson::object root;
    try
    {
        // Not done through guarded, which hides whether the call threw: a refusal has to end this
        // input here, not carry on with an empty root.
        root = Tvk::parseModelFile (data, size);
    }
    catch (const std::exception&)
    {
        return 0;
    }

    // Only parsed files reach the timbre loader: every create takes its three arenas first.
    queryTimbre (data, size);
    if (size <= static_cast<std::size_t> (INT32_MAX))
        Func_a1214ffe (Func_4e22ccf5 (data, static_cast<std::int32_t> (size)));
    readSections (root);
    guarded ([&] { readTimingStacks (root); });
    readEveryMemberAsWeights (root);
    return 0;
}
