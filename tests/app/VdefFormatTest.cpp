// Reading ".vdef" definition files: round trips of both versions and every way a file is refused.
#include "tools/voicebankwriter/VdefWriter.h"
#include "tools/voicebankwriter/VoiceBankFolderWriter.h"
#include "voicebank/VdefFormat.h"
#include "voicebank/VdefKeyTransform.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <functional>
#include <map>
#include <sys/stat.h>

namespace
{
using namespace Zel::VoiceBank;
using namespace Zel::VoiceBank::Writer;
namespace Messages = VdefFormat::Messages;

/** Options with what `set` changes; every other field keeps its default. */
template <typename Options>
Options options (const std::function<void (Options&)>& set)
{
    // Default-initialising here lets the field defaults of the options type stand, so each damage
    // case below changes just the fields it names.
    Options o;
    set (o);
    return o;
}

// The writer whose files most cases read back. It is built on first use and shared by the tests in
// this file; being const, it cannot be altered by one test for the next. The fixed seed gives the
// same key pair on each run, so a failing case can be repeated.
const VdefWriter& writer()
{
    static const VdefWriter instance (generateKeyPair (3));
    return instance;
}

// Builds a document holding the twelve members the reader insists on, so a test that starts from
// it fails for its own change and not for a missing member. ChecksTheDocument removes these
// members one at a time, so a newly required member has to be added both here and there. A
// different name gives a different text.
juce::String validText (const juce::String& name = "Round Trip")
{
    juce::DynamicObject::Ptr doc = new juce::DynamicObject();
    doc->setProperty ("schema_version", "1.0.0");
    // Null is enough for the model members because the validator asks for their presence, not for
    // a value.
    for (const char* member : { "timbre_model", "pitch_model", "timing_model" })
        doc->setProperty (member, juce::var());
    doc->setProperty ("singer_styles", juce::Array<juce::var>());
    doc->setProperty ("name", name);
    doc->setProperty ("version", "4.0.0");
    doc->setProperty ("tvkapi_version", "1.0");
    doc->setProperty ("image_path", "a.png");
    doc->setProperty ("thumbnail_path", "b.png");
    doc->setProperty ("text", juce::String::fromUTF8 ("Stimme \xe2\x80\x94 \xe6\xad\x8c"));
    doc->setProperty ("guid", "guid-1");
    return juce::JSON::toString (juce::var (doc.get()));
}

// A folder that lives as long as the object. The destructor deletes it with its contents, so files
// returned by write() must be read before the object goes out of scope.
class TempFolder
{
public:
    // createTempFile only picks an unused name and creates nothing on disk, so the folder has to
    // be made here.
    TempFolder() : folder (juce::File::createTempFile ("vdef-test")) { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }

    juce::File write (const juce::String& name, const juce::MemoryBlock& data) const
    {
        // Not replaceWithData: it deletes the file for empty data.
        const auto file = folder.getChildFile (name);
        // FileOutputStream appends to an existing file, so an older file of the same name has to
        // go first.
        file.deleteFile();
        // Opening the stream creates the file even when there are no bytes to write, which the
        // empty-file case needs. The stream is a temporary that ends with this statement, so the
        // data is flushed and closed before the caller reads the file.
        juce::FileOutputStream (file).write (data.getData(), data.getSize());
        return file;
    }

    juce::File folder;
};

// Puts the bytes through the real file path by writing them to a folder of their own and calling
// readDefinition. The result is complete before the folder is deleted on return, and `text` keeps
// whatever the reader left in it.
juce::Result readBytes (const juce::MemoryBlock& data, juce::String& text, const VdefFormat::Keys& keys)
{
    TempFolder temp;
    return VdefFormat::readDefinition (temp.write ("case.vdef", data), text, keys);
}

// The terminating zero is not copied: "VDE" gives three bytes. A text with a zero byte inside
// would be cut there.
juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, strlen (text)); }

juce::MemoryBlock filled (size_t size, juce::uint8 value)
{
    juce::MemoryBlock block (size);
    block.fillWith (value);
    return block;
}

