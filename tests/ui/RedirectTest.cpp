// What a redirect may do with what a request carries: the login's e-mail and password, and the
// bearer token of the chord, pack and usage-report requests. Two stand-ins over real HTTP on
// 127.0.0.1: the first answers with a redirect to the second, which must receive no credential,
// whether the request follows no redirect to another origin or the HTTP library drops the header.

#include "core/APIClient.h"
#include "core/HttpRequest.h"
#include "ui/LoginRequest.h"

#include "support/StandInServices.h"

#include <gtest/gtest.h>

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
        first->misbehave (path, "redirect",
                          [&] (juce::DynamicObject& rule)
                          {
                              rule.setProperty ("status", status);
                              rule.setProperty ("location", location);
                              if (times > 0)
                                  rule.setProperty ("times", times);
                          });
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
// second listener gets no password and no token. The first listener's log shows the redirect was
// sent, so a request that never met it cannot pass.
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

                for (const auto& arrived : second->requests())
                {
                    EXPECT_EQ (headerOf (arrived, "Authorization"), "") << "the token reached the other origin";
                    EXPECT_FALSE (arrived["body"].toString().contains ("secret")) << "the password reached it";
                    EXPECT_FALSE (arrived["body"].toString().contains (email)) << "the e-mail reached it";
                }

                if (juce::String (what) == "login")
                {
                    EXPECT_TRUE (second->requests().isEmpty()) << "the login follows no redirect at all";
                }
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

// Where a Location leads, and which addresses share an origin.
TEST (RedirectRules, TargetsAndOrigins)
{
    using vexlo::http::redirectTarget;
    using vexlo::http::sameOrigin;

    const std::pair<const char*, const char*> targets[] = {
        { "https://other.example/x", "https://other.example/x" },
        { "//other.example/x", "https://other.example/x" },
        { "/api/packs", "https://chords.example:8443/api/packs" },
        { "packs?full=1", "https://chords.example:8443/api/packs?full=1" },
        { "  /api/next  ", "https://chords.example:8443/api/next" },
        { "", "" },
    };
    for (const auto& [location, expected] : targets)
        EXPECT_EQ (redirectTarget ("https://chords.example:8443/api/sessions?x=1", location), expected) << location;
    EXPECT_EQ (redirectTarget ("https://chords.example", "next"), "https://chords.example/next");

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
    };
    for (const auto& [a, b, same] : origins)
        EXPECT_EQ (sameOrigin (a, b), same) << a << " / " << b;
}
