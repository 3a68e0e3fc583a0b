#pragma once

#include "core/HttpRequest.h"

// One HTTP exchange of a request: one request sent, one reply read, no redirect followed. The
// request code (HttpRequest.cpp) runs one per hop and decides about redirects itself; this is the
// seam between it and the HTTP library of the system.
//
// Threads: the request's worker runs the exchange; cancel may come from any other thread (the
// watchdog, stopAll, a request's cancellation), under the request registry's lock.
namespace vexlo::http::detail
{
// An exchange in flight, as the request registry sees it: something it can stop.
class Exchange
{
public:
    virtual ~Exchange() = default;
    // Makes the exchange end soon as "no connection", in the middle of a host name lookup too (libcurl
    // 7.87 and later leave the lookup's thread behind, see docs/service.md). Never blocks on the
    // network.
    virtual void cancel() = 0;
};

// What an exchange reports to its request, which keeps the request's bounds across hops.
class HopEvents
{
public:
    virtual ~HopEvents() = default;
    // The exchange is under way and cancellable until it returns; false when the request is already
    // over (a bound ran out, or it was cancelled), and then the exchange does not start.
    virtual bool begin (Exchange& exchange) = 0;
    virtual void end() = 0;
    // The whole request body is out.
    virtual void bodySent() = 0;
    // The reply being read has started, or another piece of its body arrived: the wait for data
    // starts again. A redirect's reply reports nothing.
    virtual void replyDataReceived() = 0;
    // False once a bound ran out or the request was cancelled.
    virtual bool isRunning() = 0;
};

// A reply, and where a redirect leads: the value of its first Location header, blanks around it
// trimmed; empty without one, and for any reply but a redirect's (300 to 399).
struct HopReply : Reply
{
    juce::String location;
};

// The reply's body is read in pieces of this size; each piece counts as data received, so a reply
// slower than one piece per bound counts as stalled.
constexpr int bodyPieceSize = 4096;

// Whether the HTTP library is there (libcurl on Linux is loaded on first use). Any thread.
bool libraryAvailable();

// One exchange with the system's HTTP library: libcurl on Linux, JUCE's streams elsewhere.
HopReply exchange (const Request& hop, HopEvents& events);

// One exchange through JUCE's WebInputStream, as macOS and Windows make it. Any system.
HopReply exchangeThroughJuce (const Request& hop, HopEvents& events);

// The header named `name` (any letter case) in a reply's header lines ("Name: value" or
// "Name:value"; a line that starts with a blank continues the one before): the first one's value,
// blanks around it trimmed. Nothing when there is none.
std::optional<juce::String> headerValue (const juce::StringArray& lines, const juce::String& name);
} // namespace vexlo::http::detail