/** The naive keystream step, written out for the test. */
std::uint32_t keystreamWord (std::array<std::uint32_t, 4> s, int index)
{
    // One xorshift step runs for each index from 0 up, so index 0 is the word after the first step
    // and not a seed. With the seeds used in UnscrambleIsTheKeystreamXor, word 0 is 0xdca345ea and
    // word 1 is 0x1b5116e6.
    std::uint32_t w = 0;
    for (int i = 0; i <= index; ++i)
    {
        const std::uint32_t t = s[0] ^ (s[0] << 11);
        // The right side is built completely from the old state before it is assigned, so the
        // shift and the new last word do not disturb each other.
        s = { s[1], s[2], s[3], s[3] ^ (s[3] >> 19) ^ t ^ (t >> 8) };
        w = s[3];
    }
    return w;
}
} // namespace

// Writes a file in each format version and reads it with the matching keys, expecting the exact
// text back.
TEST (VdefFormat, BothVersionsRoundTrip)
{
    TempFolder temp;

    for (int version : { 1, 2 })
    {
        // The version number goes into the document, so the two files hold different texts and one
        // cannot pass with the other's content.
        const auto text = validText ("Version " + juce::String (version));
        const auto file = temp.write ("v" + juce::String (version) + ".vdef", writer().makeDefinitionFile (text, version));

        juce::String read;
        const auto result = VdefFormat::readDefinition (file, read, writer().readerKeys());
        ASSERT_TRUE (result.wasOk()) << version << ": " << result.getErrorMessage();
        EXPECT_EQ (read, text);
    }
}

TEST (VdefFormat, AcceptsWhatTheContainerAllows)
{
    const auto keys = writer().readerKeys();
    const auto text = validText();

    struct Case
    {
        const char* label;
        std::function<juce::MemoryBlock()> make;
    };
    // Both cases leave bytes that belong to nothing. The gap moves the payload 40 bytes back, so
    // the reader has to follow the offset in the header and not assume the payload starts right
    // after it. The trailing bytes lie outside what the version-2 digest covers and must not reach
    // the text.
    const Case cases[] = {
        { "unused bytes between header and payload",
          [&] { return VdefWriter::makeContainer (1, writer().encodePayloadV1 (text), options<ContainerOptions> ([] (ContainerOptions& o) { o.gapBytes = 40; })); } },
        { "version 2 with bytes after the body", [&]
          {
              PayloadV2Options options;
              options.extraAfterBody = bytes ("trailing bytes outside the digest");
              return VdefWriter::makeContainer (2, writer().encodePayloadV2 (text, options));
          } },
    };

    for (const auto& c : cases)
    {
        juce::String read;
        const auto result = readBytes (c.make(), read, keys);
        EXPECT_TRUE (result.wasOk()) << c.label << ": " << result.getErrorMessage();
        EXPECT_EQ (read, text) << c.label;
    }
}

