// The controller against the stand-in chord service over real HTTP on 127.0.0.1: what the user
// sees (error texts, credits, history) and what reaches data.json and the service.
#include "core/VexloApp.h"
#include "support/StandInServices.h"
#include "support/TestChords.h"

#include <gtest/gtest.h>

#include <thread>

using vexlo::test::pumpUntil;
using vexlo::test::StandInServices;

using vexlo::test::makeChord;

namespace
{
// Reads back what the app wrote to its data file, so each test can check what was persisted and
// not only the in-memory state.
juce::var readDataJson() { return juce::JSON::parse (State::getDataFile().loadFileAsString()); }

// Builds a session reply body whose chords each carry one note, counting up from 50; for example,
// chordReply (7, false, { "C", "G" }) gives C on note 50 and G on note 51, success false,
// newCreditBalance 7 and a rawResponse text the tests can tell apart from the app's own message.
juce::String chordReply (int credits, bool success, std::initializer_list<const char*> names)
{
    juce::String chords;
    int note = 50;
    for (auto* name : names)
        chords << (chords.isEmpty() ? "" : ",") << R"({"name":")" << name << R"(","notes":[)" << note++ << "]}";
    return R"({"id":"sess-9","chords":[)" + chords + R"(],"success":)" + (success ? "true" : "false") +
           R"(,"newCreditBalance":)" + juce::String (credits) + R"(,"rawResponse":"from the service"})";
}

// Subscribes to the app's signals on construction and appends every emitted value in order, so a
// test can compare the exact sequence one request produced rather than only the final state.
struct Recorder
{
    explicit Recorder (VexloApp& app)
    {
        removers.push_back (app.requestError.on (
            [this] (std::tuple<bool, juce::String> e)
            {
                // Only errors whose first tuple element is true are kept; any others never reach
                // the errors list.
                if (std::get<0> (e))
                    errors.add (std::get<1> (e));
            }));
        removers.push_back (app.generatingChanged.on ([this] (bool g) { generating.push_back (g); }));
        removers.push_back (app.creditsChanged.on ([this] (int c) { credits.push_back (c); }));
        moreCredits = app.needMoreCredits.subscribe ([this] (bool v) { needMore.push_back (v); });
    }
    // The subscriptions in removers are reset in the destructor body, before any member is
    // destroyed, so those callbacks are dropped while the lists they append to still exist.
    ~Recorder()
    {
        for (auto& remove : removers)
            remove.reset();
    }

    // removers holds what on() returns for the three signals; moreCredits holds what subscribe()
    // returns for needMoreCredits.
    std::vector<vexlo::Subscription> removers;
    vexlo::Subscription moreCredits;
    juce::StringArray errors;
    std::vector<bool> generating, needMore;
    std::vector<int> credits;
};

// The local services run once for the whole suite, while each test gets a fresh VexloApp, a
// freshly reset service and no data file.
class ControllerService : public ::testing::Test
{
public:
    // Started once per suite; SetUp asserts the services are running before each test touches
    // them.
    static void SetUpTestSuite() { services = std::make_unique<StandInServices>(); }
    static void TearDownTestSuite() { services.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE (services->isRunning());
        // Resetting clears the service's request log and accounts, which is why every reset in the
        // tests is followed by a new signIn.
        services->reset();
        // The data file is deleted before the app is built, so a new app cannot load anything a
        // previous test saved.
        State::getDataFile().deleteFile();

        app = std::make_unique<VexloApp>();
        app->state.chordBankHistory.clear();
        app->state.chordPacks.clear();
        // The stored balance of 3 differs from the account's 10, so a test can tell whether the
        // shown balance came from the service or was left untouched.
        app->state.credits = 3;
        app->apiClient.baseUrl = services->chordServiceUrl();
        signIn ("demo@vexlo.test", 10);
    }

