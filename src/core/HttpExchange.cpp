#include "core/HttpExchange.h"

#include "core/SafeJson.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <type_traits>

#if (JUCE_LINUX || JUCE_BSD) && JUCE_USE_CURL
#define VEXLO_HTTP_THROUGH_CURL 1
#include <curl/curl.h>
#include <dlfcn.h>
#else
#define VEXLO_HTTP_THROUGH_CURL 0
#endif

namespace vexlo::http::detail
{
namespace
{
bool isBlank (juce::juce_wchar c) { return c == ' ' || c == '\t'; }

// Whether the body of a reply with this status is read at all.
bool readsBody (const Request& request, int status)
{
    return request.reading == Request::Reading::wholeBodyOf2xx ? (status >= 200 && status <= 299) : status == 200;
}
} // namespace

std::optional<juce::String> headerValue (const juce::StringArray& lines, const juce::String& name)
{
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto& line = lines[i];
        const auto colon = line.indexOfChar (':');

        // A field name has no blanks (RFC 9112 5.1): "Location :" names no Location, as curl reads it.
        if (colon <= 0 || !line.substring (0, colon).equalsIgnoreCase (name))
            continue;

        auto value = line.substring (colon + 1);

        // Obsolete line folding: what follows on lines that start with a blank belongs to this value.
        while (i + 1 < lines.size() && isBlank (lines[i + 1][0]))
            value << " " << lines[++i].trim();

        return value.trim();
    }
    return std::nullopt;
}

//==============================================================================
// JUCE's streams. On macOS and Windows they hand over every header of the reply; JUCE 7.0.5's curl
// layer loses the first one (it keeps no status line, and the header parser skips a line as if it
// were one), which is why Linux talks to libcurl itself below.
namespace
{
class JuceExchange final : public Exchange
{
public:
    explicit JuceExchange (juce::WebInputStream& s)
        : stream (s)
    {
    }

    void cancel() override { stream.cancel(); }

private:
    juce::WebInputStream& stream;
};

class BodySent final : public juce::WebInputStream::Listener
{
public:
    explicit BodySent (HopEvents& e)
        : events (e)
    {
    }

    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int totalBytes) override
    {
        if (!sent && totalBytes > 0 && bytesSent >= totalBytes)
        {
            sent = true;
            events.bodySent();
        }
        return events.isRunning();
    }

private:
    HopEvents& events;
    bool sent = false;
};

// Reads the reply in pieces and reports each. juce's stream blocks until a whole read is filled.
class CountingStream final : public juce::InputStream
{
public:
    CountingStream (juce::InputStream& s, HopEvents& e)
        : source (s)
        , events (e)
    {
    }

    juce::int64 getTotalLength() override { return source.getTotalLength(); }
    bool isExhausted() override { return source.isExhausted(); }
    juce::int64 getPosition() override { return source.getPosition(); }
    bool setPosition (juce::int64) override { return false; }

    int read (void* destination, int maxBytes) override
    {
        const auto got = source.read (destination, juce::jmin (maxBytes, bodyPieceSize));
        if (got > 0)
            events.replyDataReceived();
        return got;
    }

private:
    juce::InputStream& source;
    HopEvents& events;
};

// Ends the exchange's registration however the hop returns.
struct Begun
{
    HopEvents& events;
    bool running;
    ~Begun()
    {
        if (running)
            events.end();
    }
};
} // namespace

