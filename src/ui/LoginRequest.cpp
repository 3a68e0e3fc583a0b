#include "ui/LoginRequest.h"

#include "core/APIClient.h"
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

// Worker thread: the blocking exchange.
LoginRequest::Reply exchange (const LoginRequest::Request& login,
                              std::shared_ptr<vexlo::http::Cancellation> cancellation)
{
    // The same rule as the bearer token's: the password goes over https, or stays on this machine.
    if (!APIClient::mayCarryToken (login.address))
        return {};

    const auto bound = LoginRequest::timeoutMs();
    vexlo::http::Request request;
    request.address = login.address;
    request.headers = login.headers;
    request.method = "POST";
    request.body = login.body;
    request.bounds = { bound, bound };
    request.libraryTimeoutMs = bound;
    request.redirectsToFollow = 0;
    request.reading = vexlo::http::Request::Reading::wholeBodyOf2xx;
    request.cancellation = std::move (cancellation);
    return vexlo::http::send (request);
}
} // namespace

LoginRequest::LoginRequest()
    : cancellation (vexlo::http::makeCancellation())
    , alive (std::make_shared<bool> (true))
{
}

LoginRequest::~LoginRequest()
{
    // Never waits for the worker: on Linux a cancelled request stuck in its TLS handshake only
    // notices at its own bound, seconds later. The worker belongs to the process's request
    // registry, which keeps the library loaded while it runs; its outcome finds nobody.
    alive.reset();
    vexlo::http::cancel (*cancellation);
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
        [request = std::move (request), cancellationToUse = cancellation, deliver]
        {
            auto response = responseFor (exchange (request, cancellationToUse));
            vexlo::http::deliver ([deliver, response] { deliver (response); });
        });
    if (!launched)
        // Without a worker the request never went out; it ends as a failed connection would.
        vexlo::http::deliver ([deliver] { deliver (failure (failedToOpenText)); });
    return true;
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