    // release is called before the wait, and the app is only destroyed once its client reports no
    // request in progress (bounded to 5000 ms), so no reply arrives into a destroyed app.
    void TearDown() override
    {
        if (services)
            services->release();
        pumpUntil ([this] { return !app->apiClient.requestInProgress; }, 5000);
        app.reset();
        State::getDataFile().deleteFile();
    }

    // The token is written both to the saved state and to the client, since the tests treat these
    // as separate copies and some clear only one of them.
    void signIn (const juce::String& email, int credits, bool verified = true)
    {
        const auto token = services->addAccount (email, credits, verified);
        app->state.apiToken = token;
        app->apiClient.apiToken = token;
    }

    // Runs one request to its end; the values handed to done.
    std::vector<bool> generate (const juce::String& prompt = "neo-soul chords in E minor")
    {
        // Every call to the callback is recorded, so a caller can check that done ran exactly once
        // and with which value.
        std::vector<bool> done;
        app->generateNewSession (prompt, [&] (bool ok) { done.push_back (ok); });
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void; on a timeout the empty vector makes the caller's comparison fail
        // instead.
        EXPECT_TRUE (pumpUntil ([&] { return !done.empty(); }));
        return done;
    }

    static std::unique_ptr<StandInServices> services;
    std::unique_ptr<VexloApp> app;
};

// Definition of the suite-wide static; it stays null outside SetUpTestSuite and TearDownTestSuite,
// which is why TearDown checks it.
std::unique_ptr<StandInServices> ControllerService::services;
} // namespace