HopReply exchangeThroughJuce (const Request& request, HopEvents& events)
{
    auto url = juce::URL (request.address);
    if (request.body.has_value())
        url = url.withPOSTData (*request.body);

    juce::WebInputStream stream (url, false);
    stream.withExtraHeaders (request.headers);
    stream.withCustomRequestCommand (request.method);
    stream.withNumRedirectsToFollow (0);
    if (request.libraryTimeoutMs > 0)
        stream.withConnectionTimeout (request.libraryTimeoutMs);

    JuceExchange cancellable (stream);
    const Begun begun { events, events.begin (cancellable) };
    if (!begun.running)
        return {};

    BodySent listener (events);
    if (!stream.connect (&listener) || stream.isError() || !events.isRunning())
        return {};

    HopReply reply;
    reply.gotStream = true;
    reply.status = stream.getStatusCode();

    if (reply.status >= 300 && reply.status <= 399)
        reply.location = stream.getResponseHeaders().getValue ("Location", {}).trim();

    if (readsBody (request, reply.status))
    {
        const bool wholeBody = request.reading == Request::Reading::wholeBodyOf2xx;
        events.replyDataReceived(); // the reply has started
        CountingStream counted (stream, events);
        // A reply past the size bound reads as empty text, which is not JSON.
        const auto text = readBoundedText (counted);
        if (!events.isRunning() || (wholeBody && stream.isError()))
            return {};
        reply.body = text.value_or (juce::String());
    }
    return reply;
}

#if VEXLO_HTTP_THROUGH_CURL
//==============================================================================
// libcurl, loaded on first use and kept for the rest of the process (RTLD_NODELETE): its resolver
// threads, which a cancelled exchange leaves to finish their lookup alone, and its global state must
// outlive our unloading. It follows no redirect here; the request code does.
namespace
{
struct Curl
{
    CURLcode (*global_init) (long);
    CURL* (*easy_init)();
    CURLcode (*easy_setopt) (CURL*, CURLoption, ...);
    CURLcode (*easy_getinfo) (CURL*, CURLINFO, ...);
    void (*easy_cleanup) (CURL*);
    CURLM* (*multi_init)();
    CURLMcode (*multi_add_handle) (CURLM*, CURL*);
    CURLMcode (*multi_remove_handle) (CURLM*, CURL*);
    CURLMcode (*multi_perform) (CURLM*, int*);
    CURLMcode (*multi_wait) (CURLM*, curl_waitfd*, unsigned int, int, int*);
    CURLMsg* (*multi_info_read) (CURLM*, int*);
    CURLMcode (*multi_cleanup) (CURLM*);
    curl_slist* (*slist_append) (curl_slist*, const char*);
    void (*slist_free_all) (curl_slist*);
    curl_version_info_data* (*version_info) (CURLversion);
    // Optional: a libcurl without it still works, with its resolver threads joined as before.
    CURLMcode (*multi_setopt) (CURLM*, CURLMoption, ...);

