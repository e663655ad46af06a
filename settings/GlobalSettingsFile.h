#pragma once
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>

namespace Zel::lrva
{
/**
    "global.dat" as a juce::PropertiesFile in JUCE's compressed binary format, made safe for
    several plug-in instances and processes that share it.

    - Reading is strict: a file whose structure or checksum does not hold reads as holding
      nothing, never as a half-read set of answers. Only regular files are opened, never
      blocking: anything else (a pipe, a device, a folder) reads as damaged too.
    - Every setValue / removeValue saves at once, but only the keys it changed: under a lock
      shared by every process, the file is read again, the change applied and the result
      written to a sibling file that then replaces "global.dat" in one rename. An answer
      written by another instance in the meantime is kept, and a reader never sees a
      partly written file.

    JUCE's own save path (save / saveIfNeeded) is disabled on this object; writes go through
    setValue or update. setValue skips a value equal to the one in memory, which may be stale by
    then; answers are therefore written with update (see GlobalSettingsDelegate::writeDocumentAnswer).
*/
class GlobalSettingsFile : public juce::PropertiesFile
{
public:
    enum class Access
    {
        readWrite,
        readOnly
    };

    /** What a read of the file found. */
    enum class ReadResult
    {
        missing, ///< no file at the path
        empty,   ///< a file of zero bytes
        intact,  ///< a complete properties file
        damaged  ///< anything else; reads as holding nothing
    };

    explicit GlobalSettingsFile (const juce::File& target, Access access = Access::readWrite);
    ~GlobalSettingsFile() override;

    /** The file this object reads and writes. */
    const juce::File& getSettingsFile() const noexcept { return settingsFile; }

    /** What the read at construction found. */
    ReadResult getReadResult() const noexcept { return readResult; }

    /** Options equivalent to this file's storage: given file, compressed binary, saved at once. */
    static juce::PropertiesFile::Options makeOptions();

    /** Reads a properties file strictly; values is cleared and filled only when the file is intact. */
    static ReadResult read (const juce::File& target, juce::StringPairArray& values);

    /** The bytes of a properties set in JUCE's compressed binary format. */
    static juce::MemoryBlock encode (const juce::StringPairArray& values);

    /** Parses bytes in JUCE's binary properties format (compressed or not); false when they do not hold,
        or when the file is over 64 KiB or its records inflate to over 256 KiB. */
    static bool decode (const void* data, size_t size, juce::StringPairArray& values);

    /** As decode, within bounds of the caller's own: any properties file JUCE wrote in a binary
        form, whole and as written (its checksum, its count of records, nothing after them). */
    static bool decode (const void* data, size_t size, juce::StringPairArray& values,
                        juce::int64 maxBytes, juce::int64 maxRecordsBytes);

    /**
        Read-modify-write of the file under the cross-process lock: reads the current content
        (a damaged file is first set aside whole, as "global.dat.unreadable" or a numbered name,
        and counts as empty; one that cannot be moved is never written over), lets change edit
        it and replaces the file with the result. On success the result is stored into merged (when given). False when the lock
        could not be taken within a short time or the file could not be written.
    */
    static bool update (const juce::File& target,
                        const std::function<void (juce::StringPairArray&)>& change,
                        juce::StringPairArray* merged = nullptr);

    /** What updateWithoutWaiting did with a change. */
    enum class UpdateOutcome
    {
        applied, ///< written before the call returned
        queued,  ///< the lock was busy: the writer thread writes it as soon as the lock is free
        failed   ///< the file cannot be written
    };

    /**
        As update, but never waits for the lock, so the message thread is never held by another
        process. When the lock is free and no earlier queued change is still waiting, the change is
        applied at once; otherwise it goes behind them to one writer thread, which applies them in
        order as soon as the lock is free. Queued changes still waiting at exit get a few seconds.
    */
    static UpdateOutcome updateWithoutWaiting (const juce::File& target,
                                               std::function<void (juce::StringPairArray&)> change,
                                               juce::StringPairArray* merged = nullptr);

    /** Waits up to timeoutMs for the queued changes to be written; true when none is left. */
    static bool waitForQueuedUpdates (int timeoutMs);

    /** How many times update and its queue have replaced a file, for tests. */
    static int getWriteCount() noexcept;

protected:
    void propertyChanged() override;

private:
    static juce::PropertiesFile::Options makeBaseOptions();
    static bool applyLocked (const juce::File& target,
                             const std::function<void (juce::StringPairArray&)>& change,
                             juce::StringPairArray* merged);

    juce::File settingsFile;
    Access access;
    ReadResult readResult = ReadResult::missing;
    juce::StringPairArray lastStored { false }; ///< the content as last read or written

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GlobalSettingsFile)
};
} // namespace Zel::lrva