// Each case arranges one service answer and then checks everything one new-session request
// changes: the callback, shown error, credits, history, the needMoreCredits value and the saved
// file.
TEST_F (ControllerService, StatusTableOfANewSession)
{
    struct Case
    {
        const char* what;
        std::function<void (ControllerService&)> arrange;
        // The error is compared as a whole list, so one expected text also means exactly one error
        // was shown.
        const char* error; // nullptr: no error shown
        // For example, the success case uses -1 and reads the demo account's balance after the
        // request, so it holds whatever the service charged.
        int credits;       // the balance afterwards (-1: the service's own count)
        int historyAdded;
        bool saved;
        std::vector<bool> needMore;
        bool done;
    };

    const Case cases[] = {
        { "success", [] (ControllerService&) {}, nullptr, -1, 1, true, {}, true },
        { "success false",
          [] (ControllerService&)
          {
              // A 200 reply whose success is false: credits become the reply's 7, one history
              // entry is still added and saved, but done reports false.
              services->misbehave ("/api/sessions", "status",
                                   [] (juce::DynamicObject& rule)
                                   {
                                       rule.setProperty ("status", 200);
                                       rule.setProperty ("body", chordReply (7, false, { "C", "G" }));
                                   });
          },
          "Failed to generate chords. Please try again with a new prompt.",
          7,
          1,
          true,
          {},
          false },
        { "402",
          [] (ControllerService& t) { t.signIn ("broke@vexlo.test", 0); },
          "Insufficient credits!",
          0,
          0,
          true,
          { false },
          false },
        { "428",
          [] (ControllerService& t) { t.signIn ("unverified@vexlo.test", 0, false); },
          "Verify your account to get additional credits.",
          0,
          0,
          true,
          { true },
          false },
        { "409",
          [] (ControllerService&)
          {
              // A 409 leaves the stored 3 credits and the history untouched and writes no data
              // file.
              services->misbehave ("/api/sessions", "status",
                                   [] (juce::DynamicObject& rule) { rule.setProperty ("status", 409); });
          },
          "Please update Vexlo to continue generating chords.",
          3,
          0,
          false,
          {},
          false },
        { "500",
          [] (ControllerService&)
          {
              services->misbehave ("/api/sessions", "status",
                                   [] (juce::DynamicObject& rule) { rule.setProperty ("status", 500); });
          },
          "Unexpected server error",
          3,
          0,
          false,
          {},
          false },
        { "not JSON",
          [] (ControllerService&) { services->misbehave ("/api/sessions", "not-json"); },
          "Unexpected server error",
          3,
          0,
          false,
          {},
          false },
        { "client without token",
          [] (ControllerService& t) { t.app->apiClient.apiToken = {}; },
          "Unexpected server error",
          3,
          0,
          false,
          {},
          false },
    };

    // TearDown then SetUp give every case a fresh app and service; the fixture's own SetUp ran
    // before the body and its TearDown runs after it, so the last case is cleaned up too.
    for (const auto& c : cases)
    {
        TearDown();
        SetUp();
        c.arrange (*this);
        // Built after arrange and destroyed at the end of each iteration, before the next TearDown
        // destroys the app it subscribed to, so it records only this request's signals.
        Recorder seen (*app);

        const auto done = generate();
        // Read after the request so that, in the success case, the service's charge is already
        // applied.
        const auto expectedCredits = c.credits >= 0 ? c.credits : services->creditsOf ("demo@vexlo.test");

        EXPECT_EQ (done, std::vector<bool> { c.done }) << c.what;
        EXPECT_EQ (seen.errors, c.error ? juce::StringArray (c.error) : juce::StringArray()) << c.what;
        EXPECT_EQ (app->state.credits, expectedCredits) << c.what;
        // creditsChanged fires exactly once per request, even when the value stays at the stored
        // 3.
        EXPECT_EQ (seen.credits, std::vector<int> { expectedCredits }) << c.what;
        // Every case, failures included, reports generating as true and then false, so the busy
        // state always ends.
        EXPECT_EQ (seen.generating, (std::vector<bool> { true, false })) << c.what;
        EXPECT_EQ (seen.needMore, c.needMore) << c.what;
        EXPECT_EQ ((int) app->state.chordBankHistory.size(), c.historyAdded) << c.what;
        EXPECT_FALSE (app->apiClient.requestInProgress) << c.what;

        // Parsed before the existence check; the result is only used when the case expects a saved
        // file.
        const auto file = readDataJson();
        EXPECT_EQ (State::getDataFile().existsAsFile(), c.saved) << c.what;
        if (c.saved)
        {
            EXPECT_EQ ((int) file["credits"], expectedCredits) << c.what;
            EXPECT_EQ (file["chordBankHistory"].size(), c.historyAdded) << c.what;
        }
    }

    // The kept failure carries the fixed text, not the service's.
    TearDown();
    // This request is checked apart from the table, against the text stored in the history entry
    // rather than against the shown error.
    SetUp();
    services->misbehave ("/api/sessions", "status",
                         [] (juce::DynamicObject& rule)
                         {
                             rule.setProperty ("status", 200);
                             rule.setProperty ("body", chordReply (7, false, { "C" }));
                         });
    generate();
    ASSERT_EQ (app->state.chordBankHistory.size(), 1u);
    // The history entry keeps the fixed failure text, not the reply's rawResponse "from the
    // service", both in memory and in the data file.
    EXPECT_EQ (app->state.chordBankHistory[0].rawResponse,
               "Failed to generate chords. Please try again with a new prompt.");
    EXPECT_EQ (readDataJson()["chordBankHistory"][0]["rawResponse"].toString(),
               "Failed to generate chords. Please try again with a new prompt.");
}

