/*
 * Turns model settings into JSON trees, trees into file bytes, and good models into damaged
 * copies. timingModel and sequenceModelObject assemble trees; modelFile serialises one and hands
 * the text to wrapContainer, which adds a header and scrambles the text unless the kind is plain.
 * Damage comes in two sorts: truncated and tinyFile cut bytes, while the other functions edit a
 * copy of a tree at a place found through walk, and the caller passes the result to modelFile
 * again. No state is kept between calls.
 */
#include "tools/modelwriter/ModelFileWriter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/nn/Base64.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ModelContainer.h"

namespace Tvk::Writer
{
const char* containerName (ContainerKind kind)
{
    switch (kind)
    {
        case ContainerKind::plain: return "plain";
        case ContainerKind::TMB: return "TMB";
        case ContainerKind::TBR: return "TBR";
        case ContainerKind::TMG: return "TMG";
        case ContainerKind::PIT: return "PIT";
        case ContainerKind::HNV: return "HNV";
        case ContainerKind::PNV: return "PNV";
    }
    return "?";
}

// Tries the listed kinds against containerName, so a new kind has to be added to this list as well
// as to the switch above. The match is case-sensitive, and on failure kind keeps its old value.
bool parseContainerKind (const std::string& text, ContainerKind& kind)
{
    for (auto k : { ContainerKind::plain, ContainerKind::TMB, ContainerKind::TBR, ContainerKind::TMG,
                    ContainerKind::PIT, ContainerKind::HNV, ContainerKind::PNV })
        if (text == containerName (k))
        {
            kind = k;
            return true;
        }
    return false;
}

// For plain, the seed and filler are ignored. Otherwise TMB with seed 0x01020304 gives V T M B,
// eight filler bytes at offsets 4 to 11, then 04 03 02 01 at 12 to 15, and the scrambled text
// after that. An empty text gives the header alone.
Bytes wrapContainer (const std::string& json, ContainerKind kind, std::uint32_t seed, std::uint8_t filler)
{
    if (kind == ContainerKind::plain)
        return Bytes (json.begin(), json.end());

    Bytes file;
    file.push_back ('V');
    for (const char* c = containerName (kind); *c != 0; ++c)
        file.push_back (static_cast<std::uint8_t> (*c));
    file.insert (file.end(), 8, filler);
    for (int b = 0; b < 4; ++b)
        file.push_back (static_cast<std::uint8_t> (seed >> (8 * b)));

    // The scramble is an XOR with the keystream, so it is its own inverse.
    file.resize (modelContainerHeaderSize + json.size());
    // The text goes in at modelContainerHeaderSize, so the bytes pushed above, 1 + 3 + 8 + 4 = 16,
    // have to add up to that constant.
    auto stream = Keystream::forModelFile (seed);
    stream.apply (reinterpret_cast<const std::uint8_t*> (json.data()), file.data() + modelContainerHeaderSize, json.size());
    return file;
}

std::string toJson (const picojson::value& value)
{
    return value.serialize();
}

Bytes modelFile (const picojson::value& root, ContainerKind kind, std::uint32_t seed)
{
    return wrapContainer (toJson (root), kind, seed);
}

void writeFile (const std::string& path, const Bytes& bytes)
{
    // An unopened stream ignores the write and stays failed, so the one check after it also
    // reports a path that can't be opened.
    std::ofstream out (path, std::ios::binary | std::ios::trunc);
    out.write (reinterpret_cast<const char*> (bytes.data()), static_cast<std::streamsize> (bytes.size()));
    if (! out)
        throw std::runtime_error ("Cannot write " + path);
}

Bytes readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    if (! in)
        throw std::runtime_error ("Cannot read " + path);
    return Bytes (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char>());
}

std::string keyOf (const std::string& nameOrKey)
{
    const bool isKey = nameOrKey.size() == 32
                    && nameOrKey.find_first_not_of ("0123456789abcdef") == std::string::npos;
    return isKey ? nameOrKey : memberKey (nameOrKey);
}

void addDenseStack (picojson::object& weights, const StackShape& shape, WeightSource& source, Encoding encoding)
{
    // Widened before multiplying, so a large shape doesn't overflow 32 bits. For conv1 with a
    // hidden size of 8 this is 16 * 8 * 3 = 384 weights, next to 16 biases, one per row.
    const auto count = static_cast<std::size_t> (shape.rows) * static_cast<std::size_t> (shape.cols)
                     * static_cast<std::size_t> (shape.taps);
    weights[weightKey (shape.name)] = encodeFloats (source.weights (count), encoding);
    weights[biasKey (shape.name)] = encodeFloats (source.biases (static_cast<std::size_t> (shape.rows)), encoding);
}