// Each case starts from a valid file or payload, or from a few handmade bytes, and damages one
// thing. The reader must refuse it with the listed message and leave the caller's text alone.
TEST (VdefFormat, RefusesDamagedContainersAndPayloads)
{
    const auto keys = writer().readerKeys();
    const auto text = validText();
    const auto v1 = writer().encodePayloadV1 (text);
    const auto v2 = writer().encodePayloadV2 (text);
    // Used for its size alone: the length of an undamaged version-1 file with payload v1, from
    // which the cut and wrap-around cases are computed.
    const auto goodFile = VdefWriter::makeContainer (1, v1);

    // The version and the payload are passed separately, so a payload of one version can be put
    // into a container that announces the other.
    auto container = [] (std::uint8_t version, const juce::MemoryBlock& payload, ContainerOptions options = {})
    { return VdefWriter::makeContainer (version, payload, options); };
    auto v2With = [&] (PayloadV2Options options) { return container (2, writer().encodePayloadV2 (text, options)); };

    struct Case
    {
        const char* label;
        // The file is built when its case runs, not when the table is set up. The makers capture
        // the locals above by reference, so they must not outlive this test.
        std::function<juce::MemoryBlock()> make;
        // The message shows how far the reader got. Four correct magic bytes with nothing after
        // them already give badVersion, while a header cut later, after a supported version, gives
        // badFormat. So the version is judged before the offset and length are needed.
        const char* message;
    };

    // The header takes 13 bytes, so cuts at 7 and 11 leave it incomplete. The wrap-around cases
    // are chosen so that 32-bit sums look harmless: 0xffffff00 plus 0x100 plus the file size is
    // 2^32 plus the file size, which wraps to exactly the file size. In the same way 0xfffffffc
    // becomes 0 when 4 is added, and 0xfffffff8 when 8 is added. Bounds checks must therefore
    // subtract or use wider integers. Offset 0 with the full length stays inside the file but
    // overlaps the header.
    const Case cases[] = {
        { "empty file", [] { return juce::MemoryBlock(); }, Messages::badFormat },
        { "shorter than the magic", [] { return bytes ("VDE"); }, Messages::badFormat },
        { "magic byte 0 differs", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.magic = "XDEF"; })); }, Messages::badFormat },
        { "magic byte 1 differs", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.magic = "VXEF"; })); }, Messages::badFormat },
        { "magic byte 2 differs", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.magic = "VDXF"; })); }, Messages::badFormat },
        { "magic byte 3 differs", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.magic = "VDEx"; })); }, Messages::badFormat },
        { "magic in lower case", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.magic = "vdef"; })); }, Messages::badFormat },
        { "nothing after the magic", [] { return bytes ("VDEF"); }, Messages::badVersion },
        { "version 0", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.version = std::uint8_t (0); })); }, Messages::badVersion },
        { "version 3", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.version = std::uint8_t (3); })); }, Messages::badVersion },
        { "version 255", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.version = std::uint8_t (255); })); }, Messages::badVersion },
        { "header cut inside the offset", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.truncateTo = 7; })); }, Messages::badFormat },
        { "header cut inside the length", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.truncateTo = 11; })); }, Messages::badFormat },
        { "length one byte short",
          [&] { return container (1, v1, options<ContainerOptions> ([&] (ContainerOptions& o) { o.payloadLength = (std::uint32_t) v1.getSize() - 1; })); }, Messages::badFormat },
        { "length one byte long",
          [&] { return container (1, v1, options<ContainerOptions> ([&] (ContainerOptions& o) { o.payloadLength = (std::uint32_t) v1.getSize() + 1; })); }, Messages::badFormat },
        { "offset beyond the end", [&] { return container (1, v1, options<ContainerOptions> ([] (ContainerOptions& o) { o.payloadOffset = 1u << 20; o.payloadLength = 0; })); },
          Messages::badFormat },
        { "offset and length that wrap around 32 bits",
          [&] { return container (1, v1, options<ContainerOptions> ([&] (ContainerOptions& o) { o.payloadOffset = 0xffffff00u; o.payloadLength = 0x100u + (std::uint32_t) goodFile.getSize(); })); },
          Messages::badFormat },
        { "offset 0 with the whole file as payload",
          [&] { return container (1, v1, options<ContainerOptions> ([&] (ContainerOptions& o) { o.payloadOffset = 0; o.payloadLength = 13 + (std::uint32_t) v1.getSize(); })); },
          Messages::badFormat },
        { "file cut in the payload", [&] { return container (1, v1, options<ContainerOptions> ([&] (ContainerOptions& o) { o.truncateTo = goodFile.getSize() - 1; })); },
          Messages::badFormat },
        { "empty version-1 payload", [&] { return container (1, {}); }, Messages::badFormat },
        { "version-1 payload of zero bytes", [&] { return container (1, filled (16, 0)); }, Messages::badFormat },
        { "version-1 payload too large for the key transform",
          [&] { return container (1, filled (VdefFormat::maxKeyedBlockBytes + 1, 0x41)); }, Messages::badFormat },
        { "version-1 payload read as version 2", [&] { return container (2, v1); }, Messages::badFormat },
        { "version-2 payload read as version 1", [&] { return container (1, v2); }, Messages::badFormat },
        { "version-2 payload of 3 bytes", [&] { return container (2, bytes ("abc")); }, Messages::badFormat },
        { "digest length beyond the payload", [&] { return v2With (options<PayloadV2Options> ([] (PayloadV2Options& o) { o.digestLengthField = 1u << 30; })); }, Messages::badFormat },
        { "digest length just too large for the body length",
          [&] { return v2With (options<PayloadV2Options> ([&] (PayloadV2Options& o) { o.digestLengthField = (std::uint32_t) v2.getSize() - 5; })); }, Messages::badFormat },
        { "digest length that wraps 32 bits", [&] { return v2With (options<PayloadV2Options> ([] (PayloadV2Options& o) { o.digestLengthField = 0xfffffffcu; })); }, Messages::badFormat },
        { "body length beyond the payload", [&] { return v2With (options<PayloadV2Options> ([] (PayloadV2Options& o) { o.bodyLengthField = 1u << 30; })); }, Messages::badFormat },
        { "body length that wraps 32 bits", [&] { return v2With (options<PayloadV2Options> ([] (PayloadV2Options& o) { o.bodyLengthField = 0xfffffff8u; })); }, Messages::badFormat },
        { "body changed after its digest", [&] { return v2With (options<PayloadV2Options> ([] (PayloadV2Options& o) { o.flipBodyByteAfterDigest = true; })); }, Messages::badFormat },
        { "digest of another body",
          [&] { return v2With (options<PayloadV2Options> ([&] (PayloadV2Options& o) { o.digestOverride = juce::MemoryBlock (juce::MD5 (bytes ("other")).getChecksumDataArray(), 16); })); },
          Messages::badFormat },
        { "body of 0 bytes", [&] { return container (2, writer().encodePayloadV2 ({})); }, Messages::badFormat },
        { "text that is not JSON", [&] { return container (2, writer().encodePayloadV2 ("{\"name\": ")); }, Messages::badFormat },
        { "JSON nested deeper than anything a definition needs",
          [&] { return container (2, writer().encodePayloadV2 (juce::String::repeatedString ("[", 100000))); }, Messages::badFormat },
    };

    for (const auto& c : cases)
    {
        // A marker value, so that a reader which clears or partly fills the text before it fails
        // is noticed.
        juce::String read { "unchanged" };
        const auto result = readBytes (c.make(), read, keys);
        EXPECT_TRUE (result.failed()) << c.label;
        // The exact message is compared, because a refusal for a different reason would mean that
        // the intended check did not run.
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.message)) << c.label;
        EXPECT_EQ (read, "unchanged") << c.label;
    }
}

