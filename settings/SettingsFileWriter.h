#pragma once
#include <juce_core/juce_core.h>

namespace Zel::lrva
{
/**
    Replaces settings files on a thread of its own, so whoever asks (a host closing the editor on
    its UI thread) never waits for the disk: a replacement flushes the file to disk, which can take
    a tenth of a second and more.

    Each request carries its own bytes, so the instance that asked may be gone before they are
    written. A newer request for a file still waiting replaces the waiting bytes. The thread starts
    with the first request and ends with the module (its unload, or the process's exit) after it has
    written everything asked for: the unload waits for those writes, since bytes not written then
    would be lost, and for nothing else.
*/
class SettingsFileWriter
{
public:
    /** Replaces target with content soon, as replaceFileContent does; a failed write keeps the old file. Any thread. */
    static void replaceLater (const juce::File& target, juce::MemoryBlock content);

    /** The bytes asked for target and not yet in place, if any: a reader sees what it will hold. Any thread. */
    static bool findWaiting (const juce::File& target, juce::MemoryBlock& content);

    /** Blocks until everything asked for so far is written (tests, and a caller about to read the file). */
    static void waitUntilWritten();

    /** While one lives, the thread starts no new write; the module's end writes regardless (tests). */
    class ScopedPause
    {
    public:
        ScopedPause();
        ~ScopedPause();
        JUCE_DECLARE_NON_COPYABLE (ScopedPause)
    };
};
} // namespace Zel::lrva
