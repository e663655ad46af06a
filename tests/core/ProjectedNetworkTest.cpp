/*
 * Builds a small network section as JSON, loads it into a ProjectedNetwork and checks the sizes,
 * the memory layout and the owner's settings. The first test changes a valid section in two
 * harmless ways and expects it to load. The second makes one harmful change per case and expects
 * an exception whose text names the problem. Both give the loader an arena that is declared before
 * the network and so outlives it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/nn/JsonMembers.h"
#include "core/nn/MemberKeys.h"
#include "core/nn/ProjectedNetwork.h"
#include "tools/modelwriter/ModelFileWriter.h"
#include "tools/modelwriter/NetworkWriter.h"

namespace
{
using namespace Tvk::Writer;

struct OwnerSettings
{
    double gain;
    std::int32_t steps[3];
    char tag[5];
};

TEST (ProjectedNetwork, LoadsLayersNetworkAndSettings)
{
    ProjectedSpec spec;
    spec.inputSize = 3;
    spec.hiddenSize = 2;
    ProjectedWeights weights;
    auto root = picojson::value (projectedSection (spec, &weights));
    // A fractional size is cut, not rounded: 2.9 must load as 2, which still fits the weights
    // written for the section.
    root = withMember (root, { "projected_header", "projection_size" }, picojson::value (2.9));
    root = withMember (root, { "hidden.weight" }, encodeFloats ({ 1, 2, 3, 4, 5, 6, 7 }, Encoding::array));

    const OwnerSettings settings { 0.25, { 1, -2, 3 }, "abcd" };
    Tvk::Arena arena (8 << 20);
    Tvk::ProjectedNetwork<OwnerSettings> p;
    // The flag has to reach the inner network, where it is read back as clipActivations.
    Tvk::ProjectedNetwork<OwnerSettings>::load (p, root.get<picojson::object>(), settings, true, arena);

    EXPECT_EQ (p.inputSize, 3);
    EXPECT_EQ (p.outputSize, 2);
    EXPECT_EQ (p.hiddenSize, 2);
    EXPECT_EQ (p.projectionSize, 2);
    // hidden weights [a..f] of 2 outputs x 3 inputs: columns (a, d), (b, e), (c, f); the seventh value is ignored.
    ASSERT_EQ (p.hiddenWeights.stride, 8);
    const float* m = p.hiddenWeights.data;
    // Storage is by column with 8 floats from one column to the next, so output r of input c is
    // m[8 * c + r]. The last weight, r = 1 and c = 2, is m[17] = 6.
    EXPECT_EQ ((std::vector<float> { m[0], m[1], m[8], m[9], m[16], m[17] }), (std::vector<float> { 1, 4, 2, 5, 3, 6 }));
    EXPECT_EQ (p.hiddenBias.rows, 2);
    EXPECT_EQ (p.projectionWeights.cols, 2);
    EXPECT_TRUE (p.network.clipActivations);
    EXPECT_EQ (p.network.inputWidth, 3);
    // Compares the whole object, including the padding after tag, so it asks for a bytewise copy
    // of the settings.
    EXPECT_EQ (0, std::memcmp (&p.settings, &settings, sizeof settings));
}

TEST (ProjectedNetwork, DamagedSectionsFailCleanly)
{
    const auto good = picojson::value (projectedSection (ProjectedSpec {}));
    struct Damage
    {
        const char* name;
        picojson::value bad;
        // A part of the expected text, not the whole message, so the wording around it may change.
        const char* message;
    };
    const std::string header = "projected_header";
    // Each entry is the good section with a single change, so a failure can be traced to that
    // change.
    const Damage damages[] = {
        { "SizeAsArray", withMember (good, { header, "hidden_size" }, picojson::value (picojson::array { picojson::value (8.0) })), "is<double>()" },
        { "HeaderNotObject", withMember (good, { header }, picojson::value (picojson::array {})), "is<object>()" },
        { "NegativeSize", withMember (good, { header, "input_size" }, picojson::value (-3.0)), "out of range" },
        { "NoHiddenBias", withoutMember (good, { "hidden.bias" }), "Missing member" },
        { "ShortProjection", withShortPayload (good, { "projection.weight" }), "expected at least" },
        { "BiasAsBoolean", withMember (good, { "projection.bias" }, picojson::value (true)), "expected" },
        { "NetworkNotObject", withMember (good, { "network" }, picojson::value (2.0)), "is<object>()" },
        { "NetworkDamaged", withoutMember (good, { "network", "layers" }), "Missing member" },
    };
    for (const auto& damage : damages)
    {
        SCOPED_TRACE (damage.name);
        Tvk::Arena arena (8 << 20);
        Tvk::ProjectedNetwork<int> p;
        // A plain try block instead of EXPECT_THROW, because the message has to be read as well.
        // If the load succeeds, ADD_FAILURE records it and the loop goes on to the next case.
        try
        {
            Tvk::ProjectedNetwork<int>::load (p, damage.bad.get<picojson::object>(), 7, false, arena);
            ADD_FAILURE() << "loaded";
        }
        catch (const std::exception& e)
        {
            EXPECT_NE (std::string (e.what()).find (damage.message), std::string::npos) << e.what();
        }
    }
}
} // namespace
