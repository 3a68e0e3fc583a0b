#include "ui/LoginRequest.h"

#include "core/APIClient.h"
#include "core/HttpRequest.h"
#include "core/JsonValues.h"
#include "core/SafeJson.h"
#include "core/ServiceSettings.h"
#include "core/Version.h"

namespace
{
const juce::String failedToOpenText ("Failed to open http stream");
const juce::String incorrectLoginText ("Incorrect username or password");
const juce::String serverErrorText ("Server Error");
const juce::String couldNotConnectText ("Could not connect to server");
// The system's own text, spelling included.
const juce::String unexpectedResponseText ("Got an unepxected response from server");

LoginResponse failure (const juce::String& message)
{
    LoginResponse response;
    response.error = message;
    return response;
}
} // namespace

struct LoginRequest::Slot
{
    std::mutex lock;
    juce::WebInputStream* stream = nullptr;
    bool cancelled = false;
};

LoginRequest::LoginRequest()
    : slot (std::make_shared<Slot>())
    , alive (std::make_shared<bool> (true))
{
}

LoginRequest::~LoginRequest()
{
    // Never waits for the worker: on Linux a cancelled request stuck in its TLS handshake only
    // notices at its own bound, seconds later. The worker belongs to the process's request
    // registry, which keeps the library loaded while it runs; its outcome finds nobody.
    alive.reset();
    const std::lock_guard<std::mutex> guard (slot->lock);
    slot->cancelled = true;
    if (slot->stream != nullptr)
        slot->stream->cancel();
}

bool LoginRequest::start (Request request, std::function<void (LoginResponse)> onOutcome)
{
    if (running)
        return false;

    running = true;
    std::weak_ptr<bool> weakAlive (alive);
    std::function<void (LoginResponse)> deliver = [this, weakAlive, onOutcome = std::move (onOutcome)] (LoginResponse r)
    {
        if (weakAlive.expired())
            return;
        running = false;
        if (onOutcome)
            onOutcome (std::move (r));
    };

    const auto launched = vexlo::http::launch (
        [request = std::move (request), slotToUse = slot, deliver]
        {
            auto response = responseFor (exchange (request, slotToUse));
            vexlo::http::deliver ([deliver, response] { deliver (response); });
        });
    if (!launched)
        // Without a worker the request never went out; it ends as a failed connection would.
        vexlo::http::deliver ([deliver] { deliver (failure (failedToOpenText)); });
    return true;
}

LoginRequest::Reply LoginRequest::exchange (const Request& request, const std::shared_ptr<Slot>& slotToUse)
{
    Reply reply;
    // The same rule as the bearer token's: the password goes over https, or stays on this machine.
    if (!APIClient::mayCarryToken (request.address))
        return reply;

    juce::WebInputStream stream (juce::URL (request.address).withPOSTData (request.body), true);
    stream.withExtraHeaders (request.headers).withConnectionTimeout (timeoutMs()).withNumRedirectsToFollow (0);

    {
        const std::lock_guard<std::mutex> guard (slotToUse->lock);
        if (slotToUse->cancelled)
            return reply;
        slotToUse->stream = &stream;
    }

    const auto connected = stream.connect (nullptr) && !stream.isError();
    reply.status = stream.getStatusCode();
    if (connected)
    {
        reply.gotStream = true;
        if (reply.status >= 200 && reply.status <= 299)
            // A reply past the size bound reads as empty text, which is not JSON.
            reply.body = vexlo::readBoundedText (stream).value_or (juce::String());
        // A cancel or time-out while the body was read leaves an error: no reply was taken.
        if (stream.isError())
            reply = {};
    }

    const std::lock_guard<std::mutex> guard (slotToUse->lock);
    slotToUse->stream = nullptr;
    return reply;
}

juce::String LoginRequest::loginAddress() { return vexlo::settings::accountServiceUrl() + "/api/v1/login"; }

juce::String LoginRequest::makeBody (const juce::String& email, const juce::String& password)
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);
    object->setProperty ("email", email);
    object->setProperty ("password", password);
    return juce::JSON::toString (json) + "\r\n";
}

juce::String LoginRequest::makeHeaders (const std::string& installId)
{
    juce::StringPairArray headers;
    headers.set ("Content-Type", "application/json");
    headers.set ("X-Vexlo-Version", vexlo::pluginVersion);
    headers.set ("X-Vexlo-InstallId", juce::String (installId));
    return headersToString (headers);
}

LoginResponse LoginRequest::responseFor (const Reply& reply)
{
    if (!reply.gotStream)
        return failure (failedToOpenText);
    if (reply.status == 404 || reply.status == 401 || reply.status == 403)
        return failure (incorrectLoginText);
    if (reply.status >= 500)
        return failure (serverErrorText);
    if (reply.status <= 199)
        return failure (couldNotConnectText);
    if (reply.status >= 300)
        return failure (unexpectedResponseText);

    // Only a token makes a sign-in: a 2xx reply without one signs nobody in.
    const auto json = vexlo::parseJsonSafely (reply.body);
    const auto token = json.isObject() ? json["token"] : juce::var();
    if (!token.isString() || token.toString().isEmpty())
        return failure (unexpectedResponseText);

    LoginResponse response;
    response.success = true;
    response.token = token.toString();
    const auto user = json["user"];
    response.credits = vexlo::varToInt (user["aiChordsCredits"]);
    response.username = vexlo::varToText (user["username"]);
    return response;
}

int LoginRequest::timeoutMs()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("VEXLO_LOGIN_TIMEOUT_MS", {}).getIntValue();
    return value > 0 ? value : defaultTimeoutMs;
}
