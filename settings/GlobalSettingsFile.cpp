/*
 * Reads and writes a small key-value settings file in the binary layout of juce::PropertiesFile,
 * checking it strictly on reading. A change is a function applied to the values just read from
 * disk while the file's lock is held, and the result then replaces the file, so what other
 * processes stored is merged and not overwritten. update takes the lock itself, whereas
 * updateWithoutWaiting hands a change that meets a busy lock to one background thread; both end in
 * applyLocked. An open object keeps the last stored values beside its live ones and writes only
 * the difference.
 */
#include "settings/GlobalSettingsFile.h"

#include "settings/SettingsFiles.h"
#include "util/FileSetAside.h"
#include "util/RegularFileInputStream.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace Zel::lrva
{
namespace
{
// makeInt puts its first character in the lowest byte, and the file is read and written
// little-endian, so the file starts with these letters in this order.
constexpr int magicNumber = (int) juce::ByteOrder::makeInt ('P', 'R', 'O', 'P');
constexpr int magicNumberCompressed = (int) juce::ByteOrder::makeInt ('C', 'P', 'R', 'P');

// The file holds a handful of short answers; anything much bigger is not ours, and a small
// compressed file must not inflate into the whole memory.
constexpr juce::int64 maxFileBytes = 64 * 1024;
constexpr juce::int64 maxRecordBytes = 256 * 1024;

// The zlib checksum, computed here to compare with the one stored at the end of the stream. No
// input gives 1; the single byte 1 gives a = 2 and b = 2, so 0x00020002.
juce::uint32 adler32 (const juce::uint8* data, size_t size) noexcept
{
    constexpr juce::uint32 modulus = 65521;
    juce::uint32 a = 1, b = 0;

    for (size_t i = 0; i < size; ++i)
    {
        // Reducing at each step keeps both sums below the modulus, so neither addition can
        // overflow 32 bits and b fits the upper half of the result.
        a = (a + data[i]) % modulus;
        b = (b + a) % modulus;
    }

    return (b << 16) | a;
}

/** Reads one zero-terminated UTF-8 string at pos; false when no terminator follows. */
bool readString (const juce::uint8* data, size_t size, size_t& pos, juce::String& result)
{
    for (size_t end = pos; end < size; ++end)
    {
        if (data[end] == 0)
        {
            result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data + pos), (int) (end - pos));
            pos = end + 1;
            return true;
        }
    }

    return false;
}

/** The uncompressed record list: a little-endian count, then that many key and value strings, nothing after. */
bool decodeRecords (const juce::uint8* data, size_t size, juce::StringPairArray& values)
{
    if (size < 4)
        return false;

    // The count is only a loop bound and nothing is allocated from it: a huge value fails at the
    // first string that is missing.
    const auto count = (juce::int32) juce::ByteOrder::littleEndianInt (data);

    if (count < 0)
        return false;

    // Filled apart from the caller's array, which stays untouched unless the whole list is valid.
    // Keys are case-sensitive, and a repeated key keeps its last value.
    juce::StringPairArray result (false);
    size_t pos = 4;

    for (juce::int32 i = 0; i < count; ++i)
    {
        juce::String key, value;

        if (! readString (data, size, pos, key) || ! readString (data, size, pos, value) || key.isEmpty())
            return false;

        result.set (key, value);
    }

    // Leftover bytes mean the count and the data disagree. One record "a" = "1" takes 4 + 2 + 2
    // bytes, so pos must end at 8.
    if (pos != size)
        return false;

    values = result;
    return true;
}

std::atomic<int> writeCount { 0 };

/** The changes that met a busy lock, written in order by one thread that waits for the lock. */
class QueuedUpdates
{
public:
    using Apply = bool (*) (const juce::File&, const std::function<void (juce::StringPairArray&)>&);

    // One waiting change. It runs later on the writer thread, so the function must own whatever it
    // captures.
    struct Job
    {
        juce::File target;
        std::function<void (juce::StringPairArray&)> change;
        Apply apply;
    };

