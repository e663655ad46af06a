#include "settings/analytics/CollectionRequest.h"

#include <curl/curl.h>

namespace Zel::lrva::Analytics
{
namespace
{
// How long one wait inside a request may last before the cancel flag is looked at again; a
// cancel wakes the wait at once, so this only bounds a lost wake-up.
constexpr int pollSliceMs = 200;

size_t discardBody (char*, size_t size, size_t count, void*)
{
    return size * count;
}

void initialiseCurlOnce()
{
    static std::once_flag once;
    std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
}

/** Frees what one request made, in the order curl wants. */
struct RequestHandles
{
    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    bool added = false;

    ~RequestHandles()
    {
        if (added)
            curl_multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl_easy_cleanup (easy);
        if (headers != nullptr)
            curl_slist_free_all (headers);
    }
};
} // namespace

// curl's global set-up starts the TLS library, a few megabytes of code and tables: it waits for the
// first request, so a process whose analytics never send (no destination named) never pays it.
CollectionRequest::CollectionRequest() = default;

CollectionRequest::~CollectionRequest()
{
    const std::lock_guard<std::mutex> lock (multiLock);
    if (multi != nullptr)
        curl_multi_cleanup (static_cast<CURLM*> (multi));
    multi = nullptr;
}

void CollectionRequest::cancel() noexcept
{
    cancelled.store (true);

    const std::lock_guard<std::mutex> lock (multiLock);
    if (multi != nullptr)
        curl_multi_wakeup (static_cast<CURLM*> (multi));
}

CollectionRequest::Response CollectionRequest::post (const juce::String& address, bool plainHttp, const juce::MemoryBlock& body,
                                                     const juce::StringArray& headers, int timeoutMs)
{
    Response response;

    if (cancelled.load())
        return response;

    {
        const std::lock_guard<std::mutex> lock (multiLock);
        if (multi == nullptr)
        {
            initialiseCurlOnce();
            multi = curl_multi_init();
        }
    }

    if (multi == nullptr)
        return response;

    RequestHandles handles;
    handles.multi = static_cast<CURLM*> (multi);
    handles.easy = curl_easy_init();
    if (handles.easy == nullptr)
        return response;

    for (const auto& header : headers)
        handles.headers = curl_slist_append (handles.headers, header.toRawUTF8());

    // curl announces larger bodies with "Expect: 100-continue"; the request carries only our headers.
    handles.headers = curl_slist_append (handles.headers, "Expect:");

    auto* easy = handles.easy;
    const char* scheme = plainHttp ? "http" : "https";
    const auto timeout = (long) juce::jmax (1, timeoutMs);

    bool configured = curl_easy_setopt (easy, CURLOPT_URL, address.toRawUTF8()) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_PROTOCOLS_STR, scheme) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_TIMEOUT_MS, timeout) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_CONNECTTIMEOUT_MS, timeout) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_POST, 1L) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_POSTFIELDS, body.getData()) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.getSize()) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_HTTPHEADER, handles.headers) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_WRITEFUNCTION, discardBody) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK
                   && curl_easy_setopt (easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;

    // A plain request carries the secret in the clear: never through a proxy.
    if (plainHttp)
        configured = configured && curl_easy_setopt (easy, CURLOPT_NOPROXY, "*") == CURLE_OK;

    // A cancelled look-up of the host name leaves curl's resolver thread to finish on its own
    // rather than being waited for.
    curl_easy_setopt (easy, CURLOPT_QUICK_EXIT, 1L);

    if (! configured || curl_multi_add_handle (handles.multi, easy) != CURLM_OK)
        return response;

    handles.added = true;

    for (;;)
    {
        if (cancelled.load())
            return response;

        int running = 0;
        if (curl_multi_perform (handles.multi, &running) != CURLM_OK)
            return response;

        if (running == 0)
            break;

        if (curl_multi_poll (handles.multi, nullptr, 0, pollSliceMs, nullptr) != CURLM_OK)
            return response;
    }

    int remaining = 0;
    while (auto* message = curl_multi_info_read (handles.multi, &remaining))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            response.completed = message->data.result == CURLE_OK;

    if (response.completed)
        curl_easy_getinfo (easy, CURLINFO_RESPONSE_CODE, &response.statusCode);

    return response;
}
} // namespace Zel::lrva::Analytics
