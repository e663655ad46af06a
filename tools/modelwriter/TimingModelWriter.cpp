/*
 * Builds timing model roots on top of timingModel and turns a good root into labelled files that a
 * loader has to refuse. The first two functions fill a TimingModelSpec and hand it on; the
 * fixed-output one then replaces one bias in the tree it gets back. The damage list takes a
 * finished root and starts each case from it afresh, so one kind of damage never carries over into
 * the next.
 */
#include "tools/modelwriter/TimingModelWriter.h"

#include "core/nn/MemberKeys.h"
#include "core/nn/MemberNames.h"

namespace Tvk::Writer
{
picojson::value fixedOutputTimingModel (const FixedOutputTimingSpec& spec)
{
    TimingModelSpec base;
    base.inputSize = spec.inputSize;
    base.hiddenSize = spec.hiddenSize;
    base.auxInputSize = spec.singerCount;
    base.encoding = spec.encoding;
    base.fill = Fill::biasOnly;
    base.weightSeed = spec.weightSeed;
    base.durationTable = spec.durationTable;
    auto root = timingModel (base);

    // With every weight 0 the output layer gives its bias, whatever the notes.
    auto& weights = root.get<picojson::object>()[TimingModelKeys::weights()].get<picojson::object>();
    // The reference points into root, so this replaces the generated bias in place. The outputs go
    // through the model's own encoding: f16 rounds them and s32 drops the fraction, so 0.7 would
    // be stored as 0.
    weights[biasKey ("linear")] = encodeFloats ({ spec.outputs[0], spec.outputs[1], spec.outputs[2] }, spec.encoding);
    return root;
}

picojson::value usableTimingModel (Fill fill, std::int32_t hiddenSize, std::int32_t singerCount, std::uint32_t seed,
                                   Encoding encoding)
{
    TimingModelSpec spec;
    spec.inputSize = 82;
    spec.hiddenSize = hiddenSize;
    spec.auxInputSize = singerCount;
    spec.fill = fill;
    spec.weightSeed = seed;
    spec.encoding = encoding;
    return timingModel (spec);
}

std::vector<DamagedFile> damagedTimingModels (const picojson::value& root)
{
    std::vector<DamagedFile> out;
    // Packs a damaged tree as a plain container. Cases that damage bytes instead of members push
    // to out directly.
    const auto add = [&out] (std::string label, const picojson::value& value)
    { out.push_back ({ std::move (label), modelFile (value, ContainerKind::plain, 0) }); };
    const picojson::value text (std::string ("*F32"));
    const picojson::value number (1.0);

    for (const char* member : { "duration_table", "header", "weights" })
    {
        add (std::string ("no ") + member, withoutMember (root, { member }));
        add (std::string (member) + " is a number", withMember (root, { member }, number));
    }
    for (const char* size : { "input_size", "hidden_size", "aux_input_size" })
    {
        add (std::string ("no ") + size, withoutMember (root, { "header", size }));
        add (std::string (size) + " is text", withMember (root, { "header", size }, text));
    }
    // Only the stack names are used, so the sizes of 1 need not match those of root.
    for (const auto& stack : timingStacks (1, 1, 1))
        for (const char* part : { ".weight", ".bias" })
        {
            const auto member = stack.name + part;
            add ("no " + member, withoutMember (root, { "weights", member }));
            add (member + " one value short", withShortPayload (root, { "weights", member }));
        }

    auto badDuration = root;
    badDuration.get<picojson::object>()[TimingModelKeys::durationTable()].get<picojson::object>()["k"] = text;
    add ("a duration that is text", badDuration);

    auto json = toJson (root);
    // The first half of the text lacks the root's closing brace, so it can't parse as a whole
    // object.
    out.push_back ({ "broken JSON", Bytes (json.begin(), json.begin() + static_cast<std::ptrdiff_t> (json.size() / 2)) });
    out.push_back ({ "cut container", truncated (modelFile (root, ContainerKind::TMB, 11), 40) });
    out.push_back ({ "15 bytes", tinyFile (15) });
    return out;
}
} // namespace Tvk::Writer
