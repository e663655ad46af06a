/*
 * Loads one table of twelve numbers through the two matrix loaders and checks the shape, the
 * stride and the position of every value. The same table is then given in forms the loader leaves
 * empty and in damaged forms that must throw. Each load gets its matrix data from an arena, so the
 * arena must outlive the matrix it fills.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <picojson.h>

#include "core/nn/JsonMembers.h"
#include "core/nn/ModelArena.h"
#include "core/render/DecoderMatrix.h"
#include "tools/modelwriter/WeightWriter.h"

namespace
{
using Tvk::Writer::Encoding;

struct Fixture
{
    Tvk::KernelTable kernels;
    Tvk::Arena arena { 1 << 16 };
    Fixture() { Tvk::KernelTable::selectForCpu (kernels); }
};

// Values exact in binary16, so every encoding must give the same floats.
const std::vector<float> kValues = { 0.5f, -1.0f, 2.0f, 0.25f, -0.125f, 3.0f, 8.0f, -4.5f, 1.5f, 0.0f, 6.0f, -0.75f };

// The values lie column after column in the source, while each loaded column starts a whole stride
// after the last. With 3 rows, column 1 row 0 is value 3 of the table, 0.25, and is read at
// data[stride]. A failed ASSERT leaves only this helper, not the calling test.
void expectColumns (const Tvk::DenseMatrix& m, int cols, int rows)
{
    ASSERT_EQ (m.rows, rows);
    ASSERT_EQ (m.cols, cols);
    ASSERT_EQ (m.stride, Tvk::denseStride (rows));
    for (int c = 0; c < cols; ++c)
        for (int r = 0; r < rows; ++r)
            EXPECT_EQ (m.data[c * m.stride + r], kValues[static_cast<std::size_t> (c * rows + r)]) << c << "," << r;
}
} // namespace

TEST (DecoderMatrix, EveryEncodingGivesTheSameColumns)
{
    for (auto encoding : { Encoding::array, Encoding::f32, Encoding::f16 })
    {
        SCOPED_TRACE (Tvk::Writer::encodingName (encoding));
        Fixture f;
        Tvk::DenseMatrix m;
        Tvk::loadDecoderMatrix (Tvk::Writer::encodeFloats (kValues, encoding), 4, 3, m, f.kernels, f.arena);
        expectColumns (m, 4, 3);
    }
    // The two counts are swapped here, so the same twelve values must come out as 3 columns of 4
    // rows.
    for (auto encoding : { Encoding::array, Encoding::f32 })
    {
        Fixture f;
        Tvk::DenseMatrix m;
        Tvk::loadLinear (Tvk::Writer::encodeFloats (kValues, encoding), 3, 4, m, f.arena);
        expectColumns (m, 3, 4);
    }
}

TEST (DecoderMatrix, OtherTagsAndTypesLeaveItEmpty)
{
    const picojson::value cases[] = { picojson::value (std::string ("*I32AAAA")), picojson::value (1.0),
                                      picojson::value (true), picojson::value (picojson::object {}), picojson::value() };
    for (const auto& value : cases)
    {
        Fixture f;
        Tvk::DenseMatrix m;
        // A stale row count shows that the loader resets the matrix rather than just returning
        // early.
        m.rows = 9;
        Tvk::loadDecoderMatrix (value, 4, 3, m, f.kernels, f.arena);
        EXPECT_EQ (m.rows, 0);
        EXPECT_EQ (m.cols, 0);
        EXPECT_EQ (m.data, nullptr);
    }
}

TEST (DecoderMatrix, DamagedValuesFailTheLoad)
{
    picojson::array withString;
    for (float v : kValues)
        withString.emplace_back (static_cast<double> (v));
    withString[5] = picojson::value (std::string ("x"));
    // Eleven values where 4 times 3 needs twelve, tried in each encoding.
    const std::vector<float> shortValues (kValues.begin(), kValues.begin() + 11);
    const picojson::value cases[] = {
        picojson::value (std::string ("*F32not base64!")),
        picojson::value (std::string ("*F16AAA")),
        picojson::value (withString),
        Tvk::Writer::encodeFloats (shortValues, Encoding::array),
        Tvk::Writer::encodeFloats (shortValues, Encoding::f32),
        Tvk::Writer::encodeFloats (shortValues, Encoding::f16),
    };
    for (const auto& value : cases)
    {
        Fixture f;
        Tvk::DenseMatrix m;
        EXPECT_THROW (Tvk::loadDecoderMatrix (value, 4, 3, m, f.kernels, f.arena), Tvk::LoadError);
    }
    Fixture f;
    Tvk::DenseMatrix m;
    EXPECT_THROW (Tvk::loadLinear (Tvk::Writer::encodeFloats (shortValues, Encoding::f32), 4, 3, m, f.arena), Tvk::LoadError);
    // Twelve floats take 48 bytes before any padding, more than this arena is made for.
    Tvk::Arena tiny (32);
    EXPECT_THROW (Tvk::loadLinear (Tvk::Writer::encodeFloats (kValues, Encoding::f32), 4, 3, m, tiny), std::exception);
}
