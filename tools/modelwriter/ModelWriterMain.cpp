// Command-line front end of the model-file writer: fixtures for manual runs,
// the fuzzer's seed corpus and the key listing in docs/model-files.md.
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/nn/MemberKeys.h"
#include "core/nn/ModelContainer.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"
#include "tools/modelwriter/VocoderWriter.h"
#include "tools/modelwriter/PitchModelWriter.h"
#include "tools/modelwriter/TimbreModelWriter.h"
#include "tools/modelwriter/ResynthesisModelWriter.h"

namespace
{
using namespace Tvk::Writer;

// Kept by hand, so a new command or option has to be added here as well as in main or
// parseOptions.
const char* const usage =
    "usage: lirava-model-writer COMMAND ...\n"
    "  keys                         list every fixed member key (markdown table)\n"
    "  timing [options] OUT         a timing model file\n"
    "  sequence [options] OUT       a file whose root is a sequence-network model object\n"
    "  network [options] OUT        a file whose root is a network section (--mode causal|centred)\n"
    "  recurrent [options] OUT      a file whose root is a recurrent block section\n"
    "  projected [options] OUT      a file whose root is a projected network section\n"
    "  vocoder [options] OUT        a neural vocoder file (--small: kernel 3, one convolution per unit)\n"
    "  pitch-rules [options] OUT    a rule-based pitch model (two singers, long and short shape forms)\n"
    "  pitch-network [options] OUT  a network pitch model whose sections fit together\n"
    "  timbre [options] OUT         a timbre model whose sequence network predicts (--kind 0|1|2)\n"
    "  f0-model [options] OUT       an f0 (resynthesis) model: one analysis of 16 bands, pitch and voicing heads\n"
    "  wrap KIND SEED IN OUT        put a JSON file into a container (KIND plain, TMB, TBR, TMG, PIT, HNV, PNV)\n"
    "  unwrap IN OUT                the JSON text of a model file\n"
    "  damage VARIANT IN OUT        a damaged copy of a model file; VARIANT is one of\n"
    "                               truncate=N  tiny=N (N <= 15)  drop=PATH  retype=PATH  short=PATH\n"
    "                               PATH is member names (or keys) separated by '/', array elements by index\n"
    "options:\n"
    "  --container KIND  --seed N   container kind (default plain) and its seed word\n"
    "  --encoding array|f32|f16     weight encoding (default f32); f16 goes only where the format has\n"
    "                               binary16 (network, vocoder and timbre-decoder matrices): members read\n"
    "                               as binary32 get f32, and timing and recurrent refuse it\n"
    "  --fill zero|bias-only|random --weight-seed N\n"
    "  --input N --hidden N --aux N timing network sizes (default 4 8 2)\n"
    "  --kind 0|1|2                 timbre engine type (default 0)\n";

// For errors in how the tool is called: exit status 2 and the usage text, where main returns 1 for
// exceptions. Because it never returns, parseUnsigned and damage can end with it instead of a
// return value.
[[noreturn]] void fail (const std::string& message)
{
    std::cerr << "lirava-model-writer: " << message << "\n" << usage;
    std::exit (2);
}

// Base 0 takes decimal, 0x hexadecimal and leading-zero octal, so 010 is 8. Comparing used with
// the length rejects trailing text as in 12x, and -1, which std::stoull wraps to 2^64 - 1, fails
// the range check. Empty text throws, and the empty catch leads to the same message.
std::uint32_t parseUnsigned (const std::string& text)
{
    try
    {
        std::size_t used = 0;
        const auto value = std::stoull (text, &used, 0);
        if (used == text.size() && value <= 0xffffffffull)
            return static_cast<std::uint32_t> (value);
    }
    catch (const std::exception&)
    {
    }
    fail ("not a 32-bit number: " + text);
}

// Settings for all commands together. timing also carries the encoding, fill and weight seed that
// other network commands read; seed is the container's seed word, separate from timing.weightSeed.
struct Options
{
    ContainerKind container = ContainerKind::plain;
    std::uint32_t seed = 0;
    TimingModelSpec timing;
    std::string mode = "causal";
    bool small = false;
    std::int32_t timbreKind = 0;
    std::vector<std::string> positional;
};

// Options and positional arguments may be mixed in any order, and a repeated option keeps its last
// value. An option is accepted even when the command doesn't read it.
Options parseOptions (const std::vector<std::string>& args)
{
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Takes the next argument by moving i on, whatever that argument looks like, so the loop
        // doesn't read it a second time. a was bound before the move and still names the option,
        // while args[i] in the messages below is by then the value.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                fail ("missing value after " + a);
            return args[++i];
        };
        if (a == "--container") { if (! parseContainerKind (value(), o.container)) fail ("unknown container " + args[i]); }
        else if (a == "--seed") o.seed = parseUnsigned (value());
        else if (a == "--encoding") { if (! parseEncoding (value(), o.timing.encoding)) fail ("unknown encoding " + args[i]); }
        else if (a == "--fill") { if (! parseFill (value(), o.timing.fill)) fail ("unknown fill " + args[i]); }
        else if (a == "--mode") o.mode = value();
        else if (a == "--small") o.small = true;
        else if (a == "--kind") o.timbreKind = static_cast<std::int32_t> (parseUnsigned (value()));
        else if (a == "--weight-seed") o.timing.weightSeed = parseUnsigned (value());
        else if (a == "--input") o.timing.inputSize = static_cast<std::int32_t> (parseUnsigned (value()));
        else if (a == "--hidden") o.timing.hiddenSize = static_cast<std::int32_t> (parseUnsigned (value()));
        else if (a == "--aux") o.timing.auxInputSize = static_cast<std::int32_t> (parseUnsigned (value()));
        else if (a.rfind ("--", 0) == 0) fail ("unknown option " + a);
        else o.positional.push_back (a);
    }
    return o;
}

