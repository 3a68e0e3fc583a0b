#pragma once

#include <JuceHeader.h>

#include "core/ServiceSettings.h"

#include <functional>
#include <memory>
#include <optional>

// The plug-in's HTTP requests (chord service, account service). Each runs on a worker thread of its
// own under two bounds (settings::RequestBounds): a request that cannot connect and send itself in
// time, or that then goes too long without receiving data, ends as if no connection had been made.
// Every worker can be cancelled and waited for, so that when the last plug-in instance goes no code
// of the library is left running (stopAll).
namespace vexlo::http
{
// Lets whoever started a request cancel that one request: cancelled before it starts, it never goes
// out; in flight, it ends as "no connection". Shared by the owner and the request's worker.
class Cancellation;
std::shared_ptr<Cancellation> makeCancellation();
// Any thread but the audio thread (it locks); it never waits for the network.
void cancel (Cancellation& cancellation);

struct Request
{
    juce::String address;
    juce::String headers; // the header block, lines joined by CR LF
    juce::String method { "GET" };
    std::optional<juce::String> body; // POST data, sent as it is
    settings::RequestBounds bounds;

    // Redirects followed, each only within the first address's origin (scheme, host and port), so
    // that what a request carries (the bearer token, a password, its body, its headers) goes nowhere
    // its own address did not name, whatever the HTTP library's rules. A redirect that is not
    // followed is the reply. The redirects share the request's bounds: the whole chain must answer
    // within them. The login follows none.
    int redirectsToFollow = 5;
    // Also handed to the HTTP library as its own limits (libcurl: whole seconds to connect, then
    // that long below 100 bytes a second); 0 leaves the library's defaults. The login sets it, so a
    // cancel that libcurl notices late (in a TLS handshake) still ends at its bound.
    int libraryTimeoutMs = 0;

    enum class Reading
    {
        bodyOf200,     // the body of a 200 reply, as far as it came (a cut one is text but not JSON)
        wholeBodyOf2xx // the body of any 2xx reply; a reply whose body broke off is no reply (the login)
    };
    Reading reading = Reading::bodyOf200;

    // Empty, or the handle that cancels this request alone.
    std::shared_ptr<Cancellation> cancellation;
};

struct Reply
{
    bool gotStream = false; // false: no connection, a bound ran out, or the request was cancelled
    int status = 0;
    juce::String body; // read as Request::reading says; empty when larger than the reply size bound
};

// Sends the request and reads the reply. Blocks until it is read, a bound runs out, or stopAll or
// the request's cancellation cancels it. Worker threads only (started by launch).
Reply send (const Request& request);

// Starts work on a worker thread of its own. False when no thread could be started: the work
// does not run. Message thread.
bool launch (std::function<void()> work);

// Hands a result to the message thread, where it runs after the results delivered before it (or at
// once inside stopAll). Any thread.
void deliver (std::function<void()> result);

// Cancels every request in flight (each ends as "no connection"), waits up to timeoutMs for every
// worker to end and then runs the results they delivered. True when every worker ended. Requests
// started afterwards work as before. Message thread.
bool stopAll (int timeoutMs);

// The workers that have not ended yet. Any thread.
int runningWorkers();

// Whether the HTTP library (libcurl on Linux, loaded on first use) is there. Any thread.
bool isAvailable();
} // namespace vexlo::http