    static QueuedUpdates& get()
    {
        static QueuedUpdates queue;
        return queue;
    }

    // The deadline is set under the lock before the writer wakes, so it never sees stopping
    // without it. Jobs still queued are worked through before the join returns.
    ~QueuedUpdates()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            stopping = true;
            stopDeadline = juce::Time::getMillisecondCounter() + exitGraceMs;
        }
        wake.notify_all();
        if (writer.joinable())
            writer.join();
    }

    // A job being written still counts, because it leaves the deque only afterwards.
    bool isIdle()
    {
        const std::lock_guard<std::mutex> guard (lock);
        return jobs.empty();
    }

    void add (Job job)
    {
        const std::lock_guard<std::mutex> guard (lock);
        jobs.push_back (std::move (job));
        // The thread starts with the first job and then serves all later ones. It blocks on the
        // mutex until this method returns, so it finds the job already queued.
        if (! writer.joinable())
            writer = std::thread ([this] { run(); });
        wake.notify_all();
    }

    bool waitUntilIdle (int timeoutMs)
    {
        std::unique_lock<std::mutex> guard (lock);
        return drained.wait_for (guard, std::chrono::milliseconds (timeoutMs), [this] { return jobs.empty(); });
    }

private:
    static constexpr juce::uint32 exitGraceMs = 5000;
    static constexpr int attemptMs = 50;

    void run()
    {
        std::unique_lock<std::mutex> guard (lock);
        for (;;)
        {
            wake.wait (guard, [this] { return stopping || ! jobs.empty(); });
            // An empty queue after the wait can only mean stopping, so the thread ends only once
            // nothing is left.
            if (jobs.empty())
                return;

            // The front stays queued while it is written, so a new change never overtakes it.
            const auto job = jobs.front();
            // Released during the file work, so that add and isIdle do not wait for the disk or
            // for another process.
            guard.unlock();

            for (;;)
            {
                const SettingsFileLock fileLock (job.target, attemptMs);
                if (fileLock.isLocked())
                {
                    job.apply (job.target, job.change);
                    break;
                }
                if (! fileLock.couldOpen() || ! job.target.getParentDirectory().isDirectory())
                    break; // nothing to wait for

                // The deadline is looked at only after a failed attempt, so even past it each
                // remaining job gets one try at the lock before it is dropped.
                const std::lock_guard<std::mutex> check (lock);
                if (stopping && juce::Time::getMillisecondCounter() > stopDeadline)
                    break;
            }

            guard.lock();
            jobs.pop_front();
            if (jobs.empty())
                drained.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable wake, drained;
    std::deque<Job> jobs;
    bool stopping = false;
    juce::uint32 stopDeadline = 0;
    std::thread writer;
};
} // namespace

GlobalSettingsFile::GlobalSettingsFile (const juce::File& target, Access accessMode)
    : juce::PropertiesFile (juce::File(), makeBaseOptions()),
      settingsFile (target),
      access (accessMode)
{
    // The base was given no file, so it neither reads leniently nor ever writes by itself.
    juce::StringPairArray values (false);
    // After any result but intact the values are empty, and the object starts with no properties.
    // Assigning the array directly does not call propertyChanged, so opening writes nothing.
    readResult = read (settingsFile, values);
    getAllProperties() = values;
    lastStored = values;
}

GlobalSettingsFile::~GlobalSettingsFile() = default;

juce::PropertiesFile::Options GlobalSettingsFile::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = 0;
    options.storageFormat = juce::PropertiesFile::storeAsCompressedBinary;
    options.processLock = nullptr;
    return options;
}

// With saving off and no delayed save, the base class leaves the disk alone; propertyChanged does
// the writing through update.
juce::PropertiesFile::Options GlobalSettingsFile::makeBaseOptions()
{
    auto options = makeOptions();
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
    return options;
}

bool GlobalSettingsFile::decode (const void* data, size_t size, juce::StringPairArray& values)
{
    return decode (data, size, values, maxFileBytes, maxRecordBytes);
}