// The first request is slowed so that it is still in flight when the second one is issued from the
// same thread.
TEST_F (ControllerService, SecondRequestIsRefusedWhileTheFirstRuns)
{
    // The delay rule keeps the first request running while both calls are made.
    services->misbehave ("/api/sessions", "slow", [] (juce::DynamicObject& rule) { rule.setProperty ("delay", 0.5); });
    Recorder seen (*app);

    std::vector<bool> first, second;
    app->generateNewSession ("first", [&] (bool ok) { first.push_back (ok); });
    app->generateNewSession ("second", [&] (bool ok) { second.push_back (ok); });

    // Refused at once, before the call returned.
    EXPECT_EQ (second, std::vector<bool> { false });
    EXPECT_EQ (seen.errors, juce::StringArray ("Unexpected server error"));
    // The first request has not finished yet, so this sequence comes only from its start and the
    // refused second; the refusal reports the stored balance of 3 once.
    EXPECT_EQ (seen.generating, (std::vector<bool> { true, true, false }));
    EXPECT_EQ (seen.credits, std::vector<int> { 3 });

    ASSERT_TRUE (pumpUntil ([&] { return !first.empty(); }));
    EXPECT_EQ (first, std::vector<bool> { true });
    ASSERT_EQ (app->state.chordBankHistory.size(), 1u);
    // The history bank's name is the prompt, so this entry came from the first request.
    EXPECT_EQ (app->state.chordBankHistory[0].chords->name, "first");
    // Only one request reached the service; the refused one was never sent.
    EXPECT_EQ (services->requests().size(), 1);
}

TEST_F (ControllerService, ModifyKeepsFavouritesOnTheirKeys)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->sessionId = "sess-1";
    // Fav is favourited on key 60 and Plain sits on key 61, so the result shows which chord
    // survives a modify and on which key.
    bank->addChord (makeChord ("Fav", { 60, 64, 67 }, true), 60);
    bank->addChord (makeChord ("Plain", { 62, 65, 69 }), 61);

    // The wildcard rule answers the modify request for the existing session with three new chords
    // and a balance of 9.
    services->misbehave ("/api/sessions/*", "status",
                         [] (juce::DynamicObject& rule)
                         {
                             rule.setProperty ("status", 200);
                             rule.setProperty ("body", chordReply (9, true, { "N1", "N2", "N3" }));
                         });

    std::vector<bool> done;
    app->modifyChords ("make these chords more complex", bank, [&] (bool ok) { done.push_back (ok); });
    ASSERT_TRUE (pumpUntil ([&] { return !done.empty(); }));
    EXPECT_EQ (done, std::vector<bool> { true });

    ASSERT_EQ (app->state.chordBankHistory.size(), 1u);
    const auto& result = *app->state.chordBankHistory[0].chords;
    // Four chords: the favourite stays on 60, Plain is gone, and N1 to N3 fill keys 61, 62 and 63
    // in reply order.
    ASSERT_EQ (result.chords.size(), 4u);
    EXPECT_EQ (result.name, "make these chords more complex");
    EXPECT_EQ (result.chords[(size_t) result.chordIndexForKey (60)].name, "Fav");
    EXPECT_TRUE (result.chords[(size_t) result.chordIndexForKey (60)].favorited);
    EXPECT_EQ (result.chords[(size_t) result.chordIndexForKey (61)].name, "N1");
    EXPECT_EQ (result.chords[(size_t) result.chordIndexForKey (62)].name, "N2");
    EXPECT_EQ (result.chords[(size_t) result.chordIndexForKey (63)].name, "N3");

    const auto requests = services->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), "/api/sessions/sess-1");
    // A bank that already has a session is modified on its own session path and sends no
    // existingBank.
    EXPECT_FALSE (requests[0]["body"].toString().contains ("existingBank"));

    // The saved history holds the favourite too.
    EXPECT_TRUE (juce::JSON::toString (readDataJson()["chordBankHistory"][0]["chords"]).contains ("\"Fav\""));
}

