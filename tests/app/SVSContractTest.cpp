// The binary contract of the singing-voice host extension: record layouts, interface
// identifiers, and the string and note-list objects the plug-in lends to hosts.
#include <gtest/gtest.h>

#include "plugin/svs/SVSNoteListImpl.h"
#include "plugin/svs/SVSU8StringImpl.h"

#include <array>
#include <cmath>

namespace
{

// Copies the raw object representation, padding included, so T must be trivially copyable. The
// tests use it to look up fields by offset and to compare a whole record before and after a call.
template <typename T>
std::vector<unsigned char> bytesOf (const T& value)
{
    std::vector<unsigned char> bytes (sizeof (T));
    std::memcpy (bytes.data(), &value, sizeof (T));
    return bytes;
}

// Copies through memcpy instead of casting the pointer, so neither alignment nor aliasing matters.
// Nothing checks the range: the caller must keep offset + sizeof (T) within the vector.
template <typename T>
T readAt (const std::vector<unsigned char>& bytes, size_t offset)
{
    T value;
    std::memcpy (&value, bytes.data() + offset, sizeof (T));
    return value;
}

TEST (SVSRecords, HostNoteFieldsSitAtTheirByteOffsets)
{
    SVS::Note n;
    // Fills the record with a non-zero pattern first. A zero field that moved, such as isMelisma,
    // would then read back 0xEE instead of passing by accident on zeroed memory.
    std::memset (&n, 0xEE, sizeof (n));
    n.hostData0 = 0x0102030405060708;
    n.hostData1 = -7;
    // The floating-point values here are exact sums of powers of two, so they can be compared with
    // EXPECT_EQ without a tolerance.
    n.note.beginTime = 1.25;
    n.note.endTime = 2.5;
    n.note.pitch = -900.0f;
    n.note.measurePosition = 0.75f;
    n.note.timeSignatureNumerator = 3;
    n.note.timeSignatureDenominator = 8;
    n.note.isRest = 1;
    n.note.isMelisma = 0;
    n.note.phonemeCount = 2;
    std::memcpy (n.note.phonemes[0], "aa\0\0\0\0\0\0", 8);
    // Fills the last slot to its eighth byte, leaving no room for a terminator. A reader of a slot
    // must therefore stop after 8 bytes even if it has met no zero.
    std::memcpy (n.note.phonemes[7], "abcdefgh", 8);
    n.note.phonemeValues[0] = 11;
    n.note.phonemeValues[7] = -1;

    const auto b = bytesOf (n);
    // 16 bytes of host data plus the 136 bytes of TvkNote. This is an ASSERT because the reads
    // below rely on the size and would run past the vector if the record were smaller.
    ASSERT_EQ (b.size(), 152u);
    EXPECT_EQ (readAt<int64_t> (b, 0), 0x0102030405060708);
    EXPECT_EQ (readAt<int64_t> (b, 8), -7);
    EXPECT_EQ (readAt<double> (b, 16 + 0), 1.25);
    EXPECT_EQ (readAt<double> (b, 16 + 8), 2.5);
    EXPECT_EQ (readAt<float> (b, 16 + 16), -900.0f);
    EXPECT_EQ (readAt<float> (b, 16 + 20), 0.75f);
    EXPECT_EQ (readAt<int32_t> (b, 16 + 24), 3);
    EXPECT_EQ (readAt<int32_t> (b, 16 + 28), 8);
    EXPECT_EQ (b[16 + 32], 1);
    EXPECT_EQ (b[16 + 33], 0);
    // The two flags end at offset 34 of the note, and two padding bytes follow so that the 32-bit
    // count lands on 36, a multiple of 4.
    EXPECT_EQ (readAt<int32_t> (b, 16 + 36), 2);
    EXPECT_EQ (std::memcmp (b.data() + 16 + 40, "aa\0\0\0\0\0\0", 8), 0);
    // Slot 7 covers bytes 112 to 119 of the record, directly before the phoneme values, which
    // start at 16 + 104 = 120.
    EXPECT_EQ (std::memcmp (b.data() + 16 + 40 + 7 * 8, "abcdefgh", 8), 0);
    EXPECT_EQ (readAt<int32_t> (b, 16 + 104), 11);
    // The last value starts at 148 and ends at 152, the size of the record, so there is no tail
    // padding.
    EXPECT_EQ (readAt<int32_t> (b, 16 + 104 + 7 * 4), -1);
    EXPECT_EQ (sizeof (TvkNote), 136u);
    EXPECT_EQ (alignof (SVS::Note), 8u);
}

struct IidCase
{
    const char* name;
    // A reference, so the table compares the identifier object itself rather than a copy of it. It
    // must outlive the table.
    const SVS::InterfaceId& iid;
    std::array<unsigned char, 16> bytes;
};

TEST (SVSRecords, InterfaceIdentifiersAreTheContractBytes)
{
    // The expected bytes are listed in memory order, so memcmp applies directly and the integer
    // byte order of the platform plays no part.
    const IidCase cases[] = {
        { "FUnknown", SVS::funknownIid, { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46 } },
        { "IPlugin", SVS::IPlugin::iid, { 0x67, 0x2A, 0xD7, 0x37, 0x6C, 0x79, 0x45, 0x82, 0x99, 0xF1, 0x70, 0x45, 0xCA, 0xD4, 0xAB, 0xA4 } },
        { "IMessageEndpoint", SVS::IMessageEndpoint::iid, { 0x5F, 0x8B, 0xAE, 0x4E, 0x79, 0x05, 0x4D, 0x7E, 0x91, 0x97, 0x9B, 0x65, 0xDC, 0xF3, 0x59, 0x45 } },
        { "IHostContextChangeListener", SVS::IHostContextChangeListener::iid, { 0xFF, 0xA1, 0x59, 0xAA, 0x5B, 0xE9, 0x4F, 0xEB, 0x98, 0xDF, 0xFE, 0xA8, 0xF6, 0x25, 0xFB, 0x55 } },
        { "ISynthesizer", SVS::ISynthesizer::iid, { 0x64, 0xD6, 0x8A, 0xE0, 0xFA, 0x8E, 0x45, 0x68, 0xB7, 0x60, 0x63, 0x67, 0x54, 0xBF, 0xCC, 0x44 } },
        { "ISequenceStorageChangeListener", SVS::ISequenceStorageChangeListener::iid, { 0x91, 0xA2, 0x71, 0x1B, 0x0F, 0x26, 0x46, 0x1E, 0xB8, 0x82, 0xD4, 0xBB, 0x94, 0xBC, 0x1F, 0x1E } },
        { "IU8String", SVS::IU8String::iid, { 0x5B, 0xA6, 0x1C, 0x3A, 0x00, 0xBB, 0x4F, 0xB9, 0xBA, 0x93, 0x34, 0x67, 0x20, 0x40, 0xB6, 0x53 } },
        { "INoteList", SVS::INoteList::iid, { 0xB1, 0x46, 0x03, 0xBD, 0xE2, 0x73, 0x4A, 0x12, 0x86, 0xA8, 0x6E, 0x09, 0x7A, 0xDD, 0xBD, 0xAC } },
        { "IHostInfo", SVS::IHostInfo::iid, { 0xD9, 0x42, 0xC2, 0x27, 0x24, 0x80, 0x4C, 0x2F, 0xA6, 0x22, 0x4F, 0x90, 0xBB, 0xF7, 0xFB, 0x1F } },
        { "ISequenceInfo", SVS::ISequenceInfo::iid, { 0x9A, 0x4A, 0x7F, 0x18, 0x99, 0xC3, 0x46, 0x7E, 0xAF, 0x22, 0x42, 0x9D, 0xA7, 0x36, 0x36, 0x5E } },
        { "ISequenceStorage", SVS::ISequenceStorage::iid, { 0x5E, 0x34, 0xC7, 0x5D, 0x20, 0xC7, 0x43, 0x1E, 0x8C, 0x21, 0xF8, 0x32, 0x8A, 0x59, 0xAA, 0x40 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (std::memcmp (c.iid.bytes, c.bytes.data(), 16), 0) << c.name;

    // Ties the extension's own constant to the one in the Steinberg headers, so that code using
    // either asks for the same interface.
    EXPECT_EQ (std::memcmp (SVS::funknownIid.bytes, Steinberg::FUnknown_iid, 16), 0);
}

TEST (SVSRecords, IdentifiersCompareAllSixteenBytes)
{
    unsigned char almost[16];
    std::memcpy (almost, SVS::IPlugin::iid.bytes, 16);
    // Flips one bit at each end of the identifier in turn. A comparison that stopped after 15
    // bytes would accept this first change.
    almost[15] ^= 0x01;
    EXPECT_FALSE (SVS::IPlugin::iid.matches (reinterpret_cast<const char*> (almost)));
    // The second XOR restores the last byte, so the next check depends on byte 0 alone.
    almost[15] ^= 0x01;
    almost[0] ^= 0x80;
    EXPECT_FALSE (SVS::IPlugin::iid.matches (reinterpret_cast<const char*> (almost)));
    EXPECT_TRUE (SVS::IPlugin::iid.matches (SVS::IPlugin::iid.tuid()));
    EXPECT_FALSE (SVS::IPlugin::iid.matches (nullptr));
}

//==============================================================================
using Zel::SVSNoteListImpl;
using Zel::SVSU8StringImpl;

// Lengths are bytes, neither characters nor UTF-16 units. The last case is 1 + 2 + 3 + 4 = 10
// bytes for 4 code points, which would be 5 units in UTF-16.
TEST (SVSU8String, LengthCountsUtf8Bytes)
{
    struct LengthCase { const char* utf8; SVS::int64 length; };
    const LengthCase cases[] = {
        { "", 0 }, { "abc", 3 }, { "\xC3\xA9", 2 },            // e with acute accent
        { "\xE2\x82\xAC", 3 },                                   // euro sign
        { "\xF0\x9F\x8E\xB5", 4 },                               // outside the BMP
        { "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5", 10 },
    };

    for (const auto& c : cases)
    {
        SVSU8StringImpl::Lent s;
        ASSERT_EQ (s->assign (c.utf8, (SVS::int64) std::strlen (c.utf8)), SVS::kResultOk);
        EXPECT_EQ (s->getLength(), c.length) << c.utf8;
    }
}

TEST (SVSU8String, CopyToCopiesAtMostSizeBytesWithoutTerminator)
{
    SVSU8StringImpl::Lent s;
    EXPECT_EQ (s->getLength(), 0);

    char buffer[8];
    std::memset (buffer, '#', sizeof (buffer));
    EXPECT_EQ (s->copyTo (buffer, 8), SVS::kResultOk);
    EXPECT_EQ (std::string (buffer, 8), "########"); // an unfilled string writes nothing

    s->assign ("abcdef", 6);
    // Size 3 is below the length of 6, so three bytes are written and the fourth stays '#'. A host
    // that wants a C string has to add the terminator itself.
    EXPECT_EQ (s->copyTo (buffer, 3), SVS::kResultOk);
    EXPECT_EQ (std::string (buffer, 8), "abc#####");

    std::memset (buffer, '#', sizeof (buffer));
    EXPECT_EQ (s->copyTo (buffer, 8), SVS::kResultOk);
    EXPECT_EQ (std::string (buffer, 8), "abcdef##");

    EXPECT_EQ (s->copyTo (nullptr, 4), SVS::kInvalidArgument);
    // A null buffer is refused with size 4 but accepted with size -1. The plug-in makes exactly
    // this call when a message reports length -1.
    EXPECT_EQ (s->copyTo (nullptr, -1), SVS::kResultOk);
}

TEST (SVSU8String, AssignKeepsTheGivenBytesAndRefusesBadSizes)
{
    SVSU8StringImpl::Lent s;
    // The size decides where the text ends, not the terminator: 3 of the 6 bytes are kept.
    EXPECT_EQ (s->assign ("abcdef", 3), SVS::kResultOk);
    EXPECT_EQ (s->getText(), "abc");

    // Null text counts as empty whatever the size says, and it replaces the earlier text instead
    // of being refused.
    EXPECT_EQ (s->assign (nullptr, 5), SVS::kResultOk);
    EXPECT_EQ (s->getText(), "");

    s->assign ("keep", 4);
    EXPECT_EQ (s->assign ("zz", 0), SVS::kResultOk);
    EXPECT_EQ (s->getText(), "");

    // Hostile sizes: no terminator hunt, no giant copy, the old text stays.
    s->assign ("keep", 4);
    const char unterminated[4] = { 'a', 'b', 'c', 'd' };
    EXPECT_EQ (s->assign (unterminated, -1), SVS::kInvalidArgument);
    // One above the maximum is the smallest size refused for being too big. The check has to come
    // before any read, since the array holds just four bytes.
    EXPECT_EQ (s->assign (unterminated, SVSU8StringImpl::maxTextBytes + 1), SVS::kInvalidArgument);
    EXPECT_EQ (s->assign (unterminated, std::numeric_limits<SVS::int64>::max()), SVS::kInvalidArgument);
    EXPECT_EQ (s->getText(), "keep");

    // A multi-byte sequence cut off by size decodes without reading beyond it.
    const char cut[] = { 'x', '\xE2', '\x82' };
    // The two bytes after 'x' begin a three-byte sequence whose last byte is absent. Only the
    // start of the result is checked, because what the cut sequence decodes to is not part of the
    // contract.
    EXPECT_EQ (s->assign (cut, 3), SVS::kResultOk);
    EXPECT_TRUE (s->getText().startsWith ("x"));
    EXPECT_EQ (unterminated[0], 'a');
}

TEST (SVSLentObjects, AnswerTheirOwnInterfacesOnly)
{
    SVSU8StringImpl::Lent s;
    SVSNoteListImpl::Lent list;
    void* obj = reinterpret_cast<void*> (0x1);

    EXPECT_EQ (s->queryInterface (SVS::IU8String::iid.tuid(), &obj), SVS::kResultOk);
    EXPECT_EQ (obj, static_cast<SVS::IU8String*> (s.get()));
    // One reference belongs to the Lent holder and one to the successful query, which is why a
    // release follows.
    EXPECT_EQ (s->getReferenceCount(), 2);
    s->release();

    EXPECT_EQ (s->queryInterface (SVS::funknownIid.tuid(), &obj), SVS::kResultOk);
    s->release();

    // A refused query sets the result to null and takes no reference, so no release may follow.
    // The final count of 1 confirms this.
    EXPECT_EQ (s->queryInterface (SVS::INoteList::iid.tuid(), &obj), SVS::kNoInterface);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (list->queryInterface (SVS::IU8String::iid.tuid(), &obj), SVS::kNoInterface);
    EXPECT_EQ (obj, nullptr);
    EXPECT_EQ (list->queryInterface (SVS::INoteList::iid.tuid(), &obj), SVS::kResultOk);
    list->release();
    EXPECT_EQ (s->queryInterface (SVS::IU8String::iid.tuid(), nullptr), SVS::kInvalidArgument);
    EXPECT_EQ (s->getReferenceCount(), 1);
}

// The callback brings the count to zero while fetch still has to read the text, so reaching zero
// must not free the object at that point. A further release stays at 0, where an unsigned
// decrement would give 4294967295.
TEST (SVSLentObjects, HostReleasingTooOftenCannotFreeTheObjectDuringTheCall)
{
    // The host drops the plug-in's reference and more; the object must still be readable.
    const auto text = SVSU8StringImpl::fetch ([] (SVS::IU8String* s)
    {
        s->assign ("still here", 10);
        EXPECT_EQ (s->release(), 0u);
        EXPECT_EQ (s->release(), 0u); // refused, no wrap-around
    });

    EXPECT_EQ (text, "still here");
}

TEST (SVSLentObjects, ObjectTheHostKeepsOutlivesTheCall)
{
    SVS::IU8String* kept = nullptr;

    const auto text = SVSU8StringImpl::fetch ([&kept] (SVS::IU8String* s)
    {
        s->assign ("kept", 4);
        // Without this reference the string would be gone once fetch returns. Afterwards the
        // host's reference is the only one left, so the release at the end returns 0 and the
        // pointer must not be used again.
        s->addRef();
        kept = s;
    });

    EXPECT_EQ (text, "kept");
    ASSERT_NE (kept, nullptr);
    EXPECT_EQ (kept->getLength(), 4); // still alive: the host holds it
    EXPECT_EQ (kept->release(), 0u);  // and the host's release frees it
}

//==============================================================================
TEST (SVSNoteList, StartsEmptyAndRefusesIndicesOutsideIt)
{
    SVSNoteListImpl::Lent list;
    EXPECT_EQ (list->getNoteCount(), 0);
    EXPECT_EQ (list->countNotes(), 0);

    SVS::Note out;
    std::memset (&out, 0x5A, sizeof (out));
    // A snapshot of the filler bytes, to show later that a refused call writes nothing to the
    // output record.
    const auto before = bytesOf (out);
    EXPECT_EQ (list->getNote (0, &out), SVS::kResultFalse);

    SVS::Note n {};
    n.hostData0 = 42;
    n.note.pitch = 100.0f;
    ASSERT_EQ (list->addNote (&n), SVS::kResultOk);
    // Changes the same variable after it was added. Reading 42 back from index 0 below shows that
    // the list copies records rather than keeping the caller's pointer.
    n.hostData0 = 43;
    ASSERT_EQ (list->addNote (&n), SVS::kResultOk);
    EXPECT_EQ (list->getNoteCount(), 2);
    EXPECT_EQ (list->countNotes(), 2);

    // With two notes the valid indices are 0 and 1. The list covers the nearest misses on both
    // sides and the extremes of the type.
    for (const auto index : { -1, 2, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max() })
    {
        EXPECT_EQ (list->getNote (index, &out), SVS::kResultFalse) << index;
        EXPECT_EQ (list->copyNote (index, &out), SVS::kResultFalse) << index;
    }

    EXPECT_EQ (bytesOf (out), before); // untouched by every refusal

    EXPECT_EQ (list->getNote (1, &out), SVS::kResultOk);
    EXPECT_EQ (out.hostData0, 43);
    EXPECT_EQ (list->copyNote (0, &out), SVS::kResultOk);
    EXPECT_EQ (out.hostData0, 42);
    EXPECT_EQ (out.note.pitch, 100.0f);

    // Index 0 is valid here, so the null pointer alone causes the refusal, which has its own
    // result code.
    EXPECT_EQ (list->getNote (0, nullptr), SVS::kInvalidArgument);
    EXPECT_EQ (list->addNote (nullptr), SVS::kInvalidArgument);
    EXPECT_EQ (list->getNoteCount(), 2);
}

TEST (SVSNoteList, StopsGrowingAtItsMaximum)
{
    SVSNoteListImpl::Lent list;
    SVS::Note n {};

    for (int i = 0; i < SVSNoteListImpl::maxNotes; ++i)
        ASSERT_EQ (list->addNote (&n), SVS::kResultOk);

    // A list filled exactly to the maximum is still complete. Only the refused extra note marks it
    // incomplete, and the count does not move.
    EXPECT_FALSE (list->isIncomplete());
    EXPECT_EQ (list->addNote (&n), SVS::kResultFalse);
    EXPECT_EQ (list->getNoteCount(), SVSNoteListImpl::maxNotes);
    EXPECT_TRUE (list->isIncomplete());
}

} // namespace