    // Nothing when libcurl, or one of the functions above but multi_setopt, is missing. Any thread.
    static const Curl* get()
    {
        static const std::optional<Curl> loaded = []() -> std::optional<Curl>
        {
            void* library = nullptr;
            // The names JUCE tries, in its order.
            for (const auto* name : { "libcurl.so", "libcurl.so.4", "libcurl.so.3" })
                if ((library = ::dlopen (name, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) != nullptr)
                    break;
            if (library == nullptr)
                return std::nullopt;

            Curl api {};
            bool complete = true;
            const auto bind = [&] (auto& function, const char* name)
            {
                function = reinterpret_cast<std::remove_reference_t<decltype (function)>> (::dlsym (library, name));
                complete = complete && function != nullptr;
            };
            bind (api.global_init, "curl_global_init");
            bind (api.easy_init, "curl_easy_init");
            bind (api.easy_setopt, "curl_easy_setopt");
            bind (api.easy_getinfo, "curl_easy_getinfo");
            bind (api.easy_cleanup, "curl_easy_cleanup");
            bind (api.multi_init, "curl_multi_init");
            bind (api.multi_add_handle, "curl_multi_add_handle");
            bind (api.multi_remove_handle, "curl_multi_remove_handle");
            bind (api.multi_perform, "curl_multi_perform");
            bind (api.multi_wait, "curl_multi_wait");
            bind (api.multi_info_read, "curl_multi_info_read");
            bind (api.multi_cleanup, "curl_multi_cleanup");
            bind (api.slist_append, "curl_slist_append");
            bind (api.slist_free_all, "curl_slist_free_all");
            bind (api.version_info, "curl_version_info");
            api.multi_setopt = reinterpret_cast<decltype (api.multi_setopt)> (::dlsym (library, "curl_multi_setopt"));

            // Once, before any handle: curl_global_init is not safe to race with other libcurl calls.
            if (!complete || api.global_init (CURL_GLOBAL_DEFAULT) != CURLE_OK)
                return std::nullopt;
            return api;
        }();
        return loaded.has_value() ? &*loaded : nullptr;
    }
};

// How often the transfer loop looks at its cancel flag while libcurl has nothing to do.
constexpr int cancelCheckMs = 20;

// Leaving a resolver thread behind instead of joining it: the easy handle's option in libcurl 7.87
// to 8.19, the multi handle's from 8.20 on, where the threads belong to the multi handle and the easy
// handle's option is no longer read for a multi handle of ours. An older header lacks the names, an
// older library refuses the numbers.
#if LIBCURL_VERSION_NUM >= 0x075700
constexpr auto quickExitOption = CURLOPT_QUICK_EXIT;
#else
constexpr auto quickExitOption = static_cast<CURLoption> (CURLOPTTYPE_LONG + 322);
#endif
#if LIBCURL_VERSION_NUM >= 0x081400
constexpr auto multiQuickExitOption = CURLMOPT_QUICK_EXIT;
#else
constexpr auto multiQuickExitOption = static_cast<CURLMoption> (CURLOPTTYPE_LONG + 21);
#endif

class CurlExchange final : public Exchange
{
public:
    CurlExchange (const Curl& c, const Request& r, HopEvents& e)
        : curl (c)
        , request (r)
        , events (e)
    {
        if (request.body.has_value())
            body = request.body->toStdString();
    }

    ~CurlExchange() override
    {
        if (multi != nullptr && easy != nullptr)
            curl.multi_remove_handle (multi, easy);
        if (easy != nullptr)
            curl.easy_cleanup (easy);
        if (multi != nullptr)
            curl.multi_cleanup (multi);
        if (headerList != nullptr)
            curl.slist_free_all (headerList);
    }

    void cancel() override { cancelled = true; }

    HopReply run()
    {
        multi = curl.multi_init();
        easy = curl.easy_init();
        if (multi == nullptr || easy == nullptr || !setMultiOptions() || !setOptions() ||
            curl.multi_add_handle (multi, easy) != CURLM_OK)
            return {};

        const Begun begun { events, events.begin (*this) };
        if (!begun.running)
            return {};

        const auto result = transfer();

        // Cancelled, or a bound ran out: whatever came is no reply.
        if (cancelled || !events.isRunning() || !headersComplete)
            return {};

        // Ended on purpose: the reply's headers were all that was needed, or the body outgrew its bound.
        const auto whole = result == CURLE_OK || stoppedAfterHeaders || tooLarge;
        // As the stream did: a cut reply before any of its body is no reply; a cut body read as far as
        // it came is text (not JSON), unless the whole body is wanted.
        if (!whole && (received == 0 || request.reading == Request::Reading::wholeBodyOf2xx))
            return {};

        HopReply reply;
        reply.gotStream = true;
        reply.status = status;
        if (status >= 300 && status <= 399)
            reply.location = headerValue (headers, "Location").value_or (juce::String());

        if (readsBody (request, status) && !tooLarge)
        {
            juce::MemoryInputStream bytes (bodyBytes.data(), bodyBytes.size(), false);
            reply.body = readBoundedText (bytes).value_or (juce::String());
        }
        return reply;
    }

private:
    template <typename Value>
    bool set (CURLoption option, Value value)
    {
        return curl.easy_setopt (easy, option, value) == CURLE_OK;
    }

