// Redirects as HTTP reads them, and what they may do with what a request carries: the login's
// e-mail and password, and the bearer token, prompt and install id of the chord, pack and
// usage-report requests. Two stand-ins over real HTTP on 127.0.0.1: the first answers with
// redirects, the second is another origin, which must receive nothing. curl -L, run against the
// same stand-in, is the reference for where a redirect leads and how the request goes on.

#include "core/APIClient.h"
#include "core/AddressRules.h"
#include "core/HttpExchange.h"
#include "core/HttpRequest.h"
#include "ui/LoginRequest.h"

#include "support/StandInServices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

using vexlo::test::headerOf;
using vexlo::test::pumpFor;
using vexlo::test::pumpUntil;
using vexlo::test::StandInServices;

namespace
{
const char* const email = "redirected@vexlo.test";

class Redirect : public ::testing::Test
{
public:
    static void SetUpTestSuite()
    {
        first = std::make_unique<StandInServices>();
        second = std::make_unique<StandInServices>();
    }

    static void TearDownTestSuite()
    {
        first.reset();
        second.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE (first->isRunning() && second->isRunning()) << "the stand-in services did not start";
        client.baseUrl = first->chordServiceUrl();
        client.installId = "install-redirect";
    }

    // Both stand-ins as new, with the same account: only what arrives tells them apart.
    void freshServices()
    {
        first->reset();
        second->reset();
        token = first->addAccount (email, 20);
        second->addAccount (email, 20);
        client.apiToken = token;
    }

    // The first stand-in answers the request to `path` with a redirect (`times` times; 0: always).
    static void redirect (const juce::String& path, int status, const juce::String& location, int times = 0)
    {
        redirectAs (path, status, location, "middle", times);
    }

    // The same, with the Location header written in `form` (see the stand-in's REDIRECT_FORMS) and
    // the answer sent after `delaySeconds`.
    static void redirectAs (const juce::String& path, int status, const juce::String& location,
                            const juce::String& form, int times, double delaySeconds = 0)
    {
        first->misbehave (path, "redirect",
                          [&] (juce::DynamicObject& rule)
                          {
                              rule.setProperty ("status", status);
                              rule.setProperty ("location", location);
                              rule.setProperty ("form", form);
                              rule.setProperty ("delay", delaySeconds);
                              if (times > 0)
                                  rule.setProperty ("times", times);
                          });
    }

    // What the first stand-in received after the first request, each as "METHOD path" and whether
    // it carried the first request's body again ("+body") or none ("-body").
    static juce::StringArray followUps()
    {
        juce::StringArray lines;
        const auto sent = first->requests();
        for (int i = 1; i < sent.size(); ++i)
            lines.add (sent[i]["method"].toString() + " " + sent[i]["path"].toString() +
                       (sent[i]["body"].toString().isEmpty()                       ? " -body"
                        : sent[i]["body"].toString() == sent[0]["body"].toString() ? " +body"
                                                                                   : " other body"));
        return lines;
    }

    // The reference: curl -L sends the same kind of request (a POST with a body, or a GET) to `path`
    // of the first stand-in, which answers as it was told; what follows the first request.
    static juce::StringArray followUpsOfCurl (const juce::String& path, bool post)
    {
        juce::StringArray args { "curl", "-sS", "-L", "-o", "/dev/null", "--max-time", "20" };
        if (post)
            args.addArray ({ "-H", "Content-Type: application/json", "--data-binary", "{\"from\":\"curl\"}" });
        args.add (first->address() + path);

        juce::ChildProcess curl;
        if (!curl.start (args, juce::ChildProcess::wantStdErr))
        {
            ADD_FAILURE() << "curl did not start (scripts/setup installs it)";
            return {};
        }
        const auto errors = curl.readAllProcessOutput();
        EXPECT_TRUE (curl.waitForProcessToFinish (30000));
        EXPECT_EQ (curl.getExitCode(), 0u) << errors;
        return followUps();
    }

    // What each request of the table sends; true once its outcome came, `succeeded` says how it ended.
    struct Outcome
    {
        bool came = false;
        bool succeeded = false;
    };

