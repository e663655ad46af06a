/*
 * Checks that a provider writes the caller's bytes to disk once per key, hands back the same
 * juce::File on later calls, and removes its files and folder when it is destroyed. Three tests
 * give a provider a ScratchFolder to work in, so that failures can be staged there; the last goes
 * through the shared instance, which uses the system's temporary folder. A failed write shows as
 * an empty juce::File with no entry in temporaryFiles, which leaves the key free for another try.
 */
#include <gtest/gtest.h>

#include "settings/TemporaryFileProvider.h"
#include "tests/app/SettingsTestSupport.h"

#include <sys/stat.h>

using namespace Zel::lrva;
using namespace Zel::lrva::testing;

namespace
{
const char page[] = "<html><body>credits</body></html>";

int permissionsOf (const juce::File& file)
{
    struct stat info {};
    // lstat does not follow a symbolic link, so a link standing in for the folder would show its
    // own mode. A failed call gives -1, which no masked mode can equal.
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
}
} // namespace

TEST (TemporaryFileProvider, WritesEachKeyOnceIntoAPrivateFolder)
{
    ScratchFolder scratch;
    juce::File written, folder;
    {
        // The inner scope ends the provider's life before the last two checks, while the File
        // values, being only paths, stay usable outside it.
        TemporaryFileProvider provider (scratch.get());
        // The size leaves out the literal's terminating zero, so the file holds the text alone.
        written = provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html");

        ASSERT_TRUE (written.existsAsFile());
        EXPECT_EQ (written.loadFileAsString(), juce::String (page));
        EXPECT_TRUE (written.getFileName().matchesWildcard ("temp_*.html", false)) << written.getFileName();
        // Skips the five characters of "temp_" to look at the rest of the name.
        EXPECT_TRUE (written.getFileNameWithoutExtension().substring (5).containsOnly ("0123456789abcdef"));

        // Not in the shared temporary folder itself, but in a folder only this user can enter.
        folder = written.getParentDirectory();
        EXPECT_EQ (folder.getParentDirectory(), scratch.get());
        EXPECT_TRUE (folder.getFileName().startsWith ("lirava-"));
        EXPECT_EQ (permissionsOf (folder), 0700);
        EXPECT_EQ (provider.getPrivateFolder(), folder) << "one private folder per provider";

        // Later uses return the same file and never write it again.
        ASSERT_TRUE (written.replaceWithText ("edited"));
        // The edited text is the marker: a second write under key 0 would put the page back.
        EXPECT_EQ (provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html"), written);
        EXPECT_EQ (written.loadFileAsString(), "edited");

        const auto other = provider.getOrWriteFile (7, "x", 1, ".txt");
        EXPECT_NE (other, written);
        EXPECT_EQ (other.getParentDirectory(), folder);
        EXPECT_EQ (provider.temporaryFiles.size(), 2u);
    }

    EXPECT_FALSE (written.exists()) << "files die with the provider";
    EXPECT_FALSE (folder.exists());
}

TEST (TemporaryFileProvider, UnwritableTemporaryFolderLeavesTheFileMissing)
{
    ScratchFolder scratch;
    // A plain file stands where the folder should be, so no subfolder can be made in it, whatever
    // rights the user running the tests has.
    const auto notAFolder = scratch.get().getChildFile ("plain");
    ASSERT_TRUE (notAFolder.replaceWithText ("x"));

    TemporaryFileProvider provider (notAFolder);
    const auto file = provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html");
    EXPECT_FALSE (file.exists());
    EXPECT_EQ (provider.getPrivateFolder(), juce::File());

    // Nothing is kept as if it had been written: no entry, and a later use tries again.
    EXPECT_EQ (file, juce::File());
    EXPECT_TRUE (provider.temporaryFiles.empty());
    EXPECT_EQ (provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html"), juce::File());
    EXPECT_TRUE (provider.temporaryFiles.empty());
    // The one entry is "plain" itself: neither try left anything beside it.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

TEST (TemporaryFileProvider, AFailedWriteIsTriedAgainNotKept)
{
    ScratchFolder scratch;
    TemporaryFileProvider provider (scratch.get());
    const auto folder = provider.getPrivateFolder();
    ASSERT_TRUE (folder.isDirectory());

    // The private folder gone (a cleaner of the temporary folder): the stream cannot open.
    ASSERT_TRUE (folder.deleteRecursively());
    // The provider does not make the lost folder again by itself; the call just fails and records
    // nothing.
    EXPECT_EQ (provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html"), juce::File());
    EXPECT_TRUE (provider.temporaryFiles.empty());

    // Once it can be written, the next use writes it, and from then on keeps it.
    ASSERT_TRUE (folder.createDirectory());
    const auto written = provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html");
    ASSERT_TRUE (written.existsAsFile());
    EXPECT_EQ (written.loadFileAsString(), juce::String (page));
    EXPECT_EQ (provider.getOrWriteFile (0, page, sizeof (page) - 1, ".html"), written);
}

TEST (TemporaryFileProvider, OneSharedProviderUntilShutdown)
{
    auto* first = TemporaryFileProvider::getInstance();
    EXPECT_EQ (TemporaryFileProvider::getInstance(), first);

    const auto file = first->getOrWriteFile (TemporaryFileProvider::licenceCreditsPageKey, page, sizeof (page) - 1, ".html");
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getParentDirectory().getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::tempDirectory));

    // Destroys the shared provider, so `first` dangles from here on and must not be used.
    TemporaryFileProvider::deleteInstance();
    EXPECT_FALSE (file.exists());
    EXPECT_FALSE (file.getParentDirectory().exists());

    // A later use makes a new provider.
    auto* again = TemporaryFileProvider::getInstance();
    // Not compared with `first`, since a new object may get the old address; the empty map is what
    // shows a fresh provider.
    ASSERT_NE (again, nullptr);
    EXPECT_TRUE (again->temporaryFiles.empty());
    TemporaryFileProvider::deleteInstance();
}