// The conv and cond stacks of one number have the same 2h outputs, while the next conv, or linear
// at the end, takes h inputs. With the default sizes 4, 8 and 2, pre1 is 8 x 4, conv1 16 x 8 with
// 3 taps, cond1 16 x 2 and linear 3 x 8.
std::vector<StackShape> timingStacks (std::int32_t in, std::int32_t h, std::int32_t aux)
{
    return { { "pre1", h, in, 1 },      { "pre2", h, h, 1 },       { "conv1", 2 * h, h, 3 },
             { "cond1", 2 * h, aux, 1 }, { "conv2", 2 * h, h, 3 },  { "cond2", 2 * h, aux, 1 },
             { "conv3", 2 * h, h, 3 },  { "cond3", 2 * h, aux, 1 }, { "linear", 3, h, 1 } };
}

picojson::value timingModel (const TimingModelSpec& spec)
{
    if (spec.encoding == Encoding::f16)
        throw std::invalid_argument ("timing models hold binary32 weights only; there is no binary16 (*F16) timing model");

    picojson::object durations;
    for (const auto& [name, value] : spec.durationTable)
        durations[name] = picojson::value (value);

    picojson::object header;
    header[TimingModelKeys::inputSize()] = picojson::value (static_cast<std::int64_t> (spec.inputSize));
    header[TimingModelKeys::hiddenSize()] = picojson::value (static_cast<std::int64_t> (spec.hiddenSize));
    header[TimingModelKeys::auxInputSize()] = picojson::value (static_cast<std::int64_t> (spec.auxInputSize));

    picojson::object weights;
    // One source serves all nine stacks in turn, so the values a stack receives may depend on its
    // place in timingStacks.
    WeightSource source (spec.fill, spec.weightSeed);
    for (const auto& shape : timingStacks (spec.inputSize, spec.hiddenSize, spec.auxInputSize))
        addDenseStack (weights, shape, source, spec.encoding);

    picojson::object root;
    root[TimingModelKeys::durationTable()] = picojson::value (durations);
    root[TimingModelKeys::network()] = picojson::value (header);
    root[TimingModelKeys::weights()] = picojson::value (weights);
    return picojson::value (root);
}

picojson::object configObject (const ModelConfigSpec& spec)
{
    picojson::object config;
    config[ModelConfigKeys::pitchRangeLow()] = picojson::value (spec.pitchRangeLow);
    config[ModelConfigKeys::pitchRangeHigh()] = picojson::value (spec.pitchRangeHigh);
    config[ModelConfigKeys::minDuration()] = picojson::value (spec.minDuration);
    config[ModelConfigKeys::maxDuration()] = picojson::value (spec.maxDuration);
    config[ModelConfigKeys::hopSize()] = picojson::value (spec.hopSize);
    config[ModelConfigKeys::sampleRate()] = picojson::value (spec.sampleRate);
    config[ModelConfigKeys::kind()] = picojson::value (memberKey (spec.kind));
    config[ModelConfigKeys::extraInput()] = picojson::value (spec.extraInput);
    // Runs last, so an optional entry whose name gives the same key as a member above replaces it.
    for (const auto& [name, value] : spec.optional)
        config[keyOf (name)] = value;
    return config;
}

namespace
{
picojson::object tableObject (const std::map<std::string, std::int32_t>& table)
{
    picojson::object out;
    for (const auto& [name, id] : table)
        out[name] = picojson::value (static_cast<std::int64_t> (id));
    return out;
}

picojson::object networkStub()
{
    picojson::object section;
    section[NetworkKeys::header()] = picojson::value (picojson::object {});
    return section;
}
} // namespace

// The decoder, phoneme table and configuration are written in each case; the singer table,
// recurrent block and phoneme encoder depend on flags. The recurrent block states sizes of 4 but
// holds no weights, and the stub sections hold just an empty header.
picojson::object sequenceModelObject (const SequenceModelSpec& spec)
{
    picojson::object model;
    if (spec.withSingers)
        model[ModelSectionKeys::singerTable()] = picojson::value (tableObject (spec.singers));
    if (spec.withRecurrentBlock)
    {
        picojson::object header;
        header[RecurrentBlockKeys::inputSize()] = picojson::value (static_cast<std::int64_t> (4));
        header[RecurrentBlockKeys::outputSize()] = picojson::value (static_cast<std::int64_t> (4));
        header[RecurrentBlockKeys::hiddenSize()] = picojson::value (static_cast<std::int64_t> (4));
        picojson::object block;
        block[ModelSectionKeys::recurrentHeader()] = picojson::value (header);
        model[ModelSectionKeys::recurrentBlock()] = picojson::value (block);
    }
    if (spec.withPhonemeEncoder)
        model[ModelSectionKeys::phonemeEncoder()] = picojson::value (networkStub());
    model[ModelSectionKeys::decoder()] = picojson::value (networkStub());
    model[ModelSectionKeys::phonemeTable()] = picojson::value (tableObject (spec.phonemes));
    model[ModelSectionKeys::config()] = picojson::value (configObject (spec.config));
    return model;
}

