/*
 * Hands picture files to one background thread through a single slot and brings each image back to
 * the message thread. request() gives every request a number from generation; the thread empties
 * the slot, decodes, and posts the image with its number, and deliver() calls the callback only if
 * that number is still current. pendingLock guards the slot alone, while the callback itself never
 * leaves the message thread.
 */
#include "ui/editor/SingerPictureLoader.h"

#include "voicebank/PictureFiles.h"

namespace Zel::lrva
{

SingerPictureLoader::SingerPictureLoader()
    : juce::Thread ("Loading Singer Picture"),
      token (std::make_shared<Token> (Token { this })),
      weakToken (token)
{
}

SingerPictureLoader::~SingerPictureLoader()
{
    // Expires the weak pointers first, so an answer already posted finds no loader and does
    // nothing.
    token.reset();
    signalThreadShouldExit();
    notify();
    // No time limit: a decode is bounded by the decoder's limits, and a killed thread is worse.
    stopThread (-1);
}

void SingerPictureLoader::request (const juce::File& file, Callback onLoaded)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto thisRequest = ++generation;
    outstanding.reset();

    juce::Image ready;
    const bool answerNow = file.getFullPathName().isEmpty()
                           || (ready = VoiceBank::PictureFiles::findCached (file)).isValid();
    if (answerNow)
    {
        {
            // Empties the slot, so the thread does not start on a file this answer has replaced.
            const std::lock_guard<std::mutex> lock (pendingLock);
            hasPending = false;
        }
        // Called with the lock released, so the callback may itself call request() or cancel().
        if (onLoaded != nullptr)
            onLoaded (ready);
        return;
    }

    outstanding = std::make_unique<Callback> (std::move (onLoaded));
    {
        const std::lock_guard<std::mutex> lock (pendingLock);
        pendingFile = file;
        pendingGeneration = thisRequest;
        hasPending = true;
    }

    if (! isThreadRunning())
        startThread();
    notify();
}

void SingerPictureLoader::cancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++generation;
    outstanding.reset();
    const std::lock_guard<std::mutex> lock (pendingLock);
    hasPending = false;
}

void SingerPictureLoader::run()
{
    while (! threadShouldExit())
    {
        juce::File file;
        std::uint64_t requested = 0;
        {
            const std::lock_guard<std::mutex> lock (pendingLock);
            if (hasPending)
            {
                file = pendingFile;
                requested = pendingGeneration;
                hasPending = false;
            }
        }

        // request() increments generation before using it, so real numbers start at 1 and 0 means
        // the slot was empty.
        if (requested == 0)
        {
            // A notify() sent between the slot check and this wait stays signalled, so a new
            // request is not slept through.
            wait (-1);
            continue;
        }

        auto image = VoiceBank::PictureFiles::load (file);

        if (threadShouldExit())
            return;

        if (requested != generation.load())
            continue; // superseded while it was read

        juce::MessageManager::callAsync ([weak = weakToken, requested, image = std::move (image)]
                                         {
                                             if (const auto alive = weak.lock())
                                                 alive->loader->deliver (requested, image);
                                         });
    }
}

void SingerPictureLoader::deliver (std::uint64_t requested, const juce::Image& image)
{
    // Checked again here, since request() or cancel() may have run while this answer sat in the
    // message queue.
    if (requested != generation.load() || outstanding == nullptr)
        return;

    // Moved out before the call, so a callback that makes a new request does not destroy the
    // function still running.
    const auto callback = std::move (outstanding);
    if (*callback != nullptr)
        (*callback) (image);
}

} // namespace Zel::lrva