bool GlobalSettingsFile::decode (const void* data, size_t size, juce::StringPairArray& values,
                                 juce::int64 maxBytes, juce::int64 maxRecordsBytes)
{
    auto* bytes = static_cast<const juce::uint8*> (data);

    if (size < 4)
        return false;

    const auto magic = (int) juce::ByteOrder::littleEndianInt (bytes);

    if ((juce::int64) size > maxBytes)
        return false;

    if (magic == magicNumber)
        return decodeRecords (bytes + 4, size - 4, values);

    // A zlib stream after the magic: two header bytes, the deflated records, then the
    // big-endian Adler-32 of the records, which tells a complete file from a damaged one.
    if (magic != magicNumberCompressed || size < 4 + 2 + 4)
        return false;

    juce::MemoryInputStream compressed (bytes + 4, size - 4, false);
    juce::GZIPDecompressorInputStream inflater (compressed);
    juce::MemoryBlock records;
    // Asks for one byte more than allowed, to tell a full block from an oversized one: with a
    // limit of 262144, a result of 262145 bytes is refused.
    inflater.readIntoMemoryBlock (records, (ssize_t) maxRecordsBytes + 1);

    if ((juce::int64) records.getSize() > maxRecordsBytes)
        return false;

    // The checksum is taken from the last four bytes of the file, not from where the stream ended,
    // so a cut-off file normally fails the comparison.
    const auto expected = juce::ByteOrder::bigEndianInt (bytes + size - 4);
    auto* recordBytes = static_cast<const juce::uint8*> (records.getData());

    if (adler32 (recordBytes, records.getSize()) != expected)
        return false;

    return decodeRecords (recordBytes, records.getSize(), values);
}

GlobalSettingsFile::ReadResult GlobalSettingsFile::read (const juce::File& target, juce::StringPairArray& values)
{
    values.clear();

    if (! target.exists())
        return ReadResult::missing;

    // A pipe would hold the caller in open() for good, a device feed it without end.
    if (Utility::isSomethingElseThanARegularFile (target))
    {
        Utility::logSkippedOnce (target, "The settings file");
        return ReadResult::damaged;
    }

    juce::MemoryBlock bytes;

    if (! Utility::readRegularFile (target, bytes, maxFileBytes))
        return ReadResult::damaged;

    // Empty is kept apart from damaged, so applyLocked does not set aside the zero-length file
    // that GlobalSettingsDelegate creates when none exists.
    if (bytes.getSize() == 0)
        return ReadResult::empty;

    juce::StringPairArray decoded (false);

    if (! decode (bytes.getData(), bytes.getSize(), decoded))
        return ReadResult::damaged;

    values = decoded;
    return ReadResult::intact;
}

juce::MemoryBlock GlobalSettingsFile::encode (const juce::StringPairArray& values)
{
    // Byte for byte what juce::PropertiesFile writes for storeAsCompressedBinary.
    juce::MemoryOutputStream out;
    out.writeInt (magicNumberCompressed);

    {
        // The inner scope matters: the compressor writes its remaining data and the checksum when
        // destroyed, which must happen before the block is taken from out.
        juce::GZIPCompressorOutputStream zipped (out, 9);
        zipped.writeInt (values.size());

        for (int i = 0; i < values.size(); ++i)
        {
            zipped.writeString (values.getAllKeys()[i]);
            zipped.writeString (values.getAllValues()[i]);
        }
    }

    return out.getMemoryBlock();
}

bool GlobalSettingsFile::update (const juce::File& target,
                                 const std::function<void (juce::StringPairArray&)>& change,
                                 juce::StringPairArray* merged)
{
    if (target == juce::File() || ! target.getParentDirectory().isDirectory())
        return false;

    SettingsFileLock lock (target);

    if (! lock.isLocked())
        return false;

    return applyLocked (target, change, merged);
}