    Outcome run (const juce::String& what)
    {
        Outcome outcome;
        const auto done = [&outcome] (bool ok)
        {
            outcome.came = true;
            outcome.succeeded = ok;
        };

        LoginRequest login;
        if (what == "login")
        {
            LoginRequest::Request request;
            request.address = first->address() + "/api/v1/login";
            request.headers = LoginRequest::makeHeaders ("install-redirect");
            request.body = LoginRequest::makeBody (email, "secret");
            login.start (request, [done] (LoginResponse r) { done (r.success); });
        }
        else if (what == "chords")
        {
            client.startSessionFromChordBank ("jazz in C major", nullptr,
                                              [done] (ChordBankResponse r)
                                              { done (r.statusCode == ChordBankStatus::success); });
        }
        else if (what == "packs")
        {
            client.fetchPacks (false, [done] (std::optional<ChordPackResponse> r) { done (r.has_value()); });
        }
        else if (what == "report")
        {
            TelemetryRequest report;
            client.sendTelemetry (report, [done] (std::optional<TelemetryResponse> r) { done (r.has_value()); });
        }

        // A usage report that fails delivers nothing: its worker's end tells that it is over.
        EXPECT_TRUE (pumpUntil ([&outcome] { return outcome.came || vexlo::http::runningWorkers() == 0; }));
        pumpFor (100);
        EXPECT_TRUE (outcome.came || what == "report") << what << ": no outcome";
        return outcome;
    }

    static inline std::unique_ptr<StandInServices> first, second;
    APIClient client;
    juce::String token;
};

juce::String pathOf (const juce::String& what)
{
    if (what == "login")
        return "/api/v1/login";
    if (what == "chords")
        return "/api/sessions";
    if (what == "packs")
        return "/api/packs";
    return "/api/telemetry";
}
} // namespace

// Each request, each kind of redirect, to another port of this host and to another host name: the
// second listener receives nothing at all (no token, no password, no prompt, no install id). The
// first listener's log shows the redirect was sent, so a request that never met it cannot pass.
TEST_F (Redirect, CredentialsNeverFollowARedirectToAnotherOrigin)
{
    const auto secondPort = second->address().fromLastOccurrenceOf (":", false, false);

    for (const auto* what : { "login", "chords", "packs", "report" })
    {
        for (const auto status : { 307, 308, 302, 301, 303 })
        {
            for (const auto& otherOrigin :
                 { juce::String ("http://127.0.0.1:") + secondPort, juce::String ("http://localhost:") + secondPort })
            {
                SCOPED_TRACE (juce::String (what) + ", " + juce::String (status) + " to " + otherOrigin);
                freshServices();
                const auto path = pathOf (what);
                redirect (path, status, otherOrigin + path);

                const auto outcome = run (what);
                EXPECT_FALSE (outcome.succeeded) << "the redirect's target is nobody this request may reach";

                const auto sent = first->requests();
                ASSERT_EQ (sent.size(), 1);
                EXPECT_EQ (sent[0]["path"].toString(), path);
                EXPECT_EQ ((int) sent[0]["reply"]["status"], status) << "the first listener answered the redirect";

                const auto arrived = second->requests();
                EXPECT_TRUE (arrived.isEmpty())
                    << "the other origin received " << arrived.size() << " request(s), the first: "
                    << (arrived.isEmpty() ? juce::String() : juce::JSON::toString (arrived[0], true));
            }
        }
    }
}