    // With it (libcurl 8.20 and later), cleaning up the multi handle detaches a resolver thread that is
    // still looking a name up instead of joining it; older ones do not know the option.
    bool setMultiOptions()
    {
        if (curl.multi_setopt == nullptr)
            return true;
        const auto quick = curl.multi_setopt (multi, multiQuickExitOption, 1L);
        return quick == CURLM_OK || quick == CURLM_UNKNOWN_OPTION;
    }

    // What JUCE's curl layer set, less redirects (which it left to libcurl): the same request
    // headers, body, method, user agent and time-outs reach the service.
    bool setOptions()
    {
        // A fragment is never sent.
        address = request.address.upToFirstOccurrenceOf ("#", false, false).toStdString();
        userAgent = std::string ("curl/") + curl.version_info (CURLVERSION_NOW)->version;

        if (!set (CURLOPT_URL, address.c_str()) || !set (CURLOPT_NOSIGNAL, 1L) || !set (CURLOPT_FOLLOWLOCATION, 0L) ||
            !set (CURLOPT_USERAGENT, userAgent.c_str()) || !set (CURLOPT_HEADERDATA, this) ||
            !set (CURLOPT_HEADERFUNCTION, &CurlExchange::onHeader) || !set (CURLOPT_WRITEDATA, this) ||
            !set (CURLOPT_WRITEFUNCTION, &CurlExchange::onBody))
            return false;

        // A proxy's answer to CONNECT is not the reply (libcurl 7.54 and later; onHeader passes over
        // it where an older one hands it over).
        set (CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

        // With it (libcurl 7.87 to 8.19), removing the handle mid-lookup detaches libcurl's resolver
        // thread instead of joining it, so a cancel ends the exchange however long getaddrinfo takes.
        // An older libcurl still joins; a newer one reads the multi handle's option instead.
        if (const auto quick = curl.easy_setopt (easy, quickExitOption, 1L);
            quick != CURLE_OK && quick != CURLE_UNKNOWN_OPTION)
            return false;

        auto headerBlock = request.headers;
        if (request.body.has_value())
        {
            if (!set (CURLOPT_POST, 1L) || !set (CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) body.size()) ||
                !set (CURLOPT_READDATA, this) || !set (CURLOPT_READFUNCTION, &CurlExchange::onSend))
                return false;

            // As JUCE added them to a body's headers.
            if (!headerBlock.endsWithChar ('\n') && headerBlock.isNotEmpty())
                headerBlock << "\r\n";
            if (!headerBlock.containsIgnoreCase ("Content-Type"))
                headerBlock << "Content-Type: application/x-www-form-urlencoded\r\n";
            headerBlock << "Content-length: " << (int) body.size() << "\r\n";
        }

        const auto usual = request.body.has_value() ? "POST" : "GET";
        if (request.method != usual && !set (CURLOPT_CUSTOMREQUEST, request.method.toRawUTF8()))
            return false;

        for (const auto& line : juce::StringArray::fromLines (headerBlock))
        {
            if (line.isEmpty())
                continue;
            auto* longer = curl.slist_append (headerList, line.toRawUTF8());
            if (longer == nullptr)
                return false;
            headerList = longer;
        }
        if (headerList != nullptr && !set (CURLOPT_HTTPHEADER, static_cast<void*> (headerList)))
            return false;

        if (request.libraryTimeoutMs > 0)
        {
            const auto seconds = ((long) request.libraryTimeoutMs + 999) / 1000;
            if (!set (CURLOPT_CONNECTTIMEOUT, seconds) || !set (CURLOPT_LOW_SPEED_LIMIT, 100L) ||
                !set (CURLOPT_LOW_SPEED_TIME, seconds))
                return false;
        }
        return true;
    }

