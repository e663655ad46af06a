#pragma once
#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <map>
#include <memory>

namespace Zel::lrva
{
/**
    Process-wide holder of documents written out as temporary files so that another
    application can open them, one file per integer key, each written once per process and
    deleted at shutdown (key 0 is the licence-credits page).

    The files lie in a folder of this process's own, made once with an unpredictable name and
    no access for other users, so nobody can plant or swap a file under a name we are about to
    write in the shared temporary folder.
*/
class TemporaryFileProvider : public juce::DeletedAtShutdown
{
public:
    /** Key of the licence-credits page. */
    static constexpr int licenceCreditsPageKey = 0;

    /** A provider whose private folder goes inside the system's temporary folder. */
    TemporaryFileProvider();

    /** A provider whose private folder goes inside the given folder. */
    explicit TemporaryFileProvider (const juce::File& parentFolder);

    ~TemporaryFileProvider() override;

    JUCE_DECLARE_SINGLETON (TemporaryFileProvider, false)

    /** The private folder, made on first use (0700, unpredictable name); an invalid file when it cannot be made. */
    juce::File getPrivateFolder();

    /** A new temporary file "temp_<hex>" + suffix in the private folder (not yet written). */
    std::unique_ptr<juce::TemporaryFile> createTemporaryFile (const juce::String& suffix);

    /**
        The file under key; the first call that succeeds writes the bytes into a new temporary
        file and keeps it under key, later calls only return it. A write that fails (no private
        folder, a stream that does not open, a short write) keeps nothing and gives an invalid
        file; the next call tries again.
    */
    juce::File getOrWriteFile (int key, const void* data, size_t size, const juce::String& suffix);

    /** The licence-credits page of the shared provider, written on first use (see getOrWriteFile).
        Opening it is the caller's: through the outside-actions service, never a shell. */
    static juce::File getLicenceCreditsPage();

    /** One temporary file per key; message thread only. */
    std::map<int, std::unique_ptr<juce::TemporaryFile>> temporaryFiles;

private:
    juce::File parent;
    juce::File privateFolder;
    bool privateFolderTried = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TemporaryFileProvider)
};
} // namespace Zel::lrva
