/*
 * Pins down how weight payloads are read: strict base64, the writer's binary16 rounding, and the
 * readers that turn a JSON array or a tagged base64 string into floats, ints or padded
 * column-major matrices. Inputs are either literal texts, wrapped by json or str, or come from the
 * model writer, so writer and readers are checked against each other. Failures are compared by
 * message through errorOf as well as by exception type. The flat readers and the matrix readers
 * differ in strictness: the first return an empty list for some wrong forms, the second throw.
 * Each test builds its own arenas and matrices, so the order of tests doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/nn/Base64.h"
#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/nn/WeightEncoding.h"
#include "tools/modelwriter/WeightWriter.h"

namespace
{
using Tvk::Writer::Encoding;

// A parse failure is recorded with EXPECT because ASSERT can't be used in a function that returns
// a value; the caller carries on with whatever v holds.
picojson::value json (const std::string& text)
{
    picojson::value v;
    const auto error = picojson::parse (v, text);
    EXPECT_TRUE (error.empty()) << error;
    return v;
}

// Wraps the text as it stands, with no JSON parsing, so quotes and escapes need no care.
picojson::value str (const std::string& text) { return picojson::value (text); }

// Returns the message only, so the exception's type is lost and has to be checked separately. The
// text returned when nothing is thrown matches no expected message, so a missing exception fails
// the comparison.
template <typename Call>
std::string errorOf (Call&& call)
{
    try
    {
        call();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "(no error)";
}

// Start of picojson's message when a non-number is read as a double. Tests match it with rfind
// (text, 0) == 0, which accepts it only at the very beginning and ignores what follows.
const std::string typeMismatchDouble = "\"type mismatch! call is<type>() before get<type>()\" && is<double>()";

// Columns lie stride floats apart, which can be more than the row count: with stride 8, column 1
// row 2 is data[10].
float column (const Tvk::DenseMatrix& m, int col, int row) { return m.data[col * m.stride + row]; }
} // namespace

TEST (Base64, DecodesStandardAlphabetWithPadding)
{
    struct Case { const char* text; std::vector<std::uint8_t> bytes; };
    // The "+/+/" row covers the last two symbols, 62 and 63: the bits 111110 111111 111110 111111
    // regroup into fb ff bf.
    const Case cases[] = {
        { "", {} },
        { "AA==", { 0 } },
        { "AAA=", { 0, 0 } },
        { "AAAA", { 0, 0, 0 } },
        { "AAAAAAA=", { 0, 0, 0, 0, 0 } },
        { "+/+/", { 0xfb, 0xff, 0xbf } },
        { "TWFu", { 'M', 'a', 'n' } },
        { "TWE=", { 'M', 'a' } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Tvk::decodeBase64 (std::string (c.text)), c.bytes) << c.text;
}

TEST (Base64, RefusesAnythingButStrictRfc4648)
{
    const std::string padding = "parse error: codec expects padded input string but padding was invalid";
    const std::string single = "invalid number of symbols in last base64 block: found 1, expected 2 or 3";
    struct Case { const char* text; std::string error; };
    // A lone symbol in the last block is reported ahead of missing padding, as "AAAAA" shows,
    // where both are wrong. For padding in the middle the message names the letter, not the '='.
    const Case cases[] = {
        { "AAAAAA", padding },                                     // six symbols, no padding
        { "AA", padding },
        { "AA=", padding },
        { "A===", single },
        { "AAAAA", single },
        { "====", padding },
        { "AA===", padding },
        { "AAAA\n", "parse error: character [10 '\n'] out of bounds" },
        { "AA AA", "parse error: character [32 ' '] out of bounds" },
        { "AA-_", "parse error: character [45 '-'] out of bounds" },
        { "A=AA", "parse error: character [65 'A'] out of bounds" }, // padding in the middle
    };
    for (const auto& c : cases)
    {
        // Each text is decoded twice, once for the message and once for the type, since errorOf
        // drops the type.
        EXPECT_EQ (errorOf ([&] { Tvk::decodeBase64 (std::string (c.text)); }), c.error) << c.text;
        EXPECT_THROW (Tvk::decodeBase64 (std::string (c.text)), Tvk::Base64Error) << c.text;
    }
}

TEST (Base64, WriterOutputDecodesForEveryTailLength)
{
    std::vector<std::uint8_t> bytes;
    // The comparison runs before the push, so lengths 0 to 39 are covered, and with them every
    // remainder modulo 3. The byte values wrap: n = 7 gives 270, stored as 14.
    for (int n = 0; n < 40; ++n)
    {
        EXPECT_EQ (Tvk::decodeBase64 (Tvk::Writer::base64Encode (bytes.data(), bytes.size())), bytes) << n;
        bytes.push_back (static_cast<std::uint8_t> (n * 37 + 11));
    }
}

TEST (Binary16, RoundsToNearestEven)
{
    struct Case { float value; std::uint16_t bits; };
    // Near 1.0 the binary16 step is 1/1024, so 1 + 1/2048 lies midway between 0x3c00 and 0x3c01
    // and goes to the even one, while 1 + 3/2048 lies midway between 0x3c01 and 0x3c02 and goes
    // up.
    const Case cases[] = {
        { 0.0f, 0x0000 },  { -0.0f, 0x8000 }, { 1.0f, 0x3c00 }, { -2.0f, 0xc000 }, { 65504.0f, 0x7bff },
        { 65520.0f, 0x7c00 },                      // halfway to the next step: rounds up to infinity
        { 65519.0f, 0x7bff },
        { 1.0f + 1.0f / 2048, 0x3c00 },           // tie, even stays
        { 1.0f + 3.0f / 2048, 0x3c02 },           // tie, odd rounds up
        { 1.0f + 1.5f / 2048, 0x3c01 },
        { 5.9604645e-8f, 0x0001 },                 // smallest subnormal
        { 2.9802322e-8f, 0x0000 },                 // half of it: tie to even zero
        { 4.4703484e-8f, 0x0001 },
        { 6.097555e-5f, 0x03ff },                  // largest subnormal
        { INFINITY, 0x7c00 },  { -INFINITY, 0xfc00 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (Tvk::Writer::floatToHalf (c.value), c.bits) << c.value;

    // NaN is unequal to itself, so only its being a NaN is checked, not its bits.
    EXPECT_TRUE (std::isnan (Tvk::Writer::halfToFloat (Tvk::Writer::floatToHalf (NAN))));
    // Covers every finite half without a sign bit, as 0x7c00 is infinity. ASSERT stops at the
    // first mismatch instead of reporting up to 31744 of them.
    for (std::uint32_t bits = 0; bits < 0x7c00; ++bits)
        ASSERT_EQ (Tvk::Writer::floatToHalf (Tvk::Writer::halfToFloat (static_cast<std::uint16_t> (bits))), bits);
}

TEST (DecodeFloatArray, FollowsEachJsonForm)
{
    EXPECT_TRUE (Tvk::decodeFloatArray (str ("*F32")).empty());
    EXPECT_TRUE (Tvk::decodeFloatArray (json ("[]")).empty());
    EXPECT_EQ (Tvk::decodeFloatArray (str ("*F32AAAAAAA=")), std::vector<float> { 0.0f }); // fifth byte ignored
    EXPECT_EQ (Tvk::decodeFloatArray (json ("[1.5, -2, 1e-3]")), (std::vector<float> { 1.5f, -2.0f, 0.001f }));
    // Values that are neither string nor array give an empty list without an error, so callers
    // can't tell them from an empty array.
    EXPECT_TRUE (Tvk::decodeFloatArray (json ("3")).empty());
    EXPECT_TRUE (Tvk::decodeFloatArray (json ("null")).empty());
    EXPECT_TRUE (Tvk::decodeFloatArray (json ("{}")).empty());

    // The tag is not examined by this reader.
    const auto lower = Tvk::decodeFloatArray (str ("*f32AACAPw=="));
    // The payload decodes to 00 00 80 3f, which is 1.0f in little-endian order.
    EXPECT_EQ (lower, std::vector<float> { 1.0f });

    // Three characters are too few to hold the four-character tag.
    EXPECT_THROW (Tvk::decodeFloatArray (str ("*F3")), std::length_error);
    EXPECT_EQ (errorOf ([] { Tvk::decodeFloatArray (str ("*F32AAAAAA")); }).rfind ("parse error: codec expects padded", 0), 0u);
    EXPECT_EQ (errorOf ([&] { Tvk::decodeFloatArray (json ("[1.5, \"x\"]"), "w"); }).rfind (typeMismatchDouble, 0), 0u);
}

TEST (DecodeIntArray, ReadsTheDilationList)
{
    const auto key = Tvk::NetworkKeys::dilations();
    // decodeIntArray takes the whole header object and looks the list up by its key, so each value
    // is wrapped in one.
    auto header = [&] (const picojson::value& v) { picojson::object o; o[key] = v; return o; };

    // Fractions are cut toward zero, not rounded: 2.9 gives 2 and -2.9 gives -2.
    EXPECT_EQ (Tvk::decodeIntArray (header (json ("[2.9, -2.9, 4]"))), (std::vector<std::int32_t> { 2, -2, 4 }));
    EXPECT_EQ (Tvk::decodeIntArray (header (Tvk::Writer::encodeInts ({ 1, -7, 65536 }, Encoding::s32))),
               (std::vector<std::int32_t> { 1, -7, 65536 }));
    // Unlike the float reader, this one does look at the tag: a float payload yields an empty list
    // rather than reinterpreted bits.
    EXPECT_TRUE (Tvk::decodeIntArray (header (Tvk::Writer::encodeFloats ({ 1.0f }, Encoding::f32))).empty());
    EXPECT_TRUE (Tvk::decodeIntArray (header (json ("true"))).empty());

    // 1e12 is beyond the int32 range, so it must be refused before any conversion.
    EXPECT_THROW (Tvk::decodeIntArray (header (json ("[1e12]"))), Tvk::LoadError);
    EXPECT_NE (errorOf ([] { Tvk::decodeIntArray ({}); }).find ("NetworkKeys::dilations"), std::string::npos);
    EXPECT_EQ (errorOf ([&] { Tvk::decodeIntArray (header (json ("[1, []]"))); }).rfind (typeMismatchDouble, 0), 0u);
}

TEST (DenseReaders, PlaceElementsInTheirColumns)
{
    Tvk::Arena arena (4096);
    Tvk::DenseMatrix table, weights;

    // Table of 3 rows x 2 cols, column after column.
    Tvk::loadDenseTable (json ("[1, 2, 3, 4, 5, 6]"), 3, 2, table, arena, Tvk::Writer::halfToFloat, "table");
    // Three rows are padded to a stride of 8, so column 1 starts at data[8], not data[3].
    EXPECT_EQ (table.stride, 8);
    EXPECT_EQ ((std::vector<float> { column (table, 0, 0), column (table, 0, 1), column (table, 0, 2) }), (std::vector<float> { 1, 2, 3 }));
    EXPECT_EQ ((std::vector<float> { column (table, 1, 0), column (table, 1, 1), column (table, 1, 2) }), (std::vector<float> { 4, 5, 6 }));

    // Linear weights of 2 outputs x 3 inputs: column i holds input i's weights.
    Tvk::loadDenseWeights (json ("[1, 2, 3, 4, 5, 6]"), 3, 2, weights, arena, Tvk::Writer::halfToFloat, "weights");
    // loadDenseWeights takes inputs before outputs, so the arguments 3, 2 make 2 rows and 3
    // columns, the reverse of loadDenseTable.
    EXPECT_EQ (weights.rows, 2);
    EXPECT_EQ (weights.cols, 3);
    EXPECT_EQ (weights.stride, 8);
    for (int i = 0; i < 3; ++i)
    {
        // The payload runs output by output, 1 2 3 then 4 5 6, so input 1's column holds 2 and 5.
        EXPECT_EQ (column (weights, i, 0), 1.0f + i);
        EXPECT_EQ (column (weights, i, 1), 4.0f + i);
    }
    // Eight floats fill 32 bytes, so with this stride an aligned start aligns every column.
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (weights.data) % 32, 0u);
}

TEST (DenseReaders, RoundTripEveryEncodingAndShape)
{
    struct Shape { int rows, cols; };
    // Row counts sit below, on and just past multiples of 8, where the padding changes; the last
    // shape has no elements.
    const Shape shapes[] = { { 1, 1 }, { 3, 2 }, { 8, 5 }, { 9, 1 }, { 17, 3 }, { 0, 4 } };
    for (auto encoding : { Encoding::array, Encoding::f32, Encoding::f16 })
        for (const auto& shape : shapes)
        {
            Tvk::Writer::WeightSource source (Tvk::Writer::Fill::random, 42);
            const auto values = source.weights (static_cast<std::size_t> (shape.rows * shape.cols));
            const auto encoded = Tvk::Writer::encodeFloats (values, encoding);

            Tvk::Arena arena (1 << 16);
            Tvk::DenseMatrix table, weights;
            Tvk::loadDenseTable (encoded, shape.rows, shape.cols, table, arena, Tvk::Writer::halfToFloat, "t");
            Tvk::loadDenseWeights (encoded, shape.cols, shape.rows, weights, arena, Tvk::Writer::halfToFloat, "w");
            for (int r = 0; r < shape.rows; ++r)
                for (int c = 0; c < shape.cols; ++c)
                {
                    // One payload is read in two orders. For 3 rows by 2 columns, row 1 column 0
                    // is value 1 in the table but value 2 in the weights. Equality is exact, so
                    // the source's values must survive binary16 unchanged.
                    ASSERT_EQ (column (table, c, r), values[static_cast<std::size_t> (c * shape.rows + r)]) << Tvk::Writer::encodingName (encoding);
                    ASSERT_EQ (column (weights, c, r), values[static_cast<std::size_t> (r * shape.cols + c)]) << Tvk::Writer::encodingName (encoding);
                }
        }
}

TEST (DenseReaders, RefuseEveryPayloadThatDoesNotFitTheMatrix)
{
    const std::vector<float> six { 1, 2, 3, 4, 5, 6 };
    struct Case { const char* what; picojson::value value; };
    // Six values are needed. The partial element case supplies 23 of the 24 bytes, and the two tag
    // cases hold enough data but must fail on the tag alone.
    const Case cases[] = {
        { "short array", json ("[1, 2, 3, 4, 5]") },
        { "short f32", Tvk::Writer::encodeFloats ({ 1, 2, 3, 4, 5 }, Encoding::f32) },
        { "partial element", str ("*F32" + Tvk::Writer::base64Encode (reinterpret_cast<const std::uint8_t*> (six.data()), 23)) },
        { "s32 tag", Tvk::Writer::encodeFloats (six, Encoding::s32) },
        { "lower-case tag", str ("*f32" + Tvk::Writer::encodeFloats (six, Encoding::f32).get<std::string>().substr (4)) },
        { "number", json ("6") },
        { "object", json ("{}") },
        { "null", json ("null") },
        { "bad base64", str ("*F32AAAA AAA") },
        { "string element", json ("[1, 2, 3, 4, 5, \"6\"]") },
    };
    for (const auto& c : cases)
    {
        Tvk::Arena arena (4096);
        Tvk::DenseMatrix m;
        const auto error = errorOf ([&] { Tvk::loadDenseWeights (c.value, 3, 2, m, arena, Tvk::Writer::halfToFloat, "layer.weight"); });
        // The message must carry the caller's label, so a bad file can be traced to its member.
        EXPECT_NE (error.find ("layer.weight"), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ (m.data, nullptr) << c.what;
        EXPECT_EQ (arena.used(), 0) << c.what << ": nothing placed before the payload is checked";
    }

    Tvk::Arena arena (4096);
    Tvk::DenseMatrix m;
    // -1 times 0 is 0, which agrees with the empty array's length, so only a check of the sign can
    // refuse this.
    EXPECT_THROW (Tvk::loadDenseTable (json ("[]"), -1, 0, m, arena, Tvk::Writer::halfToFloat, "t"), Tvk::LoadError);
    // Halves can't be read without a converter, so a null one must be refused rather than called.
    EXPECT_THROW (Tvk::loadDenseTable (Tvk::Writer::encodeFloats (six, Encoding::f16), 3, 2, m, arena, nullptr, "t"), Tvk::LoadError);
    // The element count is about 4.6e18; a product kept in 32 bits would wrap to 1.
    EXPECT_THROW (Tvk::loadDenseTable (json ("[]"), 0x7fffffff, 0x7fffffff, m, arena, Tvk::Writer::halfToFloat, "t"), Tvk::LoadError);
}

TEST (DenseReaders, IgnoreValuesPastTheMatrix)
{
    const std::vector<float> seven { 1, 2, 3, 4, 5, 6, 7 };
    for (const auto encoding : { Encoding::array, Encoding::f32, Encoding::f16 })
    {
        Tvk::Arena arena (4096);
        Tvk::DenseMatrix m;
        // Only too few values are an error: the seventh is dropped in each encoding.
        Tvk::loadDenseWeights (Tvk::Writer::encodeFloats (seven, encoding), 3, 2, m, arena, Tvk::Writer::halfToFloat, "layer.weight");
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ (column (m, c, r), seven[static_cast<std::size_t> (r * 3 + c)]) << Tvk::Writer::encodingName (encoding);
    }
}

TEST (TapElements, LastFileTapBecomesMatrixZero)
{
    std::vector<std::tuple<int, int, int, std::size_t>> seen;
    // Taps are stored in reverse: with three taps, file index 0 goes to matrix 2 and index 2 to
    // matrix 0.
    Tvk::forEachTapElement (1, 1, 3, [&] (int m, int o, int i, std::size_t index) { seen.emplace_back (m, o, i, index); });
    ASSERT_EQ (seen.size(), 3u);
    EXPECT_EQ (seen[0], std::make_tuple (2, 0, 0, std::size_t { 0 }));
    EXPECT_EQ (seen[2], std::make_tuple (0, 0, 0, std::size_t { 2 }));

    int calls = 0;
    Tvk::forEachTapElement (2, 0, 3, [&] (int, int, int, std::size_t) { ++calls; });
    // A zero dimension must produce no callbacks at all.
    EXPECT_EQ (calls, 0);
}
