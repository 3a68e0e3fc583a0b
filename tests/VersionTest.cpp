// The plug-in's version is written once, as CMake's project version. What the user is shown, what
// the services receive and what the update check compares must all be that version, whatever it is.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "support/PrivateHome.h"
#include "support/Pump.h"
#include "support/StandInServices.h"
#include "ui/LoginRequest.h"
#include "ui/MainComponent.h"

#include <memory>
#include <optional>
#include <vector>

namespace
{
using vexlo::test::headerOf;
using vexlo::test::pumpUntil;
using vexlo::test::StandInServices;

// CMake's PROJECT_VERSION, handed to this runner alone: not the value the code reads.
const juce::String cmakeVersion (VEXLO_PROJECT_VERSION);

// The release after the given one: its last number plus one.
juce::String nextRelease (const juce::String& version)
{
    const auto last = version.fromLastOccurrenceOf (".", false, false);
    return version.dropLastCharacters (last.length()) + juce::String (last.getIntValue() + 1);
}

// The last request the service received on that path.
std::optional<juce::var> lastRequestTo (StandInServices& services, const juce::String& path)
{
    std::optional<juce::var> last;
    for (const auto& r : services.requests())
        if (r["path"].toString() == path)
            last = r;
    return last;
}
} // namespace

TEST (Version, TheCMakeVersionIsAReleaseNumber)
{
    // What the other checks build on: a version of numbers and dots that a later release exceeds.
    ASSERT_TRUE (cmakeVersion.containsOnly ("0123456789.") && cmakeVersion.contains ("."));
    EXPECT_TRUE (VexloApp::isVersionNewer (cmakeVersion, nextRelease (cmakeVersion)));
}

TEST (Version, TheMainViewShowsItAndComparesTheLatestVersionWithIt)
{
    vexlo::testing::PrivateHome home;
    auto& app = VexloApp::getInstance();
    app.state.load();
    app.setLang ("en");
    app.state.updateHasNagged = true; // no popup: only the button shows the outcome
    auto processor = std::make_unique<DorvvexloAudioProcessor>();

    struct Case
    {
        juce::String latest;
        bool buttonShown;
    };
    for (const auto& c : { Case { cmakeVersion, false }, Case { nextRelease (cmakeVersion), true } })
    {
        SCOPED_TRACE (c.latest);
        app.latestVersion = c.latest;
        MainComponent view (*processor);
        view.setBounds (0, 0, 830, 733);
        EXPECT_EQ (view.updateButton.getParentComponent() != nullptr, c.buttonShown);

        juce::StringArray items;
        auto menu = view.buildSettingsMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text);
        EXPECT_TRUE (items.contains ("Version " + cmakeVersion)) << items.joinIntoString (" | ");
    }

    processor.reset();
    app.latestVersion = {};
    app.state.dirty = false;
}

TEST (Version, TheServicesReceiveItAndTheReportsReplyIsComparedWithIt)
{
    StandInServices services;
    ASSERT_TRUE (services.isRunning());
    services.reset();
    State::getDataFile().deleteFile();

    VexloApp app;
    app.apiClient.baseUrl = services.chordServiceUrl();
    const auto token = services.addAccount ("version@vexlo.test", 5);
    app.state.apiToken = token;
    app.apiClient.apiToken = token;

    std::vector<std::pair<juce::String, bool>> notices;
    auto updates = app.updateAvailable.subscribe ([&] (juce::String v, bool nag) { notices.emplace_back (v, nag); });
    int replies = 0;
    auto credits = app.creditsChanged.on ([&] (int) { ++replies; });

    // The usage report: its header and its body carry the version; its reply names the latest one.
    for (const auto& latest : { cmakeVersion, nextRelease (cmakeVersion) })
    {
        SCOPED_TRACE (latest);
        services.control ("latest-version", juce::JSON::parse (R"({"latestVersion":")" + latest + "\"}"));
        app.telemetrySent = false; // as in a new process
        const auto before = replies;
        app.sendTelemetry();
        ASSERT_TRUE (pumpUntil ([&] { return replies > before; }));

        const auto report = lastRequestTo (services, "/api/telemetry");
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (headerOf (*report, "X-Vexlo-Version"), cmakeVersion);
        EXPECT_EQ (juce::JSON::parse ((*report)["body"].toString())["vexloPluginVersion"].toString(), cmakeVersion);
    }
    // Only the later release is newer than this one.
    EXPECT_EQ (notices, (std::vector<std::pair<juce::String, bool>> { { nextRelease (cmakeVersion), true } }));

    // The account login sends it too.
    LoginRequest login;
    std::optional<LoginResponse> outcome;
    ASSERT_TRUE (login.start ({ services.address() + "/api/v1/login", LoginRequest::makeHeaders ("install-v"),
                                LoginRequest::makeBody ("version@vexlo.test", "secret") },
                              [&] (LoginResponse r) { outcome = r; }));
    ASSERT_TRUE (pumpUntil ([&] { return outcome.has_value(); }));
    EXPECT_TRUE (outcome->success) << outcome->error;
    const auto sent = lastRequestTo (services, "/api/v1/login");
    ASSERT_TRUE (sent.has_value());
    EXPECT_EQ (headerOf (*sent, "X-Vexlo-Version"), cmakeVersion);

    services.release();
    credits.reset();
    State::getDataFile().deleteFile();
}