// Empty parts are dropped, so /a//b/ gives a and b. The result has at least one part, which
// withoutMember and withMember need to find the parent.
MemberPath splitPath (const std::string& text)
{
    MemberPath path;
    std::stringstream in (text);
    std::string part;
    while (std::getline (in, part, '/'))
        if (! part.empty())
            path.push_back (part);
    if (path.empty())
        fail ("empty member path");
    return path;
}

/** Kind and seed of an existing file, so a damaged copy keeps its container. */
ContainerKind containerOf (const Bytes& file, std::uint32_t& seed)
{
    seed = 0;
    // A file without a complete tagged header counts as plain with seed 0, and modelFile then
    // writes bare JSON.
    if (file.size() < Tvk::modelContainerHeaderSize || ! Tvk::hasModelContainerTag (file.data(), file.size()))
        return ContainerKind::plain;
    // Reverses the little-endian seed word of wrapContainer: bytes 04 03 02 01 at offsets 12 to 15
    // give 0x01020304.
    for (int b = 0; b < 4; ++b)
        seed |= static_cast<std::uint32_t> (file[12 + static_cast<std::size_t> (b)]) << (8 * b);
    ContainerKind kind = ContainerKind::plain;
    // The result can be ignored: letters that match no kind leave plain in place.
    parseContainerKind (std::string (file.begin() + 1, file.begin() + 4), kind);
    return kind;
}

picojson::value parseJson (const Bytes& file)
{
    const auto text = Tvk::unwrapModelContainer (file.data(), file.size());
    picojson::value root;
    const auto error = picojson::parse (root, std::string (text.begin(), text.end()));
    if (! error.empty())
        fail ("not a JSON model file: " + error);
    return root;
}

// truncate and tiny don't parse the file, so they also take one that isn't JSON. The other
// variants unwrap and parse it, edit one place and write the tree back with the container kind and
// seed it had; the filler becomes zero and the text is serialised anew. Splitting at the first '='
// turns drop=a/b into kind drop and path a/b.
Bytes damage (const std::string& variant, const Bytes& file)
{
    const auto eq = variant.find ('=');
    if (eq == std::string::npos)
        fail ("damage variant needs a value: " + variant);
    const auto kind = variant.substr (0, eq);
    const auto arg = variant.substr (eq + 1);

    if (kind == "truncate")
        return truncated (file, parseUnsigned (arg));
    if (kind == "tiny")
        return tinyFile (parseUnsigned (arg));

    std::uint32_t seed = 0;
    const auto container = containerOf (file, seed);
    const auto root = parseJson (file);
    const auto path = splitPath (arg);
    if (kind == "drop")
        return modelFile (withoutMember (root, path), container, seed);
    if (kind == "retype")
        return modelFile (withMember (root, path, picojson::value ("wrong type")), container, seed);
    if (kind == "short")
        return modelFile (withShortPayload (root, path), container, seed);
    fail ("unknown damage variant " + kind);
}

void listKeys()
{
    int count = 0;
    const auto* keys = Tvk::fixedKeys (count);
    std::cout << "| Getter | Clear name | Key |\n|---|---|---|\n";
    for (int i = 0; i < count; ++i)
        std::cout << "| `" << keys[i].group << "::" << keys[i].getter << "` | `" << keys[i].name << "` | `" << keys[i].key() << "` |\n";
}
} // namespace

