/*
 * Writes in-memory documents to files in a private folder and remembers them by key.
 * getOrWriteFile asks createTemporaryFile for a name, which in turn makes the folder on first
 * need; the map then owns the file until the provider is destroyed.
 */
#include "settings/TemporaryFileProvider.h"

#include "BinaryData.h"

#include <cstdlib>
#include <vector>

namespace Zel::lrva
{
JUCE_IMPLEMENT_SINGLETON (TemporaryFileProvider)

TemporaryFileProvider::TemporaryFileProvider()
    : TemporaryFileProvider (juce::File::getSpecialLocation (juce::File::tempDirectory))
{
}

TemporaryFileProvider::TemporaryFileProvider (const juce::File& parentFolder)
    : parent (parentFolder)
{
}

TemporaryFileProvider::~TemporaryFileProvider()
{
    // Dropping the entries deletes their files while the folder still exists; the folder follows,
    // and it is skipped if it was never made.
    temporaryFiles.clear();

    if (privateFolder != juce::File())
        privateFolder.deleteRecursively (false);

    clearSingletonInstance();
}

juce::File TemporaryFileProvider::getPrivateFolder()
{
    if (! privateFolderTried)
    {
        // Set before the attempt, so a failed mkdtemp is not repeated and later calls return the
        // invalid file.
        privateFolderTried = true;

        // mkdtemp makes the folder atomically with mode 0700 and a name nobody can guess.
        const auto pattern = parent.getChildFile ("lirava-XXXXXX").getFullPathName();
        // mkdtemp overwrites the six X characters in place, so it needs a writable copy; the extra
        // byte is the terminating null.
        std::vector<char> path (pattern.toRawUTF8(), pattern.toRawUTF8() + pattern.getNumBytesAsUTF8() + 1);

        if (::mkdtemp (path.data()) != nullptr)
            privateFolder = juce::File (juce::String::fromUTF8 (path.data()));
    }

    return privateFolder;
}

std::unique_ptr<juce::TemporaryFile> TemporaryFileProvider::createTemporaryFile (const juce::String& suffix)
{
    auto folder = getPrivateFolder();

    // Without a private folder, point at a name that cannot be created, so nothing is written
    // into the shared temporary folder.
    if (folder == juce::File())
        folder = parent.getChildFile ("lirava-unavailable").getChildFile ("missing");

    const auto name = "temp_" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
    const auto file = folder.getNonexistentChildFile (name, suffix, false);
    // Target and temporary are the same file, as nothing is moved into place later; this object
    // just deletes it when destroyed.
    return std::make_unique<juce::TemporaryFile> (file, file);
}

juce::File TemporaryFileProvider::getOrWriteFile (int key, const void* data, size_t size, const juce::String& suffix)
{
    // A known key returns at once, ignoring data, size and suffix.
    if (const auto found = temporaryFiles.find (key); found != temporaryFiles.end())
        return found->second->getFile();

    auto temporary = createTemporaryFile (suffix);
    bool written = false;

    {
        // The inner scope closes the stream before the size on disk is compared.
        juce::FileOutputStream out (temporary->getFile(), 32768);

        if (out.openedOk())
        {
            written = out.write (data, size);
            out.flush();
            written = written && out.getStatus().wasOk();
        }
    }

    // A half-written page is not kept as if it were the page: the temporary file deletes itself.
    if (! written || temporary->getFile().getSize() != (juce::int64) size)
        return {};

    return temporaryFiles.emplace (key, std::move (temporary)).first->second->getFile();
}

juce::File TemporaryFileProvider::getLicenceCreditsPage()
{
    return getInstance()->getOrWriteFile (licenceCreditsPageKey,
                                          BinaryData::ThirdParty_html,
                                          (size_t) BinaryData::ThirdParty_htmlSize,
                                          ".html");
}
} // namespace Zel::lrva
