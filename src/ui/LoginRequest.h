#pragma once

#include <JuceHeader.h>

#include "core/HttpRequest.h"

#include <functional>
#include <memory>

// The outcome of one account login.
struct LoginResponse
{
    bool success = false;
    juce::String token;
    int credits = 0;
    juce::String error;
    juce::String username;
};

// One account login at a time, sent through the process's request code (core/HttpRequest.h) from a
// worker thread of its own. The owner builds the request on the message thread; the worker only
// sends it and reads the reply; the outcome comes back to the message thread, and only while this
// object exists. Destroying it cancels a request in flight and returns at once, whatever the
// network does: the worker ends on its own (at the latest at its bound) and its outcome is dropped.
// Like the chord requests' workers it keeps the library loaded until it has ended.
//
// The login never goes anywhere but https or a loopback address (the rule of the chord client), it
// follows no redirect (a 307 or 308 would send the e-mail and password again, to an address nobody
// checked), and it is bounded: see timeoutMs().
//
// Threads: every member on the message thread.
class LoginRequest final
{
public:
    struct Request
    {
        juce::String address;
        juce::String headers; // one block, lines joined by CR LF
        juce::String body;    // sent as it stands; holds the password, so never logged
    };

    // What came back from the wire: no stream, or a status and (for 2xx) the body.
    using Reply = vexlo::http::Reply;

    LoginRequest();
    ~LoginRequest();

    // False (and nothing starts) while another login of this object is under way.
    bool start (Request request, std::function<void (LoginResponse)> onOutcome);
    bool isRunning() const noexcept { return running; }

    // The account service's login address.
    static juce::String loginAddress();
    // The JSON body: "email" then "password", in JUCE's multi-line form, then CR LF.
    static juce::String makeBody (const juce::String& email, const juce::String& password);
    // The three headers in one block; the install id is the chord client's.
    static juce::String makeHeaders (const std::string& installId);

    // Maps what came back to the outcome the user sees.
    static LoginResponse responseFor (const Reply& reply);

    // The login's bound: to connect and send, and then to go without receiving data; libcurl applies
    // it too (whole seconds, below 100 bytes a second counting as no data). VEXLO_LOGIN_TIMEOUT_MS
    // overrides it.
    static constexpr int defaultTimeoutMs = 15000;
    static int timeoutMs();

private:
    // Cancels the request in flight when this object goes.
    std::shared_ptr<vexlo::http::Cancellation> cancellation;
    bool running = false;
    // Dies with this object; posted outcomes check it.
    std::shared_ptr<bool> alive;

    JUCE_DECLARE_NON_COPYABLE (LoginRequest)
};