// The files here are intact and written with the shared writer's keys; what differs is what the
// reader is given. A wrong key shows up as a bad format, as there is no separate message for it.
TEST (VdefFormat, RefusesFilesMadeWithOtherKeysOrSeeds)
{
    const auto text = validText();
    // A second key pair from another seed. The keys are copied out, so the temporary writer may go
    // away.
    const auto otherKeys = VdefWriter (generateKeyPair (77)).readerKeys();
    auto otherSeeds = writer().readerKeys();
    // One bit is enough. It flips bits 0, 3 and 11 of the first keystream word, a difference of
    // 0x809, so the first body byte is off by 0x09 and a leading '{' (0x7b) comes back as 'r'
    // (0x72).
    otherSeeds.seeds[0] ^= 1u;
    auto noKey = writer().readerKeys();
    noKey.publicKeyText = {};

    struct Case
    {
        const char* label;
        int version;
        VdefFormat::Keys keys;
    };
    const Case cases[] = {
        { "version 1, other key", 1, otherKeys },
        { "version 2, other key", 2, otherKeys },
        { "version 1, empty key", 1, noKey },
        { "version 2, empty key", 2, noKey },
        { "version 2, other seeds", 2, otherSeeds },
    };

    for (const auto& c : cases)
    {
        juce::String read;
        const auto result = readBytes (writer().makeDefinitionFile (text, c.version), read, c.keys);
        // A successful Result has an empty error message, and the messages are checked to be
        // non-empty further down, so this comparison also proves that the read failed.
        EXPECT_EQ (result.getErrorMessage(), juce::String (Messages::badFormat)) << c.label;
        EXPECT_TRUE (read.isEmpty()) << c.label;
    }
}

