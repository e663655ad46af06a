#include "voicebank/PictureLoader.h"

#include "voicebank/PictureFiles.h"

namespace Zel::VoiceBank
{
PictureLoader::PictureLoader (const juce::String& nameOfThread)
    : juce::Thread (nameOfThread),
      token (std::make_shared<Token> (Token { this })),
      weakToken (token)
{
}

PictureLoader::~PictureLoader()
{
    token.reset();
    signalThreadShouldExit();
    notify();
    // No time limit: a decode is bounded by the decoder's limits, and a killed thread is worse.
    stopThread (-1);
}

void PictureLoader::request (const juce::File& file, Callback onLoaded)
{
    JUCE_ASSERT_MESSAGE_THREAD
    const auto id = ++lastId;

    juce::Image ready;
    if (file.getFullPathName().isEmpty() || (ready = PictureFiles::findCached (file)).isValid())
    {
        if (onLoaded != nullptr)
            onLoaded (ready);
        return;
    }

    outstanding.emplace (id, std::move (onLoaded));
    {
        const std::lock_guard<std::mutex> lock (pendingLock);
        pending.push_back ({ file, id });
    }

    if (! isThreadRunning())
        startThread();
    notify();
}

void PictureLoader::cancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    cancelledUpTo = lastId;
    outstanding.clear();
    const std::lock_guard<std::mutex> lock (pendingLock);
    pending.clear();
}

void PictureLoader::run()
{
    while (! threadShouldExit())
    {
        Job job { {}, 0 };
        {
            const std::lock_guard<std::mutex> lock (pendingLock);
            if (! pending.empty())
            {
                job = std::move (pending.front());
                pending.pop_front();
            }
        }

        if (job.id == 0)
        {
            wait (-1);
            continue;
        }

        auto image = PictureFiles::load (job.file);

        if (threadShouldExit())
            return;

        if (job.id <= cancelledUpTo.load())
            continue; // cancelled while it was read

        juce::MessageManager::callAsync ([weak = weakToken, id = job.id, image = std::move (image)]
                                         {
                                             if (const auto alive = weak.lock())
                                                 alive->loader->deliver (id, image);
                                         });
    }
}

void PictureLoader::deliver (std::uint64_t id, const juce::Image& image)
{
    const auto found = outstanding.find (id);
    if (found == outstanding.end())
        return;

    const auto callback = std::move (found->second);
    outstanding.erase (found);
    if (callback != nullptr)
        callback (image);
}
} // namespace Zel::VoiceBank