// A redirect within the service's own origin still leads the request where it goes, token and all
// (a relative Location too); the login follows none.
TEST_F (Redirect, RequestsFollowARedirectWithinTheirOrigin)
{
    for (const auto* what : { "chords", "packs", "report", "login" })
    {
        for (const auto& location : { juce::String ("SAME"), juce::String ("relative") })
        {
            SCOPED_TRACE (juce::String (what) + ", " + location);
            freshServices();
            const auto path = pathOf (what);
            const auto target =
                location == "SAME" ? first->address() + path : path.fromLastOccurrenceOf ("/", false, false);
            redirect (path, 307, target, 1);

            const auto outcome = run (what);
            const auto sent = first->requests();

            if (juce::String (what) == "login")
            {
                EXPECT_FALSE (outcome.succeeded);
                EXPECT_EQ (sent.size(), 1);
                continue;
            }

            EXPECT_TRUE (outcome.succeeded);
            ASSERT_EQ (sent.size(), 2);
            EXPECT_EQ (sent[1]["path"].toString(), path);
            EXPECT_EQ (sent[1]["method"].toString(), sent[0]["method"].toString());
            EXPECT_EQ (sent[1]["body"].toString(), sent[0]["body"].toString());
            EXPECT_EQ (headerOf (sent[1], "Authorization"), "Bearer " + token);
        }
    }
}

// Every way a Location header may be written (first or last of the headers, without the blank after
// the colon, in any letter case, with blanks around the value, after an interim 100 reply) and every
// redirect status: the request follows it within its origin, a POST going on as a GET without its
// body after 301, 302 and 303 and as itself after 307 and 308, token and all, as curl -L goes on
// from the same answer.
TEST_F (Redirect, EveryHeaderFormAndStatusIsFollowedAsCurlFollowsIt)
{
    ASSERT_TRUE (juce::File ("/usr/bin/curl").existsAsFile()) << "needs curl (scripts/setup installs it)";

    const char* const forms[] = { "first",      "middle",     "last",   "no-space",
                                  "lower-case", "upper-case", "blanks", "after-continue" };
    for (const auto* form : forms)
    {
        for (const auto status : { 301, 302, 303, 307, 308 })
        {
            SCOPED_TRACE (juce::String (form) + ", " + juce::String (status));
            const auto target = juce::String ("/api/telemetry?hop=") + juce::String (status);
            const auto repeats = status == 307 || status == 308;
            const auto expected = (repeats ? "POST " : "GET ") + target + (repeats ? " +body" : " -body");

            freshServices();
            redirectAs ("/api/telemetry", status, first->address() + target, form, 1);
            run ("report");
            const auto ours = followUps();
            EXPECT_EQ (ours.joinIntoString (" | "), expected) << "received after the redirect";
            if (ours.size() != 1)
                continue;
            EXPECT_EQ (headerOf (first->requests()[1], "Authorization"), "Bearer " + token);

            freshServices();
            redirectAs ("/api/telemetry", status, first->address() + target, form, 1);
            EXPECT_EQ (followUpsOfCurl ("/api/telemetry", true).joinIntoString (" | "), ours.joinIntoString (" | "))
                << "curl -L went on otherwise";
        }
    }
}

