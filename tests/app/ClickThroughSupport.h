// What the tests of the click-through scripts share (scripts/consent-clickthrough.sh,
// scripts/sing-clickthrough.sh): running a script with its settings in the environment, and
// reading what it recorded from the app (raw 16-bit little-endian stereo at 48 kHz).
#pragma once
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <vector>

namespace Zel::lrva::testing
{

constexpr int recordingRate = 48000;

/** Runs a script of scripts/ with --no-build and the given environment settings and arguments;
    a failure carries the script's output. */
inline ::testing::AssertionResult runClickThroughScript (const char* script, const juce::StringArray& environment,
                                                         const juce::StringArray& arguments = {}, int timeoutMs = 300000)
{
    juce::StringArray command { "env", "LIRAVA_BUILD_DIR=" LIRAVA_BUILD_DIR, "LIRAVA_STANDALONE_APP=" LIRAVA_STANDALONE_APP };
    command.addArray (environment);
    command.addArray ({ "bash", juce::String (LIRAVA_SOURCE_DIR "/scripts/") + script, "--no-build" });
    command.addArray (arguments);

    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return ::testing::AssertionFailure() << script << " did not start";

    const auto output = process.readAllProcessOutput();
    if (! process.waitForProcessToFinish (timeoutMs) || process.getExitCode() != 0)
        return ::testing::AssertionFailure() << script << " " << arguments.joinIntoString (" ") << ": " << output;

    return ::testing::AssertionSuccess();
}

/** The left channel of a recording, as samples in [-1, 1). */
inline std::vector<float> readRecording (const juce::File& raw)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (raw.loadFileAsData (bytes)) << raw.getFullPathName();
    const auto* samples = static_cast<const juce::int16*> (bytes.getData());
    std::vector<float> left (bytes.getSize() / (2 * sizeof (juce::int16)));
    for (size_t i = 0; i < left.size(); ++i)
        left[i] = (float) samples[2 * i] / 32768.0f;
    return left;
}

/** Root-mean-square level of samples [start, start + count). */
inline double rmsOf (const std::vector<float>& samples, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count && i < samples.size(); ++i)
        sum += (double) samples[i] * samples[i];
    return count > 0 ? std::sqrt (sum / (double) count) : 0.0;
}

} // namespace Zel::lrva::testing