// Covers digests that become shorter than 16 bytes when they are carried as an integer. JUCE takes
// byte 0 as the lowest, so the zeros that vanish are those at the end, from byte 15 downwards. A
// reader that compared the shortened bytes directly would refuse a correct file.
TEST (VdefFormat, DigestsThatEndInZeroBytesStillMatch)
{
    // In integer form a digest loses its high zero bytes; find bodies whose MD5 ends in one and in two.
    const auto keys = writer().readerKeys();
    const auto seeds = keys.seeds;

    for (int zeroBytes : { 1, 2 })
    {
        juce::String text;
        // Tries names until the digest fits. The loop has no upper bound; about 256 attempts are
        // to be expected for one zero byte and about 65536 for two.
        for (int i = 0;; ++i)
        {
            text = validText ("Zero tail " + juce::String (i));
            juce::MemoryBlock body (text.toRawUTF8(), text.getNumBytesAsUTF8());
            // Scrambling and unscrambling are the same XOR, so this turns the plain text into the
            // body as it is stored. The digest is taken over those scrambled bytes, so hashing the
            // plain text here would pick the wrong names.
            VdefFormat::unscramblePayload (body.getData(), body.getSize(), seeds);
            const juce::MD5 md5 (body.getData(), body.getSize());
            const auto* digest = md5.getChecksumDataArray();
            // For one zero byte, byte 14 must differ from zero, so that exactly one byte is lost.
            // For two, bytes 14 and 15 must both be zero, and further zeros below them are
            // accepted.
            if (digest[15] == 0 && (zeroBytes == 1 ? digest[14] != 0 : digest[14] == 0))
                break;
        }

        juce::String read;
        const auto result = readBytes (writer().makeDefinitionFile (text, 2), read, keys);
        EXPECT_TRUE (result.wasOk()) << zeroBytes << ": " << result.getErrorMessage();
        EXPECT_EQ (read, text);
    }
}

// Paths that are missing or are not regular files must give the open error, and must give it
// promptly.
TEST (VdefFormat, OpensOnlyRegularFiles)
{
    TempFolder temp;
    const auto fifo = temp.folder.getChildFile ("pipe.vdef");
    // Opening a pipe for reading normally blocks until something opens it for writing, and nothing
    // here does. A reader that opened it like an ordinary file would hang the test instead of
    // failing it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    // /dev/zero delivers bytes without end, so reading until the end of the file would not return.
    // The folder itself stands for a path that exists but holds no file data.
    const juce::File cases[] = { temp.folder.getChildFile ("missing.vdef"), temp.folder, fifo, juce::File ("/dev/zero") };

    for (const auto& file : cases)
    {
        juce::String read;
        const auto result = VdefFormat::readDefinition (file, read, writer().readerKeys());
        EXPECT_EQ (result.getErrorMessage(), juce::String (Messages::openFailed)) << file.getFullPathName();
    }
}

// Checks the rules for the document itself, once through a complete file and once by calling the
// validator directly. Both ways must agree on each case.
TEST (VdefFormat, ChecksTheDocument)
{
    const auto keys = writer().readerKeys();

    struct Case
    {
        juce::String label;
        std::function<void (juce::DynamicObject&)> edit;
        bool accepted;
    };
    // A vector and not an array, because the loop below appends one case for each remaining
    // required member.
    std::vector<Case> cases = {
        { "valid", [] (auto&) {}, true },
        { "null members count as present", [] (auto& d) { d.setProperty ("text", juce::var()); d.setProperty ("guid", juce::var()); }, true },
        { "schema 1.0.1", [] (auto& d) { d.setProperty ("schema_version", "1.0.1"); }, false },
        { "schema with a trailing space", [] (auto& d) { d.setProperty ("schema_version", "1.0.0 "); }, false },
        { "schema as a number", [] (auto& d) { d.setProperty ("schema_version", 1); }, false },
        { "schema null", [] (auto& d) { d.setProperty ("schema_version", juce::var()); }, false },
        { "no schema", [] (auto& d) { d.removeProperty ("schema_version"); }, false },
    };
    // Together with the "no schema" case this removes each of the twelve members of validText()
    // once. The lambda copies the pointer `member`, since it is called after this loop has ended;
    // the names are literals and remain valid.
    for (const char* member : { "singer_styles", "timbre_model", "pitch_model", "timing_model", "name", "version",
                                "tvkapi_version", "image_path", "thumbnail_path", "text", "guid" })
        cases.push_back ({ juce::String ("no ") + member, [member] (auto& d) { d.removeProperty (member); }, false });

    for (const auto& c : cases)
    {
        // Parsed anew for each case, so an edit does not carry over to the next one.
        auto document = juce::JSON::parse (validText());
        // The var shares ownership of its object, so changes made through this reference show up
        // in `document` when it is written out and validated.
        c.edit (*document.getDynamicObject());
        const auto text = juce::JSON::toString (document);

        juce::String read;
        const auto result = readBytes (writer().makeDefinitionFile (text, 2), read, keys);
        EXPECT_EQ (result.wasOk(), c.accepted) << c.label;
        if (! c.accepted)
        {
            EXPECT_EQ (result.getErrorMessage(), juce::String (Messages::badDocument)) << c.label;
        }
        EXPECT_EQ (VdefFormat::validateDefinition (document).wasOk(), c.accepted) << c.label;
    }

    // Arrays are valid JSON, so the payload decodes and parses; the refusal has to come from the
    // document check and carry its message, not badFormat.
    for (const char* notAnObject : { "[1, 2, 3]", "[]" })
    {
        juce::String read;
        const auto result = readBytes (writer().makeDefinitionFile (notAnObject, 1), read, keys);
        EXPECT_EQ (result.getErrorMessage(), juce::String (Messages::badDocument)) << notAnObject;
    }
}

