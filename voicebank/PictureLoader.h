#pragma once
#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace Zel::VoiceBank
{
/**
    Reads voicebank pictures away from the message thread.

    A picture may be a file of several megabytes whose decoding would stall a window, so files go
    to one thread of the loader's own, read in the order they were asked for, and each image comes
    back through the message thread. A request cancelled, or outlived by the loader, is dropped
    without a call. Files are read by the bounded picture decoder (regular files of bounded size
    only), so a directory, a pipe, a huge or a damaged file gives a null image. The loader never
    holds a voicebank lock; callers copy the file out of the catalogue first.
*/
class PictureLoader
{
public:
    /** Called on the message thread with the image, null when the file gave none. */
    using Callback = std::function<void (const juce::Image&)>;
    /** Reads one file into an image on the loader's thread. */
    using Decoder = std::function<juce::Image (const juce::File&)>;

    /** The decoder is the bounded picture decoder unless given (tests hold a decode up with their own). */
    explicit PictureLoader (const juce::String& nameOfThread, Decoder decoder = {});

    /** Never waits: a decode in progress runs to its end on its own and its answer is dropped;
        requests still queued are dropped unanswered. */
    ~PictureLoader();

    /** Message thread. Asks for the picture of a file, after any earlier requests. An empty file,
        or a picture still held decoded, is answered before this returns; anything else is read on
        the loader's thread and answered later. */
    void request (const juce::File& file, Callback onLoaded);

    /** Message thread. Drops every outstanding request; none of their callbacks is called. */
    void cancel();

    /** True while a request waits for its answer. */
    bool isLoading() const noexcept { return ! outstanding.empty(); }

    /** How many requests it has taken, answered at once or not: shows a caller what it asked for. */
    int getRequestCount() const noexcept { return (int) lastId; }

    /** Loader threads whose loader has gone but whose last decode has not yet ended. */
    static int getThreadsStillDecoding();

private:
    class Worker;
    void deliver (std::uint64_t id, const juce::Image& image);

    struct Token
    {
        PictureLoader* loader;
    };

    // Posted answers hold this weakly: the loader is destroyed on the message thread, where they run.
    std::shared_ptr<Token> token;

    // Started at the first request; handed over at destruction to finish its decode on its own.
    std::unique_ptr<Worker> worker;

    // Message thread only.
    std::uint64_t lastId = 0; // every request takes the next, answered at once or not
    std::map<std::uint64_t, Callback> outstanding;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PictureLoader)
};
} // namespace Zel::VoiceBank