// The caller must hold the file's lock from before the read until the replacement, or a change
// made in between would be lost. merged is filled only on success.
bool GlobalSettingsFile::applyLocked (const juce::File& target,
                                      const std::function<void (juce::StringPairArray&)>& change,
                                      juce::StringPairArray* merged)
{
    juce::StringPairArray values (false);

    // The answers in a file we cannot read stay on disk, whole, for whoever can; what is written
    // now starts afresh, so the consent is asked again.
    if (read (target, values) == ReadResult::damaged
        && Utility::setAsideUnreadable (target, "The settings file cannot be read (damaged, unreadable or not a regular file); "
                                                "its answers are asked again.") == juce::File())
        return false;

    change (values);

    if (! replaceFilePrivately (target, encode (values)))
        return false;

    ++writeCount;
    if (merged != nullptr)
        *merged = values;

    return true;
}

GlobalSettingsFile::UpdateOutcome GlobalSettingsFile::updateWithoutWaiting (const juce::File& target,
                                                                            std::function<void (juce::StringPairArray&)> change,
                                                                            juce::StringPairArray* merged)
{
    if (target == juce::File() || ! target.getParentDirectory().isDirectory())
        return UpdateOutcome::failed;

    auto& queue = QueuedUpdates::get();

    // With older changes waiting, a new one must join the queue even if the lock is free; written
    // directly, it would later be overwritten by them.
    if (queue.isIdle())
    {
        const SettingsFileLock lock (target, 0);

        if (lock.isLocked())
            return applyLocked (target, change, merged) ? UpdateOutcome::applied : UpdateOutcome::failed;

        if (! lock.couldOpen())
            return UpdateOutcome::failed;
    }

    // No merged values can be returned for a queued change, so callers must check for applied
    // before using that array.
    queue.add ({ target, std::move (change),
                 [] (const juce::File& file, const std::function<void (juce::StringPairArray&)>& edit)
                 { return applyLocked (file, edit, nullptr); } });
    return UpdateOutcome::queued;
}

bool GlobalSettingsFile::waitForQueuedUpdates (int timeoutMs)
{
    // True means the queue is empty, which also covers changes that were given up.
    return QueuedUpdates::get().waitUntilIdle (timeoutMs);
}

int GlobalSettingsFile::getWriteCount() noexcept
{
    return writeCount.load();
}

// Finds what changed since the last successful write and applies just that to the file. With a=1,
// b=2 stored and b set to 3, only b is sent; if another process has meanwhile written a=5, the
// file ends with a=5, b=3.
void GlobalSettingsFile::propertyChanged()
{
    sendChangeMessage();

    // Listeners are told even in read-only mode, where the change then stays in memory.
    if (access == Access::readOnly)
        return;

    const juce::ScopedLock sl (getLock());
    const auto& current = getAllProperties();

    juce::StringPairArray changed (false);
    juce::StringArray removed;

    for (int i = 0; i < current.size(); ++i)
    {
        const auto& key = current.getAllKeys()[i];
        const auto& value = current.getAllValues()[i];
        const int before = lastStored.getAllKeys().indexOf (key);

        if (before < 0 || lastStored.getAllValues()[before] != value)
            changed.set (key, value);
    }

    for (const auto& key : lastStored.getAllKeys())
        if (! current.getAllKeys().contains (key))
            removed.add (key);

    juce::StringPairArray merged (false);
    const bool written = update (settingsFile,
                                 [&] (juce::StringPairArray& values)
                                 {
                                     for (const auto& key : removed)
                                         values.remove (juce::StringRef (key));

                                     for (int i = 0; i < changed.size(); ++i)
                                         values.set (changed.getAllKeys()[i], changed.getAllValues()[i]);
                                 },
                                 &merged);

    // On failure the change stays in memory only and is retried with the next write.
    if (written)
    {
        // Both copies take the merged values, so other processes' changes become visible here and
        // are not mistaken for local ones at the next comparison.
        getAllProperties() = merged;
        lastStored = merged;
    }
}
} // namespace Zel::lrva