Bytes truncated (const Bytes& file, std::size_t keep)
{
    return Bytes (file.begin(), file.begin() + static_cast<std::ptrdiff_t> (keep < file.size() ? keep : file.size()));
}

Bytes tinyFile (std::size_t length, ContainerKind kind)
{
    if (length > 15)
        throw std::invalid_argument ("tinyFile: at most 15 bytes");
    // Wrapping an empty text yields the bare header, which is then cut. Plain has no header, so
    // TMB takes its place. A length of 13 keeps the tag, the filler and the first seed byte, 04.
    auto header = wrapContainer ("", kind == ContainerKind::plain ? ContainerKind::TMB : kind, 0x01020304u);
    header.resize (length);
    return header;
}

namespace
{
/** The value at path inside root (a copy being edited); throws when the path does not exist. */
picojson::value& walk (picojson::value& root, const MemberPath& path, std::size_t depth)
{
    picojson::value* current = &root;
    for (std::size_t i = 0; i < depth; ++i)
    {
        if (current->is<picojson::object>())
        {
            auto& object = current->get<picojson::object>();
            const auto it = object.find (keyOf (path[i]));
            if (it == object.end())
                throw std::invalid_argument ("No member " + path[i]);
            current = &it->second;
        }
        else if (current->is<picojson::array>())
        {
            auto& array = current->get<picojson::array>();
            const auto index = std::stoul (path[i]);
            if (index >= array.size())
                throw std::invalid_argument ("No element " + path[i]);
            current = &array[index];
        }
        else
            throw std::invalid_argument ("Cannot descend into " + path[i]);
    }
    return *current;
}
} // namespace

picojson::value withoutMember (const picojson::value& root, const MemberPath& path)
{
    auto copy = root;
    // Stops one level short, because erasing needs the container that holds the member. The path
    // must therefore have at least one part.
    auto& parent = walk (copy, path, path.size() - 1);
    if (parent.is<picojson::object>())
    {
        // erase returns how many members went; zero is an error, so a mistyped name doesn't pass
        // for a damaged copy.
        if (parent.get<picojson::object>().erase (keyOf (path.back())) == 0)
            throw std::invalid_argument ("No member " + path.back());
    }
    else if (parent.is<picojson::array>())
    {
        auto& array = parent.get<picojson::array>();
        array.erase (array.begin() + static_cast<std::ptrdiff_t> (std::stoul (path.back())));
    }
    return copy;
}

picojson::value withMember (const picojson::value& root, const MemberPath& path, const picojson::value& replacement)
{
    auto copy = root;
    auto& parent = walk (copy, path, path.size() - 1);
    // Under an object, a last member that doesn't exist is added. Otherwise the full walk runs and
    // throws for an index out of range, so an array never grows.
    if (parent.is<picojson::object>())
        parent.get<picojson::object>()[keyOf (path.back())] = replacement;
    else
        walk (copy, path, path.size()) = replacement;
    return copy;
}

picojson::value withShortPayload (const picojson::value& root, const MemberPath& path)
{
    auto copy = root;
    auto& target = walk (copy, path, path.size());
    if (target.is<picojson::array>())
    {
        auto& array = target.get<picojson::array>();
        // An empty array has no element to drop, so it becomes a bare tag string without a
        // payload.
        if (! array.empty())
            array.pop_back();
        else
            target = picojson::value ("*F32");
        return copy;
    }
    if (! target.is<std::string>() || target.get<std::string>().size() < 4)
        throw std::invalid_argument ("No encoded array at the path");

    // text refers into target, so the tag is copied and the bytes are decoded before target is
    // overwritten.
    const auto& text = target.get<std::string>();
    const auto tag = text.substr (0, 4);
    auto bytes = decodeBase64 (text, 4);
    const std::size_t element = tag == "*F16" ? 2 : 4;
    // Three f32 values take 12 bytes and leave 8; three f16 values take 6 and leave 4. A payload
    // shorter than one element becomes empty, since the unsigned subtraction would wrap.
    bytes.resize (bytes.size() >= element ? bytes.size() - element : 0);
    target = picojson::value (tag + base64Encode (bytes.data(), bytes.size()));
    return copy;
}
} // namespace Tvk::Writer
