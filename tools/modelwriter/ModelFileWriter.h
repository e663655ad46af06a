#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <picojson.h>

#include "tools/modelwriter/WeightWriter.h"

namespace Tvk::Writer
{
/** Plain JSON, or one of the six tagged scrambled containers. */
enum class ContainerKind
{
    plain,
    TMB,
    TBR,
    TMG,
    PIT,
    HNV,
    PNV
};

const char* containerName (ContainerKind kind);
bool parseContainerKind (const std::string& text, ContainerKind& kind);

using Bytes = std::vector<std::uint8_t>;

/**
    The file bytes for a JSON text: as it is (plain), or "V" + kind, eight
    filler bytes, the seed word little-endian and the scrambled text.
*/
Bytes wrapContainer (const std::string& json, ContainerKind kind, std::uint32_t seed, std::uint8_t filler = 0);

/** Serialises a JSON value compactly. */
std::string toJson (const picojson::value& value);

/** A model file: the value as JSON text in the given container. */
Bytes modelFile (const picojson::value& root, ContainerKind kind, std::uint32_t seed);

/** Writes bytes to a file; throws std::runtime_error when it can't. */
void writeFile (const std::string& path, const Bytes& bytes);
Bytes readFile (const std::string& path);

/** Member key of a clear name, or the text itself when it already is a 32-digit key. */
std::string keyOf (const std::string& nameOrKey);

// ---------------------------------------------------------------------------
// Model content

/** One dense stack of a weights object: name, outputs, inputs, taps. */
struct StackShape
{
    std::string name;
    std::int32_t rows;
    std::int32_t cols;
    std::int32_t taps;
};

/** Puts the ".weight" and ".bias" members of a stack into a weights object. */
void addDenseStack (picojson::object& weights, const StackShape& shape, WeightSource& source, Encoding encoding);

struct TimingModelSpec
{
    std::int32_t inputSize = 4;
    std::int32_t hiddenSize = 8;
    std::int32_t auxInputSize = 2;
    Encoding encoding = Encoding::f32;
    Fill fill = Fill::random;
    std::uint32_t weightSeed = 1;
    std::map<std::string, double> durationTable { { "a", 0.1 }, { "k", 0.05 } };
};

/** The nine stacks of the timing network for the given sizes, in load order. */
std::vector<StackShape> timingStacks (std::int32_t inputSize, std::int32_t hiddenSize, std::int32_t auxInputSize);

/** Root object of a timing model file. Its dense stacks hold binary32 only: an f16 encoding throws
    std::invalid_argument. */
picojson::value timingModel (const TimingModelSpec& spec);

/** Configuration record contents; value names are clear names, hashed when written. */
struct ModelConfigSpec
{
    double pitchRangeLow = -2400.0;
    double pitchRangeHigh = 1200.0;
    double minDuration = 0.01;
    double maxDuration = 2.0;
    double hopSize = 160;
    double sampleRate = 32000;
    std::string kind = "source_filter";
    bool extraInput = false;
    /** Optional members: written only when set. */
    std::map<std::string, picojson::value> optional;
};

picojson::object configObject (const ModelConfigSpec& spec);

/** A sequence-network model object: tables, sections and configuration. */
struct SequenceModelSpec
{
    std::map<std::string, std::int32_t> singers { { "alto", 0 }, { "tenor", 1 } };
    bool withSingers = true;
    std::map<std::string, std::int32_t> phonemes { { "pau", 0 }, { "a", 1 }, { "k", 2 } };
    bool withRecurrentBlock = false;
    bool withPhonemeEncoder = false;
    ModelConfigSpec config;
};

picojson::object sequenceModelObject (const SequenceModelSpec& spec);

// ---------------------------------------------------------------------------
// Damaged variants

/** Path of members from the root: clear names or keys; array elements by decimal index. */
using MemberPath = std::vector<std::string>;

/** The first keep bytes of a file. */
Bytes truncated (const Bytes& file, std::size_t keep);

/** A file of at most 15 bytes: the start of a tagged container header. */
Bytes tinyFile (std::size_t length, ContainerKind kind = ContainerKind::TMB);

/** A copy of root without the member at path. */
picojson::value withoutMember (const picojson::value& root, const MemberPath& path);

/** A copy of root with the member at path replaced (a wrong type, say). */
picojson::value withMember (const picojson::value& root, const MemberPath& path, const picojson::value& replacement);

/** A copy of root whose array or encoded payload at path is one element short. */
picojson::value withShortPayload (const picojson::value& root, const MemberPath& path);
} // namespace Tvk::Writer
