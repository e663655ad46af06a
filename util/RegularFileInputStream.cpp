/*
 * Opens and reads files through POSIX descriptors, refusing anything that is not a regular file.
 * The path is tested with stat before opening and the descriptor with fstat after, so a stream
 * exists only once both agree. Reads go through pread at the stream's own position, which leaves
 * the descriptor's offset unused. The free functions apply the same stat test to bare paths, load
 * a whole file through the stream, or log a skipped path once.
 */
#include "util/RegularFileInputStream.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Zel::Utility
{
std::unique_ptr<RegularFileInputStream> RegularFileInputStream::open (const juce::File& file)
{
    const auto path = file.getFullPathName();

    // Checked before opening too: opening some devices has effects of its own.
    if (! isRegularFile (file))
        return {};

    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);

    if (fd < 0)
        return {};

    // The path may have been replaced since the first check, so the opened descriptor itself is
    // tested.
    struct stat info {};

    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        ::close (fd);
        return {};
    }

    // Regular files never block; clear the flag so reads behave in the ordinary way.
    if (const int flags = ::fcntl (fd, F_GETFL); flags >= 0)
        (void) ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK);

    // The length is fixed here; later growth or truncation does not change it.
    return std::unique_ptr<RegularFileInputStream> (new RegularFileInputStream (fd, (juce::int64) info.st_size));
}

RegularFileInputStream::~RegularFileInputStream()
{
    ::close (fd);
}

int RegularFileInputStream::read (void* destBuffer, int maxBytesToRead)
{
    if (maxBytesToRead <= 0 || (stopCheck != nullptr && stopCheck()))
        return 0;

    auto* dest = static_cast<char*> (destBuffer);
    int done = 0;

    // Loops over short reads: with 10 bytes in the file, position 8 and 4 wanted, pread gives 2,
    // then 0, and 2 is returned. An error also ends the loop, so callers see it only as a short
    // count.
    while (done < maxBytesToRead)
    {
        const auto got = ::pread (fd, dest + done, (size_t) (maxBytesToRead - done), (off_t) position);

        if (got < 0 && errno == EINTR)
            continue;

        if (got <= 0)
            break;

        done += (int) got;
        position += got;
    }

    return done;
}

bool RegularFileInputStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;

    position = newPosition;
    return true;
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

// Not the negation of isRegularFile: for a missing path or a failed stat both return false.
bool isSomethingElseThanARegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();
    struct stat info {};
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && ! S_ISREG (info.st_mode);
}

bool logSkippedOnce (const juce::File& file, const juce::String& what)
{
    // Never destroyed: a thread still polling while the process exits may call in late.
    static auto* const lock = new std::mutex();
    static auto* const said = new std::set<std::string>();

    const auto path = file.getFullPathName();
    {
        const std::lock_guard<std::mutex> guard (*lock);
        if (! said->insert (path.toStdString()).second)
            return false;
    }

    juce::Logger::writeToLog (path + ": " + what + " is not a regular file (a folder, pipe, device or socket), and is skipped.");
    return true;
}

bool readRegularFile (const juce::File& file, juce::MemoryBlock& data, juce::int64 maxBytes)
{
    auto stream = RegularFileInputStream::open (file);

    if (stream == nullptr || stream->getTotalLength() > maxBytes)
        return false;

    const auto size = (size_t) stream->getTotalLength();
    juce::MemoryBlock block;

    try
    {
        block.setSize (size);
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    // An empty file succeeds without a read; one that shrank after opening comes up short and
    // fails, leaving `data` untouched.
    if (size > 0 && stream->read (block.getData(), (int) size) != (int) size)
        return false;

    data = std::move (block);
    return true;
}
} // namespace Zel::Utility