// A bank with fromPack set is sent to the plain sessions path together with all its chords, and
// the result is named as the pack name and the prompt joined by " - ".
TEST_F (ControllerService, ModifyOfAPackBankStartsASeededSession)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->name = "Midnight Soul - Slow Burn";
    bank->sessionId = "pack";
    bank->fromPack = true;
    // Keys 48 to 50, with the favourite Cm9 on 49.
    bank->addChord (makeChord ("Ebmaj7", { 63, 67, 70, 74 }), 48);
    bank->addChord (makeChord ("Cm9", { 60, 63, 67, 70, 74 }, true), 49);
    bank->addChord (makeChord ("Fm7", { 65, 68, 72, 75 }), 50);

    std::vector<bool> done;
    app->modifyChords ("change the voicings", bank, [&] (bool ok) { done.push_back (ok); });
    ASSERT_TRUE (pumpUntil ([&] { return !done.empty(); }));
    ASSERT_EQ (done, std::vector<bool> { true });

    const auto requests = services->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), "/api/sessions");
    const auto body = juce::JSON::parse (requests[0]["body"].toString());
    EXPECT_EQ (body["existingBank"]["name"].toString(), "Midnight Soul - Slow Burn");
    EXPECT_EQ (body["existingBank"]["chords"].size(), 3);

    const auto& result = *app->state.chordBankHistory.at (0).chords;
    EXPECT_EQ (result.name, "Midnight Soul - Slow Burn - change the voicings");
    // Nothing lands below the pack's lowest key 48.
    EXPECT_EQ (result.chordIndexForKey (47), -1);
    EXPECT_EQ (result.chordIndexForKey (48), 0); // the service's first chord starts at the pack's key
    const auto favourite = result.chordIndexForKey (49);
    ASSERT_GE (favourite, 0);
    EXPECT_EQ (result.chords[(size_t) favourite].name, "Cm9");
    EXPECT_TRUE (result.chords[(size_t) favourite].favorited);
}

TEST_F (ControllerService, OneUsageReportPerProcessWithoutLosingCounts)
{
    // Sets the latest version the service reports, which the report body is checked against below.
    services->control ("latest-version", juce::JSON::parse (R"({"latestVersion":"1.4.2"})"));
    app->state.chordTriggerCount = 9;
    app->state.chordTriggerDeltaCount = 5;
    app->pluginHostDesc = "Test Host";

    // The audio thread keeps counting while the report takes the delta.
    std::atomic<bool> counting { true };
    std::atomic<int> counted { 0 };
    // Keeps adding to the delta while the report is being built; counted tracks every increment,
    // so the check below can show that none were lost.
    std::thread audio (
        [&]
        {
            while (counting)
            {
                app->state.chordTriggerDeltaCount.fetch_add (1);
                counted.fetch_add (1);
            }
        });

    app->sendTelemetry();
    // The second call sends nothing; only one request reaches the service.
    app->sendTelemetry(); // once per process
    counting = false;
    audio.join();

    ASSERT_TRUE (pumpUntil ([&] { return services->requests().size() >= 1; }));
    // The extra 200 ms of dispatching gives a second report time to show up if one had been sent.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    const auto requests = services->requests();
    ASSERT_EQ (requests.size(), 1);
    EXPECT_EQ (requests[0]["path"].toString(), "/api/telemetry");
    const auto body = juce::JSON::parse (requests[0]["body"].toString());
    const int reported = (int) body["chordTriggerDeltaCount"];
    // Whatever the report took, plus what is left in the delta, must equal the starting 5 plus
    // every increment the thread made.
    EXPECT_EQ (reported + app->state.chordTriggerDeltaCount.load(), 5 + counted.load());
    EXPECT_EQ ((int) body["chordTriggerCount"], 9);
    EXPECT_EQ (body["pluginHostDesc"].toString(), "Test Host");
    EXPECT_EQ (body["vexloPluginVersion"].toString(), "1.4.2");
    EXPECT_EQ (body["operatingSystemName"].toString(), juce::SystemStats::getOperatingSystemName());

    juce::StringArray keys;
    for (const auto& p : body.getDynamicObject()->getProperties())
        keys.add (p.name.toString());
    // The joined keys pin both the field set and the order in which the fields appear in the body.
    EXPECT_EQ (keys.joinIntoString (","), "pluginHostDesc,chordTriggerCount,chordTriggerDeltaCount,operatingSystemType,"
                                          "operatingSystemName,userLanguage,userRegion,vexloLanguage,historySize,"
                                          "vexloPluginVersion");
}