// Other tests identify a refusal by its message alone. That works as long as no two messages are
// equal and none is empty, since an empty message is what a successful Result returns.
TEST (VdefFormat, FailureTextsAreDistinctAndNotEmpty)
{
    const juce::StringArray texts { Messages::openFailed, Messages::badFormat, Messages::badVersion, Messages::badDocument };
    juce::StringArray unique (texts);
    // The argument is ignoreCase, so texts that differ in case alone would still count as
    // different.
    unique.removeDuplicates (false);
    EXPECT_EQ (unique.size(), 4);
    for (const auto& t : texts)
        EXPECT_TRUE (t.isNotEmpty());
}

TEST (VdefFormat, UnscrambleIsTheKeystreamXor)
{
    const std::array<std::uint32_t, 4> seeds { 123456789u, 362436069u, 521288629u, 88675123u };
    // Seven bytes make one full keystream word and a tail of three, so the handling of a length
    // that is not a multiple of four is covered as well.
    const juce::uint8 original[7] = { 0x10, 0x21, 0x32, 0x43, 0x54, 0x65, 0x76 };
    juce::uint8 data[7];
    std::memcpy (data, original, 7);

    VdefFormat::unscramblePayload (data, 7, seeds);

    const auto w0 = keystreamWord (seeds, 0);
    const auto w1 = keystreamWord (seeds, 1);
    // Each word is used from its lowest byte up. Word 0 is 0xdca345ea, so the first byte becomes
    // 0x10 ^ 0xea = 0xfa and the second 0x21 ^ 0x45 = 0x64.
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (data[k], (juce::uint8) (original[k] ^ (w0 >> (8 * k)))) << k;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ (data[4 + k], (juce::uint8) (original[4 + k] ^ (w1 >> (8 * k)))) << k;

    // A second pass restores the data because each call starts the keystream again from the seeds;
    // state kept between calls would break this.
    VdefFormat::unscramblePayload (data, 7, seeds);
    EXPECT_EQ (std::memcmp (data, original, 7), 0);

    // A length of zero must leave the buffer as it is.
    VdefFormat::unscramblePayload (data, 0, seeds);
    EXPECT_EQ (std::memcmp (data, original, 7), 0);
}

// asV1 and asV2 tell which layouts a header can be used as. A version-2 header answers both, so a
// non-null asV1 does not prove version 1; code that tells them apart has to ask asV2. The base
// header answers neither.
TEST (VdefFormat, HeaderClassesAnswerForTheirVersion)
{
    using namespace VdefFormat::InternalSpecs;
    Header_origin origin;
    Header_v1 v1;
    Header_v2 v2;

    EXPECT_EQ (origin.asV1(), nullptr);
    EXPECT_EQ (origin.asV2(), nullptr);
    EXPECT_EQ (v1.asV1(), &v1);
    EXPECT_EQ (v1.asV2(), nullptr);
    EXPECT_EQ (v2.asV1(), &v2);
    EXPECT_EQ (v2.asV2(), &v2);
    EXPECT_EQ (origin.magic, "VDEF");
    EXPECT_EQ (Header_v1::formatVersion, 1);
    EXPECT_EQ (Header_v2::formatVersion, 2);
}