// The references a service sends, relative ones too, lead where RFC 3986 resolves them, as curl -L
// goes; a fragment is never sent.
TEST_F (Redirect, RelativeLocationsLeadWhereCurlGoes)
{
    ASSERT_TRUE (juce::File ("/usr/bin/curl").existsAsFile()) << "needs curl (scripts/setup installs it)";

    const auto authority = first->address().fromFirstOccurrenceOf ("//", false, false);
    const auto host = authority.upToLastOccurrenceOf (":", false, false);
    const auto port = authority.fromLastOccurrenceOf (":", false, false);
    struct Row
    {
        juce::String location, path; // path: where the request goes on; empty: the redirect is the reply
        bool asCurl = true;          // false where curl 7.88 itself strays, and the row says from what
    };
    const Row rows[] = {
        { "?hop=1", "/api/telemetry?hop=1" },
        // RFC 3986 5.4.1 ("#s"): the base address; curl 7.88 goes to "/api/" instead.
        { "#part", "/api/telemetry", false },
        { "telemetry?segment=1", "/api/telemetry?segment=1" },
        { "./telemetry?dot=1", "/api/telemetry?dot=1" },
        { "../api/telemetry?up=1", "/api/telemetry?up=1" },
        { "/api/x/../telemetry?absolute=1", "/api/telemetry?absolute=1" },
        { "//" + authority + "/api/telemetry?authority=1", "/api/telemetry?authority=1" },
        { "/api/t l?x=1", "/api/t%20l?x=1" },
        // A blank in a query: "%20" as browsers encode it; curl writes "+", a form's encoding.
        { "/api/telemetry?text=a b", "/api/telemetry?text=a%20b", false },
        // A port's leading zeros, as many as written, name the same port.
        { "http://" + host + ":0" + port + "/api/telemetry?zeros=1", "/api/telemetry?zeros=1" },
        { "http://" + host + ":0000000" + port + "/api/telemetry?zeros=7", "/api/telemetry?zeros=7" },
        // An empty port is http's own, 80: another origin (curl goes there and finds nobody).
        { "http://" + host + ":/api/telemetry?empty=1", "", false },
        // No port is above 65535 (curl refuses the address); one read modulo 65536 would be this one.
        { "http://" + host + ":" + juce::String (port.getIntValue() + 65536) + "/api/telemetry?wrap=1", "", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.location);
        freshServices();
        redirectAs ("/api/telemetry", 307, row.location, "first", 1);
        run ("report");
        const auto ours = followUps();
        ASSERT_EQ (ours.joinIntoString (" | "), row.path.isEmpty() ? juce::String() : "POST " + row.path + " +body");

        if (row.asCurl)
        {
            freshServices();
            redirectAs ("/api/telemetry", 307, row.location, "first", 1);
            EXPECT_EQ (followUpsOfCurl ("/api/telemetry", true).joinIntoString (" | "), ours.joinIntoString (" | "))
                << "curl -L went elsewhere";
        }
    }
}

// Five redirects within the origin are followed; a sixth is the reply, and nothing more is sent.
TEST_F (Redirect, FiveHopsAreFollowedAndTheSixthRedirectIsTheReply)
{
    const std::tuple<const char*, int, bool> rows[] = {
        { "chords", 5, true },
        { "chords", 6, false },
        { "packs", 5, true },
        { "packs", 6, false },
    };

    for (const auto& [what, redirects, succeeds] : rows)
    {
        SCOPED_TRACE (juce::String (what) + ", " + juce::String (redirects) + " redirects");
        freshServices();
        const auto path = pathOf (what);
        redirectAs (path, 307, first->address() + path, "first", redirects);

        const auto outcome = run (what);
        EXPECT_EQ (outcome.succeeded, succeeds);

        const auto sent = first->requests();
        ASSERT_EQ (sent.size(), 6) << "the first request and five redirected ones";
        for (int i = 0; i < sent.size(); ++i)
            EXPECT_EQ (headerOf (sent[i], "Authorization"), "Bearer " + token) << i;
        EXPECT_EQ ((int) sent[5]["reply"]["status"], succeeds ? 200 : 307);
    }
}

// A service that redirects a request to itself without end, slowly: the redirects share the
// request's bounds, so the request ends when they run out, not after six times as long. A POST (the
// chord request) sends its body again after each 307, which must not start the wait again.
TEST_F (Redirect, ARedirectLoopEndsWithinTheRequestsBounds)
{
    constexpr int boundMs = 2000;
    constexpr double answerSeconds = 1.0; // each redirect well within the bound on its own
    client.quickBounds = { boundMs, boundMs };
    client.chordBounds = { boundMs, boundMs };

    for (const auto* what : { "packs", "chords" })
    {
        SCOPED_TRACE (what);
        freshServices();
        const auto path = pathOf (what);
        redirectAs (path, 307, first->address() + path, "first", 0, answerSeconds);

        const auto started = std::chrono::steady_clock::now();
        const auto outcome = run (what);
        const auto tookMs =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started).count();

        EXPECT_TRUE (outcome.came);
        EXPECT_FALSE (outcome.succeeded);
        // Answers start at 0, 1 and 2 s; six would take 6 s with a bound per redirect.
        const auto sent = first->requests();
        EXPECT_LE (sent.size(), 3) << "the redirects did not share the request's bound";
        EXPECT_GE (sent.size(), 2) << "the loop was never entered";
        for (const auto& request : sent)
            EXPECT_EQ (request["method"].toString(), juce::String (what) == "chords" ? "POST" : "GET");
        EXPECT_LT (tookMs, boundMs + 1500) << "the request outlived its bound";
    }
}