// With no token in the saved state, startupTask sends nothing and leaves both flags false, so a
// later call can still send the report and request the packs.
TEST_F (ControllerService, UsageReportWithoutATokenWaitsForALaterOne)
{
    app->state.apiToken = {};
    app->startupTask();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);
    EXPECT_TRUE (services->requests().isEmpty());
    EXPECT_FALSE (app->telemetrySent);
    EXPECT_FALSE (app->packsRequested);
}

// Each report answer carries a latest version; a newer one should nag only the first time it is
// announced, and nag again only after the flag was cleared.
TEST_F (ControllerService, UpdateNoticeNagsOnceForANewerVersion)
{
    std::vector<std::pair<juce::String, bool>> notices;
    auto token = app->updateAvailable.subscribe ([&] (juce::String v, bool nag) { notices.emplace_back (v, nag); });
    std::vector<int> credits;
    auto removeCredits = app->creditsChanged.on ([&] (int c) { credits.push_back (c); });

    // Clearing telemetrySent allows another report in the same process; a new creditsChanged value
    // marks that the answer has been handled.
    const auto report = [&] (const char* latest)
    {
        services->control ("latest-version",
                           juce::JSON::parse (juce::String (R"({"latestVersion":")") + latest + "\"}"));
        app->telemetrySent = false; // as in a new process
        const auto before = credits.size();
        app->sendTelemetry();
        EXPECT_TRUE (pumpUntil ([&] { return credits.size() > before; })) << latest;
    };

    report ("1.5.0");
    // The same newer version again: announced without a nag, while updateHasNagged stays set.
    report ("1.5.0");
    EXPECT_TRUE (app->state.updateHasNagged);
    // 1.4.2 produces no notice and clears the flag, so the next 1.5.0 nags again.
    report ("1.4.2");
    EXPECT_FALSE (app->state.updateHasNagged);
    report ("1.5.0");

    EXPECT_EQ (notices, (std::vector<std::pair<juce::String, bool>> {
                            { "1.5.0", true }, { "1.5.0", false }, { "1.5.0", true } }));
    EXPECT_EQ (app->latestVersion, "1.5.0");
    // The last credits value is the service's balance for the account.
    EXPECT_EQ (credits.back(), services->creditsOf ("demo@vexlo.test"));
    removeCredits.reset();
}

// Every start is answered, mostly with what is stored already: only a change may mark the state
// for saving, so that an instance that changed nothing writes nothing.
TEST_F (ControllerService, UsageReportAnswerMarksTheStateOnlyForAChange)
{
    // Each case sets the stored values before one report; dirty tells whether the answer marked
    // the state for saving.
    struct Case
    {
        const char* name;
        int storedCredits;
        bool nagged;
        int delta;
        const char* latest;
        bool dirty, naggedAfter;
    };
    const std::vector<Case> cases {
        { "nothing changed", 10, false, 0, "1.4.2", false, false },
        { "newer version, already announced", 10, true, 0, "1.5.0", false, true },
        { "credits changed", 3, false, 0, "1.4.2", true, false },
        { "chords counted since the last report", 10, false, 4, "1.4.2", true, false },
        { "no newer version any more", 10, true, 0, "1.4.2", true, false },
        { "newer version, first announced", 10, false, 0, "1.5.0", true, true },
    };

    std::vector<int> credits;
    auto removeCredits = app->creditsChanged.on ([&] (int c) { credits.push_back (c); });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        services->control ("latest-version",
                           juce::JSON::parse (juce::String (R"({"latestVersion":")") + c.latest + "\"}"));
        app->state.credits = c.storedCredits;
        app->state.updateHasNagged = c.nagged;
        app->state.chordTriggerDeltaCount = c.delta;
        // Cleared before each report, so only this answer can set it.
        app->state.dirty = false;
        app->telemetrySent = false; // as in a new process

        const auto before = credits.size();
        app->sendTelemetry();
        ASSERT_TRUE (pumpUntil ([&] { return credits.size() > before; }));

        EXPECT_EQ (app->state.dirty.load(), c.dirty);
        EXPECT_EQ (app->state.updateHasNagged, c.naggedAfter);
        // After every answer the credits equal the account's 10 and the delta is back to 0.
        EXPECT_EQ (app->state.credits, 10);
        EXPECT_EQ (app->state.chordTriggerDeltaCount.load(), 0);
    }
    removeCredits.reset();
}