// Options are parsed before the command is looked up, so a bad option is reported first when both
// are wrong. The argc check keeps argv + 2 within the array.
int main (int argc, char** argv)
{
    if (argc < 2)
        fail ("no command");
    const std::string command = argv[1];
    const auto options = parseOptions (std::vector<std::string> (argv + 2, argv + argc));
    const auto& args = options.positional;
    // Asks for the exact number, so a forgotten or extra path ends the run before a file is
    // opened.
    auto need = [&] (std::size_t n) {
        if (args.size() != n)
            fail (command + " takes " + std::to_string (n) + " argument(s)");
    };

    // Exceptions from the writers and file functions print just their message and return 1. fail
    // leaves through std::exit and doesn't pass through the catch.
    try
    {
        if (command == "keys")
        {
            need (0);
            listKeys();
        }
        else if (command == "timing")
        {
            need (1);
            writeFile (args[0], modelFile (timingModel (options.timing), options.container, options.seed));
        }
        else if (command == "pitch-rules")
        {
            need (1);
            // first keeps the defaults, while second uses the short form with values of its own.
            // The container options apply here, but encoding and fill are not read.
            HeuristicSingerSpec first, second;
            second.name = "bass";
            second.shortForm = true;
            second.transition = { 0.1, 0.3, 1.0, 0.2, 120.0, 60.0, 0.18, 4.0 };
            second.unitValuesA = { { "k", 20.0 } };
            second.unitValuesB = { { "k", -5.0 } };
            writeFile (args[0], modelFile (heuristicPitchModel ({ first, second }), options.container, options.seed));
        }
        else if (command == "pitch-network")
        {
            need (1);
            auto spec = consistentPitchNetworks (options.timing.fill, options.timing.weightSeed);
            // consistentPitchNetworks doesn't take the encoding, so it is set afterwards on the
            // three networks, through pointers to change them in place, and then on the decoder,
            // which has a field of its own beside its network's.
            for (auto* net : { &spec.sequenceDecoder, &spec.decoder.network, &spec.streaming })
                net->encoding = options.timing.encoding;
            spec.decoder.encoding = options.timing.encoding;
            writeFile (args[0], modelFile (networkPitchModel (spec), options.container, options.seed));
        }
        else if (command == "sequence")
        {
            need (1);
            // Turns on both sections that SequenceModelSpec leaves off by default, so the file has
            // each section sequenceModelObject can write. The tree holds no weights, so the weight
            // options have no effect.
            SequenceModelSpec spec;
            spec.withRecurrentBlock = true;
            spec.withPhonemeEncoder = true;
            writeFile (args[0], modelFile (picojson::value (sequenceModelObject (spec)), options.container, options.seed));
        }
        else if (command == "network" || command == "recurrent" || command == "projected")
        {
            need (1);
            const auto& t = options.timing;
            // Serves as the whole root for network and as the inner network for projected;
            // recurrent reads t directly. The mode text is passed on as typed, with no check here.
            NetworkSpec network;
            network.mode = options.mode;
            network.encoding = t.encoding;
            network.fill = t.fill;
            network.seed = t.weightSeed;
            picojson::object root;
            if (command == "network")
                root = networkSection (network);
            else if (command == "recurrent")
            {
                if (t.encoding == Encoding::f16)
                    fail ("recurrent blocks hold binary32 weights only; there is no binary16 (*F16) recurrent block");
                root = recurrentSection (RecurrentSpec { 5, 4, 3, t.encoding, t.fill, t.weightSeed });
            }
            else
            {
                // The projected section has its own encoding, fill and seed next to those of the
                // inner network, so both get the same values.
                ProjectedSpec projected;
                projected.network = network;
                projected.encoding = t.encoding;
                projected.fill = t.fill;
                projected.seed = t.weightSeed;
                root = projectedSection (projected);
            }
            writeFile (args[0], modelFile (picojson::value (root), options.container, options.seed));
        }
        else if (command == "vocoder")
        {
            need (1);
            auto spec = options.small ? smallVocoderSpec() : realisticVocoderSpec();
            spec.encoding = options.timing.encoding;
            spec.fill = options.timing.fill;
            spec.seed = options.timing.weightSeed;
            writeFile (args[0], modelFile (vocoderModel (spec), options.container, options.seed));
        }
        else if (command == "timbre")
        {
            need (1);
            if (options.timbreKind > 2)
                fail ("timbre engine kind must be 0, 1 or 2");
            const auto& t = options.timing;
            const auto spec = consistentTimbreModel (options.timbreKind, t.fill, t.weightSeed, t.encoding);
            writeFile (args[0], modelFile (timbreModel (spec), options.container, options.seed));
        }
        else if (command == "f0-model")
        {
            need (1);
            auto spec = smallF0ModelSpec (options.timing.fill, options.timing.weightSeed);
            spec.network.encoding = options.timing.encoding;
            writeFile (args[0], modelFile (f0Model (spec), options.container, options.seed));
        }
        else if (command == "wrap")
        {
            need (4);
            // Kind and seed come from the positional arguments here, not from --container and
            // --seed. The input isn't parsed, so any bytes can be wrapped. A bad seed stops the
            // run before the output is opened, since arguments are evaluated before the call.
            ContainerKind kind = ContainerKind::plain;
            if (! parseContainerKind (args[0], kind))
                fail ("unknown container " + args[0]);
            const auto text = readFile (args[2]);
            writeFile (args[3], wrapContainer (std::string (text.begin(), text.end()), kind, parseUnsigned (args[1])));
        }
        else if (command == "unwrap")
        {
            need (2);
            const auto file = readFile (args[0]);
            writeFile (args[1], Tvk::unwrapModelContainer (file.data(), file.size()));
        }
        else if (command == "damage")
        {
            need (3);
            // The input is read and closed before writeFile opens the output, so both may be the
            // same path, and a failed edit leaves an existing output as it was.
            writeFile (args[2], damage (args[0], readFile (args[1])));
        }
        else
            fail ("unknown command " + command);
    }
    catch (const std::exception& e)
    {
        std::cerr << "lirava-model-writer: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
