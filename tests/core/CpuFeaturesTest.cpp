// The processor-tier detection against the system's own view of this processor: the kernel's
// flags in /proc/cpuinfo. The tier tests and the tier skips take CpuFeatures at its word, so a
// misread bit (AVX2 reported where the system has none, or missed where it has it) is only seen here.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/nn/kernels/CpuFeatures.h"

namespace
{
/** The flags of every processor the system lists; they must agree with one another too. */
std::vector<std::set<std::string>> systemFlags()
{
    std::vector<std::set<std::string>> processors;
    std::ifstream in ("/proc/cpuinfo");
    for (std::string line; std::getline (in, line);)
    {
        if (line.rfind ("flags", 0) != 0 || line.find (':') == std::string::npos)
            continue;
        std::istringstream words (line.substr (line.find (':') + 1));
        std::set<std::string> flags;
        for (std::string w; words >> w;)
            flags.insert (w);
        processors.push_back (std::move (flags));
    }
    return processors;
}
} // namespace

TEST (CpuFeatures, AgreesWithTheSystemsViewOfThisProcessor)
{
    const auto processors = systemFlags();
    ASSERT_FALSE (processors.empty()) << "/proc/cpuinfo lists no processor flags";
    const auto& flags = processors.front();
    for (const auto& other : processors)
        ASSERT_EQ (other.count ("avx2"), flags.count ("avx2")) << "the processors differ; the tier is chosen once for all";

    const auto has = [&flags] (const char* name) { return flags.count (name) == 1; };
    const auto cpu = Tvk::CpuFeatures::read();

    struct Case
    {
        const char* flag;
        bool detected;
    };
    // The kernel lists avx and avx2 only where it saves the YMM registers too, so its avx2 is
    // what canRunAvx2 means.
    const Case cases[] = {
        { "sse2", cpu.hasSse2() },
        { "fma", cpu.hasFma() },
        { "f16c", cpu.hasF16c() },
        { "avx2", cpu.canRunAvx2() },
        { "avx", cpu.osSavesYmm() },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.detected, has (c.flag)) << c.flag << (has (c.flag) ? " is listed by the system" : " is not listed by the system");

    EXPECT_EQ (cpu.tier(), has ("avx2") && has ("fma") && has ("f16c") ? 0 : 1);
    EXPECT_EQ (Tvk::CpuFeatures::current().tier(), cpu.tier()) << "the cached reading is this processor's";
}
