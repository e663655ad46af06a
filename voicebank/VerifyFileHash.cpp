#include "voicebank/VerifyFileHash.h"

#include "voicebank/RegularFileInputStream.h"

#include <juce_cryptography/juce_cryptography.h>

namespace Zel::VoiceBank
{
juce::String md5OfRegularFile (const juce::File& file, const std::function<bool()>& shouldStop)
{
    auto stream = RegularFileInputStream::open (file);

    if (stream == nullptr)
        return {};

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
    return actual.isNotEmpty() && actual == expectedHash;
}

bool verifyFileHash (const juce::String& path, const juce::String& expectedHash)
{
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return false;

    return verifyFileHash (juce::File (path), expectedHash);
}
} // namespace Zel::VoiceBank
