#include "voicebank/PictureLoader.h"

#include "voicebank/PictureFiles.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace Zel::VoiceBank
{
namespace
{
struct Job
{
    juce::File file;
    std::uint64_t id;
};
} // namespace

class PictureLoader::Worker : public juce::Thread
{
public:
    Worker (const juce::String& name, std::weak_ptr<Token> loaderToken, Decoder decoderToUse)
        : juce::Thread (name), weakToken (std::move (loaderToken)), decoder (std::move (decoderToUse))
    {
    }

    ~Worker() override { stopThread (-1); }

    void add (Job job)
    {
        {
            const std::lock_guard<std::mutex> lock (pendingLock);
            pending.push_back (std::move (job));
        }
        if (! isThreadRunning())
            startThread();
        notify();
    }

    void cancelUpTo (std::uint64_t id)
    {
        cancelledUpTo = id;
        const std::lock_guard<std::mutex> lock (pendingLock);
        pending.clear();
    }

    /** Asks the thread to end after the decode it is in, without waiting for it. */
    void abandon()
    {
        cancelUpTo (std::numeric_limits<std::uint64_t>::max());
        // Waits at most for an answer being posted, never for a decode: once this returns the thread
        // touches nothing of JUCE's again, which may be gone before the thread's decode ends.
        const std::lock_guard<std::mutex> lock (postLock);
        signalThreadShouldExit();
        notify();
    }

private:
    void run() override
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

            // The cache is JUCE's, and joined only on the message thread.
            const auto key = PictureFiles::cacheKey (job.file);
            auto image = decoder != nullptr ? decoder (job.file) : PictureFiles::readUncached (job.file);

            const std::lock_guard<std::mutex> lock (postLock);
            if (threadShouldExit())
                return;

            if (job.id <= cancelledUpTo.load())
                continue; // cancelled while it was read

            juce::MessageManager::callAsync ([weak = weakToken, id = job.id, key, cache = decoder == nullptr, image = std::move (image)]
                                             {
                                                 if (cache && image.isValid())
                                                     juce::ImageCache::addImageToCache (image, key);
                                                 if (const auto alive = weak.lock())
                                                     alive->loader->deliver (id, image);
                                             });
        }
    }

    const std::weak_ptr<Token> weakToken; // made before the thread starts; the thread copies only this
    const Decoder decoder;

    std::mutex pendingLock;
    std::deque<Job> pending;
    std::mutex postLock; // an answer is posted, or the thread is abandoned, never both at once
    std::atomic<std::uint64_t> cancelledUpTo { 0 }; // ids up to this are not answered
};

namespace
{
/** Loader threads left to end their last decode. Each new arrival reaps those that have ended;
    the rest are waited for only when the module itself goes (process exit or unload), so no
    thread runs on in code that is no longer there. */
class AbandonedWorkers
{
public:
    static AbandonedWorkers& get()
    {
        static AbandonedWorkers workers;
        return workers;
    }

    ~AbandonedWorkers()
    {
        const std::lock_guard<std::mutex> guard (lock);
        workers.clear(); // each waits for its own decode to end
    }

    template <typename WorkerType>
    void add (std::unique_ptr<WorkerType> worker)
    {
        const std::lock_guard<std::mutex> guard (lock);
        reapLocked();
        if (worker != nullptr && worker->isThreadRunning())
            workers.push_back (std::move (worker));
    }

    int countRunning()
    {
        const std::lock_guard<std::mutex> guard (lock);
        reapLocked();
        return (int) workers.size();
    }

private:
    void reapLocked()
    {
        workers.erase (std::remove_if (workers.begin(), workers.end(), [] (const auto& w) { return ! w->isThreadRunning(); }),
                       workers.end());
    }

    std::mutex lock;
    std::vector<std::unique_ptr<juce::Thread>> workers;
};
} // namespace

PictureLoader::PictureLoader (const juce::String& nameOfThread, Decoder decoder)
    : token (std::make_shared<Token> (Token { this })),
      worker (std::make_unique<Worker> (nameOfThread, token, std::move (decoder)))
{
}

PictureLoader::~PictureLoader()
{
    token.reset();
    worker->abandon();
    AbandonedWorkers::get().add (std::move (worker));
}

int PictureLoader::getThreadsStillDecoding()
{
    return AbandonedWorkers::get().countRunning();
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
    worker->add ({ file, id });
}

void PictureLoader::cancel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    outstanding.clear();
    worker->cancelUpTo (lastId);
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