// Which addresses share an origin.
TEST (RedirectRules, Origins)
{
    using vexlo::http::sameOrigin;

    const std::tuple<const char*, const char*, bool> origins[] = {
        { "https://chords.example/api", "https://chords.example/other", true },
        { "https://chords.example/api", "HTTPS://Chords.Example:443/x", true },
        { "http://127.0.0.1/api", "http://127.0.0.1:80/x", true },
        { "http://127.0.0.1:8080/api", "http://127.0.0.1:8081/api", false },
        { "http://127.0.0.1:8080/api", "http://localhost:8080/api", false },
        { "https://chords.example/api", "http://chords.example/api", false },
        { "https://chords.example/api", "https://chords.example.evil/api", false },
        { "https://chords.example/api", "https://chords.example@evil.example/api", false },
        { "https://chords.example/api", "https://chords.example\\@evil.example/api", false },
        { "https://chords.example/api", "https://chords.example:443x/api", false },
        { "https://chords.example/api", "https://chords.example :443/api", false },
        { "https://chords.example/api", "/api", false },
        { "", "", false },
        // Ports as RFC 3986 reads them: empty is the scheme's own, leading zeros name the same number.
        { "https://chords.example/api", "https://chords.example:/x", true },
        { "http://127.0.0.1/api", "http://127.0.0.1:/x", true },
        { "http://127.0.0.1:18081/api", "http://127.0.0.1:018081/x", true },
        { "https://chords.example/api", "https://chords.example:00000000000000000443/x", true },
        { "http://[::1]/api", "http://[::1]:/x", true },
        { "http://[::1]:8080/api", "http://[::1]:008080/x", true },
        { "https://chords.example:65535/api", "https://chords.example:065535/x", true },
        { "https://chords.example:/api", "https://chords.example:8443/x", false },
        // Digits only, up to 65535: anything else names no origin, not even the address's own.
        { "https://chords.example:65536/api", "https://chords.example:65536/api", false },
        { "https://chords.example:99999999999999999999/api", "https://chords.example:99999999999999999999/api", false },
        { "https://chords.example:+443/api", "https://chords.example:+443/api", false },
        { "https://chords.example:-443/api", "https://chords.example:-443/api", false },
        { "https://chords.example::443/api", "https://chords.example::443/api", false },
        { "https://chords.example:0x1bb/api", "https://chords.example:0x1bb/api", false },
        { "http://[::1]x/api", "http://[::1]x/api", false },
        // A percent-encoded host is not the plain one.
        { "https://chords.example/api", "https://chords%2Eexample/api", false },
    };
    for (const auto& [a, b, same] : origins)
        EXPECT_EQ (sameOrigin (a, b), same) << a << " / " << b;
}