TEST_F (ControllerService, PackSyncDecisions)
{
    int loaded = 0;
    auto token = app->packsLoaded.subscribe ([&] (bool) { ++loaded; });
    // The sync is over when packsRequested is false again, whether it succeeded or failed.
    const auto sync = [&]
    {
        app->loadPacks();
        EXPECT_TRUE (pumpUntil ([&] { return !app->packsRequested; }));
    };
    // Joins the paths of all requests since the last service reset, so one string shows which pack
    // calls were made and in what order.
    const auto packRequests = [&]
    {
        juce::StringArray paths;
        for (const auto& r : services->requests())
            paths.add (r["path"].toString());
        return paths.joinIntoString (" ");
    };

    // Nothing stored: ids, then the full list, saved and announced.
    sync();
    // The demo account owns five packs; with none stored, the id list is followed by the full
    // list.
    EXPECT_EQ (packRequests(), "/api/packs?id-only=1 /api/packs");
    ASSERT_EQ (app->state.chordPacks.size(), 5u);
    EXPECT_EQ (loaded, 1);
    EXPECT_EQ (readDataJson()["chord_packs"].size(), 5);

    // The same ids: no second request, no save, no announcement.
    services->reset();
    signIn ("demo@vexlo.test", 10);
    // Deleting the file shows whether this sync saves anything; it should not.
    State::getDataFile().deleteFile();
    sync();
    EXPECT_EQ (packRequests(), "/api/packs?id-only=1");
    EXPECT_FALSE (State::getDataFile().exists());
    EXPECT_EQ (loaded, 1);

    // One new id: the full list replaces the stored one.
    app->state.chordPacks.pop_back();
    services->reset();
    signIn ("demo@vexlo.test", 10);
    sync();
    EXPECT_EQ (packRequests(), "/api/packs?id-only=1 /api/packs");
    EXPECT_EQ (app->state.chordPacks.size(), 5u);
    EXPECT_EQ (loaded, 2);

    // An empty id list leaves the stored packs alone.
    services->reset();
    // The juce::var takes ownership of the reference-counted DynamicObject, so the account needs
    // no explicit delete.
    auto* account = new juce::DynamicObject();
    juce::var json (account);
    account->setProperty ("email", "nopacks@vexlo.test");
    account->setProperty ("password", "x");
    account->setProperty ("token", "token-nopacks");
    account->setProperty ("credits", 1);
    account->setProperty ("verified", true);
    account->setProperty ("packs", juce::Array<juce::var>());
    services->control ("accounts", json);
    // Both the state and the client use the new account's token.
    app->state.apiToken = app->apiClient.apiToken = "token-nopacks";
    sync();
    EXPECT_EQ (packRequests(), "/api/packs?id-only=1");
    EXPECT_EQ (app->state.chordPacks.size(), 5u);

    // A failed fetch ends the sync; Refresh (another loadPacks) starts a new one.
    services->reset();
    signIn ("demo@vexlo.test", 10);
    app->state.chordPacks.clear();
    // With times set to 1 the failure answers a single request, so the second sync below gets
    // through.
    services->misbehave ("/api/packs", "status",
                         [] (juce::DynamicObject& rule)
                         {
                             rule.setProperty ("status", 503);
                             rule.setProperty ("times", 1);
                         });
    sync();
    EXPECT_TRUE (app->state.chordPacks.empty());
    sync();
    EXPECT_EQ (app->state.chordPacks.size(), 5u);
    // Only the first, third and last syncs announced packs; syncs that found no change or failed
    // did not.
    EXPECT_EQ (loaded, 3);
}

