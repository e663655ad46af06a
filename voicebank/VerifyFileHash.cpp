/*
 * Compares files with the MD5 text expected of them. md5OfRegularFile() streams a file through the
 * digest, and verifyFileHash() compares the outcome without holding the content in memory.
 * readCheckedFile() loads the content first and hashes that copy, for callers that go on to use
 * the bytes. Failures come back as an empty, false or null answer without a reason.
 */
#include "voicebank/VerifyFileHash.h"

#include "util/RegularFileInputStream.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cstdint>
#include <limits>

namespace Zel::VoiceBank
{
juce::String md5OfRegularFile (const juce::File& file, const std::function<bool()>& shouldStop)
{
    auto stream = Utility::RegularFileInputStream::open (file);

    if (stream == nullptr)
        return {};

    // Has to be set before the digest is built, since the MD5 constructor does all the reading.
    stream->setStopCheck (shouldStop);

    const auto length = stream->getTotalLength();
    const juce::MD5 digest (*stream, length);

    // A file that shrank while it was read, or a stopped read, hashes fewer bytes: no match.
    if (stream->getPosition() != length)
        return {};

    return digest.toHexString();
}

bool verifyFileHash (const juce::File& file, const juce::String& expectedHash, const std::function<bool()>& shouldStop)
{
    const auto actual = md5OfRegularFile (file, shouldStop);
    // Without the first test, a failed read would match an empty expectedHash.
    return actual.isNotEmpty() && actual == expectedHash;
}

CheckedContent readCheckedFile (const juce::File& file, const juce::String& expectedHash, const std::function<bool()>& shouldStop)
{
    auto stream = Utility::RegularFileInputStream::open (file);
    // The core takes a model's bytes with a 32-bit length.
    if (stream == nullptr || expectedHash.isEmpty() || stream->getTotalLength() > std::numeric_limits<std::int32_t>::max())
        return {};

    stream->setStopCheck (shouldStop);
    const auto length = stream->getTotalLength();
    auto content = std::make_shared<juce::MemoryBlock>();
    // An empty file skips the read and is checked by the MD5 of no bytes.
    if (length > 0 && stream->readIntoMemoryBlock (*content, length) != (size_t) length)
        return {}; // shrank while read, or stopped

    if (juce::MD5 (*content).toHexString() != expectedHash)
        return {};
    return content;
}

bool verifyFileHash (const juce::String& path, const juce::String& expectedHash)
{
    // juce::File expects an absolute path, so others are turned away before one is built.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    return verifyFileHash (juce::File (path), expectedHash);
}
} // namespace Zel::VoiceBank