// RFC 3986's own examples (5.4.1 and 5.4.2, base "http://a/b/c/d;p?q"), then the forms a service
// sends, against the address of a usage report.
TEST (RedirectRules, ReferencesResolveAsRfc3986Says)
{
    using vexlo::http::redirectTarget;

    const std::pair<const char*, const char*> rfc[] = {
        // 5.4.1, normal examples ("" resolves to the base there; an empty Location leads nowhere here)
        { "g:h", "g:h" },
        { "g", "http://a/b/c/g" },
        { "./g", "http://a/b/c/g" },
        { "g/", "http://a/b/c/g/" },
        { "/g", "http://a/g" },
        { "//g", "http://g" },
        { "?y", "http://a/b/c/d;p?y" },
        { "g?y", "http://a/b/c/g?y" },
        { "#s", "http://a/b/c/d;p?q#s" },
        { "g#s", "http://a/b/c/g#s" },
        { "g?y#s", "http://a/b/c/g?y#s" },
        { ";x", "http://a/b/c/;x" },
        { "g;x", "http://a/b/c/g;x" },
        { "g;x?y#s", "http://a/b/c/g;x?y#s" },
        { ".", "http://a/b/c/" },
        { "./", "http://a/b/c/" },
        { "..", "http://a/b/" },
        { "../", "http://a/b/" },
        { "../g", "http://a/b/g" },
        { "../..", "http://a/" },
        { "../../", "http://a/" },
        { "../../g", "http://a/g" },
        // 5.4.2, abnormal examples (the strict reading of "http:g")
        { "../../../g", "http://a/g" },
        { "../../../../g", "http://a/g" },
        { "/./g", "http://a/g" },
        { "/../g", "http://a/g" },
        { "g.", "http://a/b/c/g." },
        { ".g", "http://a/b/c/.g" },
        { "g..", "http://a/b/c/g.." },
        { "..g", "http://a/b/c/..g" },
        { "./../g", "http://a/b/g" },
        { "./g/.", "http://a/b/c/g/" },
        { "g/./h", "http://a/b/c/g/h" },
        { "g/../h", "http://a/b/c/h" },
        { "g;x=1/./y", "http://a/b/c/g;x=1/y" },
        { "g;x=1/../y", "http://a/b/c/y" },
        { "g?y/./x", "http://a/b/c/g?y/./x" },
        { "g?y/../x", "http://a/b/c/g?y/../x" },
        { "g#s/./x", "http://a/b/c/g#s/./x" },
        { "g#s/../x", "http://a/b/c/g#s/../x" },
        { "http:g", "http:g" },
    };
    for (const auto& [reference, expected] : rfc)
        EXPECT_EQ (redirectTarget ("http://a/b/c/d;p?q", reference), expected) << reference;

    const std::pair<const char*, const char*> service[] = {
        { "https://other.example/x", "https://other.example/x" },
        { "//other.example/x", "https://other.example/x" },
        { "/api/packs", "https://chords.example:8443/api/packs" },
        { "packs?full=1", "https://chords.example:8443/api/packs?full=1" },
        { "?hop=1", "https://chords.example:8443/api/telemetry?hop=1" },
        { "#x", "https://chords.example:8443/api/telemetry#x" },
        { "", "" },
        { " \t/api/next \t", "https://chords.example:8443/api/next" },
        { "/api/telemetry?text=a b", "https://chords.example:8443/api/telemetry?text=a%20b" },
        { "/api/t\xc3\xa9l\xc3\xa9", "https://chords.example:8443/api/t%C3%A9l%C3%A9" },
        { "HTTPS://chords.example:8443/api/v2/", "HTTPS://chords.example:8443/api/v2/" },
        { "https://other.example/a/../b", "https://other.example/b" },
        { "//other.example", "https://other.example" },
        { "v2/./telemetry", "https://chords.example:8443/api/v2/telemetry" },
    };
    for (const auto& [location, expected] : service)
        EXPECT_EQ (redirectTarget ("https://chords.example:8443/api/telemetry#old", juce::CharPointer_UTF8 (location)),
                   expected)
            << location;

    EXPECT_EQ (redirectTarget ("https://chords.example", "next"), "https://chords.example/next");
    EXPECT_EQ (redirectTarget ("/api/telemetry", "next"), "") << "an address without a scheme is no base";
}

// The Location header read from a reply's lines, in the forms HTTP allows.
TEST (RedirectRules, LocationHeaderInEveryForm)
{
    using vexlo::http::detail::headerValue;

    struct Row
    {
        juce::StringArray lines;
        std::optional<juce::String> value;
    };
    const Row rows[] = {
        { { "Location: /a", "Server: x" }, "/a" },
        { { "Server: x", "Content-Length: 0", "Location: /a" }, "/a" },
        { { "Location:/a" }, "/a" },
        { { "location: /a" }, "/a" },
        { { "LOCATION:\t /a \t" }, "/a" },
        { { "Location: /a", "Location: /b" }, "/a" },
        { { "Location: /a", " b" }, "/a b" },
        { { "Locations: /a", "X-Location: /b" }, std::nullopt },
        { { "Location : /a" }, std::nullopt },
        { { " Location: /a" }, std::nullopt },
        { {}, std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ (headerValue (row.lines, "Location"), row.value) << row.lines.joinIntoString (" | ");
}