TEST_F (ControllerService, AServiceThatNeverAnswersEndsEachRequestAtItsBound)
{
    // Both bound pairs are made small, so a hung request ends within pumpUntil's wait.
    app->apiClient.chordBounds = app->apiClient.quickBounds = { 1000, 1500 };
    Recorder recorder (*app);
    int loaded = 0;
    auto token = app->packsLoaded.subscribe ([&] (bool) { ++loaded; });

    // A hung pack fetch ends the sync, so the next one runs.
    services->misbehave ("/api/packs", "hang", [] (juce::DynamicObject& rule) { rule.setProperty ("times", 1); });
    app->loadPacks();
    ASSERT_TRUE (pumpUntil ([&] { return !app->packsRequested; }));
    EXPECT_TRUE (app->state.chordPacks.empty());
    app->loadPacks();
    ASSERT_TRUE (pumpUntil ([&] { return !app->packsRequested; }));
    EXPECT_EQ (app->state.chordPacks.size(), 5u);
    EXPECT_EQ (loaded, 1);

    // A hung generation ends as a failed one, and the next request is not refused as in progress.
    services->misbehave ("/api/sessions", "hang", [] (juce::DynamicObject& rule) { rule.setProperty ("times", 1); });
    // The hung generation reports false with the generic error, and the busy state ends with true
    // then false.
    EXPECT_EQ (generate(), std::vector<bool> { false });
    EXPECT_EQ (recorder.errors, juce::StringArray { "Unexpected server error" });
    EXPECT_EQ (recorder.generating, (std::vector<bool> { true, false }));
    // The next generation is not refused, so the in-progress flag was cleared when the hung
    // request ended.
    EXPECT_EQ (generate(), std::vector<bool> { true });
    EXPECT_EQ (app->state.chordBankHistory.size(), 1u);
}

TEST_F (ControllerService, AFullPackListThatCannotBeReadKeepsTheStoredPacks)
{
    int loaded = 0;
    auto token = app->packsLoaded.subscribe ([&] (bool) { ++loaded; });

    app->loadPacks();
    ASSERT_TRUE (pumpUntil ([&] { return !app->packsRequested; }));
    ASSERT_EQ (app->state.chordPacks.size(), 5u);
    // Dropping one stored pack makes the next syncs fetch the full list; the state is marked dirty
    // and saved so the file holds the four-pack state for comparison.
    app->state.chordPacks.pop_back(); // one owned pack is new, so the full list is fetched
    app->state.dirty = true;
    app->state.save();
    const auto saved = State::getDataFile().loadFileAsString();

    // The four bodies are not JSON, have no packs, have packs as an object instead of a list, or
    // are a bare list.
    for (const char* body : { "<html>busy</html>", "{}", R"({"packs":{"packId":"x"}})", "[]" })
    {
        SCOPED_TRACE (body);
        // The id list passes; the full list is the unreadable one.
        services->misbehave ("/api/packs?id-only=1", "pass",
                             [] (juce::DynamicObject& rule) { rule.setProperty ("times", 1); });
        // Both rules last for one request, so each iteration sets them again; this rule is limited
        // to GET.
        services->misbehave ("/api/packs", "status",
                             [body] (juce::DynamicObject& rule)
                             {
                                 rule.setProperty ("status", 200);
                                 rule.setProperty ("body", body);
                                 rule.setProperty ("method", "GET");
                                 rule.setProperty ("times", 1);
                             });
        app->loadPacks();
        ASSERT_TRUE (pumpUntil ([&] { return !app->packsRequested; }));
        // Each unreadable list leaves the four stored packs in memory and the data file unchanged
        // byte for byte.
        EXPECT_EQ (app->state.chordPacks.size(), 4u);
        EXPECT_EQ (State::getDataFile().loadFileAsString(), saved);
    }
    // Only the first sync announced packs; none of the failed full fetches did.
    EXPECT_EQ (loaded, 1);
}