TEST (VdefFormat, WriterKeepsTextsWhoseLowestKeyDigitIsZero)
{
    // In integer form a text that is a multiple of the modulus would lose its lowest digit:
    // JUCE's transform reverses the digits, and a zero on top vanishes. Find such a text for a
    // small key and check that the writer's file still reads back as the same document.
    const VdefWriter small (generateKeyPair (21, 24));
    // The small key keeps the search short, and its modulus fits the 32 bits read into `n`. The
    // products below therefore fit into 64 bits.
    const auto modulus = VdefFormat::parseKeyText (small.keyPair().publicKeyText).modulus;
    const auto n = (juce::uint64) modulus.getBitRangeAsInt (0, 32);

    // Text {"p":"xxxxxx"}: meet in the middle over the two halves of the six free letters.
    const std::string prefix = "{\"p\":\"", suffix = "\"}";
    const std::string base = prefix + "aaaaaa" + suffix;
    // weight[i] becomes 256^i modulo n. The transform reads the text as an integer with the first
    // character lowest, so a character at position i adds its code times weight[i] to the
    // remainder.
    std::vector<juce::uint64> weight (base.size());
    juce::uint64 power = 1;
    for (auto& x : weight)
    {
        x = power;
        power = (power * 256) % n;
    }

    // The remainder of the text with 'a' in the six free places. Any other choice of letters just
    // adds to it, which lets the two halves be computed separately.
    juce::uint64 baseMod = 0;
    for (size_t i = 0; i < base.size(); ++i)
        baseMod = (baseMod + (juce::uint64) (unsigned char) base[i] * weight[i]) % n;

    // What three letters add to the remainder beyond "aaa". The base-26 digits of `combination`
    // are the distances from 'a', lowest digit first: 27 gives 1, 1, 0 and stands for "bba".
    const auto half = [&] (size_t firstPosition, int combination)
    {
        juce::uint64 sum = 0;
        for (size_t k = 0; k < 3; ++k, combination /= 26)
            sum = (sum + (juce::uint64) (combination % 26) * weight[prefix.size() + firstPosition + k]) % n;
        return sum;
    };

    // Maps the remainder of each of the 17576 second halves to its combination. On equal
    // remainders emplace keeps the first, which is enough since one match will do.
    std::map<juce::uint64, int> secondHalves;
    for (int c = 0; c < 26 * 26 * 26; ++c)
        secondHalves.emplace (half (3, c), c);

    juce::String found;
    // Trying each first half against the map covers 26^6, about 309 million texts, with two short
    // loops. With a 24-bit modulus some 18 of them or more can be expected to be multiples of it.
    for (int c = 0; c < 26 * 26 * 26 && found.isEmpty(); ++c)
    {
        // The remainder the second half must add to reach a multiple of n. Adding 2n first keeps
        // the unsigned subtraction from going below zero, as both subtracted values are less than
        // n. With n = 100, baseMod = 70 and a half of 60 this gives 70, and 70 + 60 + 70 = 200.
        const auto need = (2 * n - baseMod - half (0, c)) % n;
        if (const auto match = secondHalves.find (need); match != secondHalves.end())
        {
            auto text = base;
            // Unpacks both combinations in the digit order that half() used; another order would
            // produce a text with a different remainder.
            for (int k = 0, x = c, y = match->second; k < 3; ++k, x /= 26, y /= 26)
            {
                text[prefix.size() + (size_t) k] = (char) ('a' + x % 26);
                text[prefix.size() + 3 + (size_t) k] = (char) ('a' + y % 26);
            }
            found = text;
        }
    }
    ASSERT_TRUE (found.isNotEmpty());

    // The plain transform really does lose it.
    juce::MemoryBlock encoded, decoded;
    ASSERT_TRUE (VdefFormat::applyKey (small.keyPair().privateKeyText, found.toRawUTF8(), found.getNumBytesAsUTF8(), encoded));
    ASSERT_TRUE (VdefFormat::applyKey (small.keyPair().publicKeyText, encoded.getData(), encoded.getSize(), decoded));
    // Shows that the text found really triggers the loss. Without this the check below could pass
    // on a text that needs no special handling.
    EXPECT_NE (decoded.toString(), found);

    juce::String text;
    ASSERT_TRUE (VdefFormat::decodePayloadV1 (small.encodePayloadV1 (found), text, small.readerKeys()));
    // The text may come back with whitespace at its end, so it is compared without it; the next
    // check confirms that the document is the same.
    EXPECT_EQ (text.trimEnd(), found);
    EXPECT_EQ (juce::JSON::toString (juce::JSON::parse (text)), juce::JSON::toString (juce::JSON::parse (found)));
}