    // Drives the transfer until it ends or is cancelled; libcurl's result.
    CURLcode transfer()
    {
        for (;;)
        {
            if (cancelled || !events.isRunning())
                return CURLE_ABORTED_BY_CALLBACK;

            int running = 0;
            if (curl.multi_perform (multi, &running) != CURLM_OK)
                return CURLE_FAILED_INIT;

            if (running == 0)
            {
                int left = 0;
                while (auto* message = curl.multi_info_read (multi, &left))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
                        return message->data.result;
                return CURLE_FAILED_INIT;
            }

            if (curl.multi_wait (multi, nullptr, 0, cancelCheckMs, nullptr) != CURLM_OK)
                return CURLE_FAILED_INIT;
        }
    }

    static size_t onSend (char* destination, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<CurlExchange*> (user);
        const auto room = size * count;
        const auto n = std::min (room, self.body.size() - self.bodyPosition);
        std::memcpy (destination, self.body.data() + self.bodyPosition, n);
        self.bodyPosition += n;
        if (self.bodyPosition == self.body.size() && !self.bodyReported)
        {
            self.bodyReported = true;
            self.events.bodySent();
        }
        return n;
    }

    // libcurl hands over one whole header line per call: each reply's status line, its headers, the
    // blank line that ends them (an informational 1xx reply comes before the real one), and trailers.
    static size_t onHeader (char* text, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<CurlExchange*> (user);
        const auto length = size * count;
        if (self.headersComplete)
            return length; // trailers

        const auto line = juce::String::fromUTF8 (text, (int) length).trimCharactersAtEnd ("\r\n");

        if (line.startsWith ("HTTP/") && !self.inHeaders)
        {
            self.inHeaders = true;
            self.headers.clear();
            return length;
        }

        if (line.isNotEmpty())
        {
            self.headers.add (line);
            return length;
        }

        self.inHeaders = false;
        long code = 0;
        self.curl.easy_getinfo (self.easy, CURLINFO_RESPONSE_CODE, &code);
        // An informational reply (1xx), or a proxy's answer to CONNECT (no reply code yet): the reply
        // follows.
        if (code < 200)
            return length;

        self.status = (int) code;
        self.headersComplete = true;

        // The body of a reply that is not read is not waited for.
        if (!readsBody (self.request, self.status))
        {
            self.stoppedAfterHeaders = true;
            return 0;
        }
        self.events.replyDataReceived(); // the reply has started
        return length;
    }

    static size_t onBody (char* text, size_t size, size_t count, void* user)
    {
        auto& self = *static_cast<CurlExchange*> (user);
        const auto length = size * count;

        // One byte past the bound is enough to tell that the reply is too large.
        const auto room = safeJson::maxBytes + 1 - self.bodyBytes.size();
        self.bodyBytes.append (text, std::min (length, room));
        if (length > room)
        {
            self.tooLarge = true;
            return 0;
        }

        self.received += length;
        while (self.received >= self.nextPieceAt)
        {
            self.events.replyDataReceived();
            self.nextPieceAt += (size_t) bodyPieceSize;
        }
        return length;
    }

    const Curl& curl;
    const Request& request;
    HopEvents& events;
    std::atomic<bool> cancelled { false };

    CURLM* multi = nullptr;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    std::string address, userAgent, body;
    size_t bodyPosition = 0;
    bool bodyReported = false;

    bool inHeaders = false, headersComplete = false, stoppedAfterHeaders = false, tooLarge = false;
    int status = 0;
    juce::StringArray headers;
    std::string bodyBytes;
    size_t received = 0, nextPieceAt = (size_t) bodyPieceSize;
};
} // namespace

bool libraryAvailable() { return Curl::get() != nullptr; }

HopReply exchange (const Request& request, HopEvents& events)
{
    const auto* curl = Curl::get();
    if (curl == nullptr)
        return {};

    CurlExchange hop (*curl, request, events);
    return hop.run();
}

#else

bool libraryAvailable() { return true; }

HopReply exchange (const Request& request, HopEvents& events) { return exchangeThroughJuce (request, events); }

#endif
} // namespace vexlo::http::detail
