#pragma once
#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace Zel::Utility
{
/** Reads a file only when it is a regular file.

    juce::FileInputStream opens with a blocking open(), which waits forever on a named pipe
    and happily reads devices. Voicebank files come from a folder anyone may drop things
    into, so they are opened without blocking and checked with fstat before any byte is read. */
class RegularFileInputStream final : public juce::InputStream
{
public:
    /** Null when the file cannot be opened or is not a regular file (folder, pipe, device, socket). */
    static std::unique_ptr<RegularFileInputStream> open (const juce::File& file);

    ~RegularFileInputStream() override;

    juce::int64 getTotalLength() override { return totalLength; }
    bool isExhausted() override { return position >= totalLength; }
    int read (void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return position; }
    bool setPosition (juce::int64 newPosition) override;

    /** Makes reads stop (return 0) once `shouldStop` returns true, so long reads can be abandoned. */
    void setStopCheck (std::function<bool()> shouldStop) { stopCheck = std::move (shouldStop); }

private:
    RegularFileInputStream (int descriptor, juce::int64 length) noexcept : fd (descriptor), totalLength (length) {}

    int fd;
    juce::int64 totalLength;
    juce::int64 position = 0;
    std::function<bool()> stopCheck;

    JUCE_DECLARE_NON_COPYABLE (RegularFileInputStream)
};

/** Whether the path names an existing regular file (symbolic links followed). */
bool isRegularFile (const juce::File& file);

/** Reads a whole regular file of at most maxBytes into `data`; false for anything else. */
bool readRegularFile (const juce::File& file, juce::MemoryBlock& data, juce::int64 maxBytes);

/** Whether something exists at the path that is not a regular file (a folder, pipe, device or
    socket, symbolic links followed): it must be skipped, never opened. */
bool isSomethingElseThanARegularFile (const juce::File& file);

/** Says in the log that `file` is not a regular file and is skipped: once per path for the
    process's life, since pollers meet the same one again and again. True when it said so now. */
bool logSkippedOnce (const juce::File& file, const juce::String& what);
} // namespace Zel::Utility
