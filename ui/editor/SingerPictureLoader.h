#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Zel::lrva
{

/**
    Reads the singer section's pictures away from the message thread.

    A voicebank picture may be a file of several megabytes whose decoding would stall the editor,
    so files go to a thread of the loader's own and the image comes back through the message
    thread. Only the latest request is answered: one superseded, cancelled or outlived by the
    loader is dropped without a call. Files are read by the bounded picture decoder (regular files
    of bounded size only), so a directory, a pipe, a huge or a damaged file gives a null image.
    The loader never holds a voicebank lock; callers copy the file out of the catalogue first.
*/
class SingerPictureLoader : private juce::Thread
{
public:
    /** Called on the message thread with the image, null when the file gave none. */
    using Callback = std::function<void (const juce::Image&)>;

    SingerPictureLoader();

    /** Waits for a decode in progress to end (bounded by the decoder's size limits). */
    ~SingerPictureLoader() override;

    /** Message thread. Asks for the picture of a file, replacing any earlier request. An empty
        file, or a picture still held decoded, is answered before this returns; anything else
        is read on the loader's thread and answered later. */
    void request (const juce::File& file, Callback onLoaded);

    /** Message thread. Drops the outstanding request; its callback is never called. */
    void cancel();

    /** True while a request waits for its answer. */
    bool isLoading() const noexcept { return outstanding != nullptr; }

private:
    void run() override;
    void deliver (std::uint64_t generation, const juce::Image& image);

    struct Token
    {
        SingerPictureLoader* loader;
    };

    // Posted answers hold this weakly: the loader is destroyed on the message thread, where they run.
    std::shared_ptr<Token> token;
    const std::weak_ptr<Token> weakToken; // made before the thread starts; the thread copies only this

    std::mutex pendingLock;
    juce::File pendingFile;
    std::uint64_t pendingGeneration = 0;
    bool hasPending = false;
    std::atomic<std::uint64_t> generation { 0 };

    std::unique_ptr<Callback> outstanding; // message thread only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SingerPictureLoader)
};

} // namespace Zel::lrva
