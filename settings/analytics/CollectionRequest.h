#pragma once
#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace Zel::lrva::Analytics
{
/**
    POST requests of one analytics destination, made with libcurl's multi interface.

    Every request has a hard time-out for the whole exchange, follows no redirect and speaks only
    the scheme its endpoint allows (HTTPS, or plain HTTP to a loopback literal, never through a
    proxy). cancel() may be called from any thread: it wakes the request's wait at once, the
    request returns not delivered, and every later request returns at once as well. Nothing is
    logged; the address, which carries the API secret, is never written anywhere.
*/
class CollectionRequest
{
public:
    struct Response
    {
        bool completed = false; ///< the exchange finished (any status)
        long statusCode = 0;

        bool delivered() const noexcept { return completed && statusCode >= 200 && statusCode < 300; }

        /** A client error that sending the same request again cannot mend (any 4xx but
            408 Request Timeout and 429 Too Many Requests). */
        bool refusedForGood() const noexcept
        {
            return completed && statusCode >= 400 && statusCode < 500 && statusCode != 408 && statusCode != 429;
        }
    };

    CollectionRequest();
    ~CollectionRequest();

    /** The calling thread waits for the exchange, at most timeoutMs; body is sent as given. */
    Response post (const juce::String& address, bool plainHttp, const juce::MemoryBlock& body,
                   const juce::StringArray& headers, int timeoutMs);

    /** Any thread; permanent. */
    void cancel() noexcept;
    bool isCancelled() const noexcept { return cancelled.load(); }

private:
    std::mutex multiLock; ///< guards the handle's life against a concurrent cancel's wake-up
    void* multi = nullptr;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (CollectionRequest)
};
} // namespace Zel::lrva::Analytics
