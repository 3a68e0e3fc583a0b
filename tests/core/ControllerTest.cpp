/*
 * Tests the app controller through its public state and signals. It covers version comparison as a
 * static function, requests that are refused before any request starts when a token or chord bank
 * is missing, and language switching that installs translations, marks the state for saving and
 * announces each code. Each fixture test starts from a fresh VexloApp with its token, history,
 * packs and credits cleared. Each test holds subscription tokens for counting handlers and
 * releases them itself.
 */
#include "core/VexloApp.h"

#include <gtest/gtest.h>

namespace
{
// An isolated controller: its own state (no token unless a test gives one), nothing saved
// to the user's folder (the test runner points the configuration folder at a temp folder).
struct ControllerFixture : ::testing::Test
{
    void SetUp() override
    {
        // Translations are cleared before construction, so the app starts untranslated whatever an
        // earlier test installed.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        app = std::make_unique<VexloApp>();
        // The token is cleared on both the state and the API client, because the tests that need a
        // token set each of them separately.
        app->state.apiToken = {};
        app->apiClient.apiToken = {};
        app->state.chordBankHistory.clear();
        app->state.chordPacks.clear();
        app->state.credits = 0;
    }

    void TearDown() override
    {
        app.reset();
        // Cleared again after the app is gone, so a language chosen by one test does not leak into
        // the next test's translate calls.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    std::unique_ptr<VexloApp> app;
};
} // namespace

TEST (Controller, IsVersionNewer)
{
    struct Case
    {
        const char* latest;
        bool newer;
    };
    const Case cases[] = {
        { "1.4.10", true }, { "1.5", true },         { "2", true },        { "1.4.3", true },  { "1.4.2", false },
        { "1.4", false },   { "1.3.9", false },      { "1.4.2.1", false }, { "", false },      { "abc", false },
        { "v2.0", false },  { "1.4.2-beta", false }, { " 2", true },       { "0.9.9", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (VexloApp::isVersionNewer ("1.4.2", c.latest), c.newer) << c.latest;
}

TEST_F (ControllerFixture, RequestsWithoutATokenOnlyReportFailure)
{
    // All three counters must stay at zero: a request without a token is refused before anything
    // is announced.
    int generating = 0, errors = 0, credits = 0;
    auto r1 = app->generatingChanged.on ([&] (bool) { ++generating; });
    auto r2 = app->requestError.on ([&] (std::tuple<bool, juce::String>) { ++errors; });
    auto r3 = app->creditsChanged.on ([&] (int) { ++credits; });

    std::vector<bool> done;
    // Both completion callbacks run at once with false, in call order, because done is checked
    // with no message loop pumped.
    app->generateNewSession ("neo-soul in E minor", [&] (bool ok) { done.push_back (ok); });
    app->modifyChords ("more complex", std::make_shared<vexlo::ChordBank>(), [&] (bool ok) { done.push_back (ok); });

    EXPECT_EQ (done, (std::vector<bool> { false, false }));
    EXPECT_EQ (generating + errors + credits, 0);
    EXPECT_FALSE (app->apiClient.requestInProgress);
    // Released while the app still exists, before TearDown destroys it.
    r1.reset(), r2.reset(), r3.reset();
}

TEST_F (ControllerFixture, ModifyWithoutABankShowsTheTranslatedHint)
{
    // Setting the token on both copies lets the request pass the token check and reach the
    // chord-bank check.
    app->state.apiToken = "token";
    app->apiClient.apiToken = "token";
    // German is installed so the hint can be checked as translated text rather than as the English
    // key.
    app->setLang ("de");

    int generating = 0;
    std::vector<std::tuple<bool, juce::String>> errors;
    auto r1 = app->generatingChanged.on ([&] (bool) { ++generating; });
    auto r2 = app->requestError.on ([&] (std::tuple<bool, juce::String> e) { errors.push_back (e); });

    std::vector<bool> done;
    app->modifyChords ("simpler", nullptr, [&] (bool ok) { done.push_back (ok); });

    // Exactly one error is expected, with the first element true. Its text equals the translation
    // of the hint but differs from the key itself, which shows a German mapping was used.
    ASSERT_EQ (errors.size(), 1u);
    EXPECT_TRUE (std::get<0> (errors[0]));
    EXPECT_EQ (std::get<1> (errors[0]), juce::translate ("Please select a chord bank or start a new session"));
    EXPECT_NE (std::get<1> (errors[0]), "Please select a chord bank or start a new session"); // German
    EXPECT_EQ (generating, 0);
    EXPECT_EQ (done, (std::vector<bool> { false }));

    // A bank that is neither from a session nor from a pack is refused silently.
    errors.clear();
    // A default-constructed bank passes the null check. It belongs to neither session history nor
    // a pack, both cleared in SetUp, so it fails with no error signal.
    app->modifyChords ("simpler", std::make_shared<vexlo::ChordBank>(), [&] (bool ok) { done.push_back (ok); });
    EXPECT_TRUE (errors.empty());
    EXPECT_EQ (generating, 0);
    EXPECT_EQ (done, (std::vector<bool> { false, false }));
    r1.reset(), r2.reset();
}

TEST_F (ControllerFixture, SetLang)
{
    std::vector<juce::String> announced;
    auto token = app->languageChanged.subscribe ([&] (juce::String code) { announced.push_back (code); });

    // Cleared first, so the check afterwards shows that setLang itself marked the state for
    // saving.
    app->state.dirty = false;
    app->setLang ("de");
    EXPECT_TRUE (app->state.dirty.load());
    EXPECT_EQ (app->state.lang, "de");
    // The UTF-8 bytes are split across two literals so the hex escape does not swallow the
    // following letters, since e is a hex digit.
    EXPECT_EQ (juce::translate ("Close"), juce::String::fromUTF8 ("Schlie\xc3\x9f"
                                                                  "en"));
    EXPECT_EQ (juce::translate ("close"), juce::String::fromUTF8 ("Schlie\xc3\x9f"
                                                                  "en")); // keys ignore case

    app->setLang ("xx"); // unknown: stored and announced, German stays
    EXPECT_EQ (app->state.lang, "xx");
    EXPECT_EQ (juce::translate ("Close"), juce::String::fromUTF8 ("Schlie\xc3\x9f"
                                                                  "en"));

    app->setLang ("DE"); // codes are exact: matches nothing
    EXPECT_EQ (juce::translate ("Close"), juce::String::fromUTF8 ("Schlie\xc3\x9f"
                                                                  "en"));

    // Switching to another known code replaces the German mapping with that language's own.
    app->setLang ("kr");
    EXPECT_EQ (juce::translate ("Close"), juce::String::fromUTF8 ("\xeb\x8b\xab\xea\xb8\xb0"));

    // English installs no mapping, so the key comes back unchanged.
    app->setLang ("en");
    EXPECT_EQ (juce::translate ("Close"), "Close");

    app->state.dirty = false;
    app->setLang ("en"); // the stored code again: nothing to save
    EXPECT_FALSE (app->state.dirty.load());
    EXPECT_EQ (app->state.lang, "en");

    // As at a processor's construction: the stored language is installed, the state not marked.
    app->state.lang = "de";
    // The state already holds de, so setLang installs the mappings but leaves dirty false, and it
    // still announces the code.
    app->setLang ("de");
    EXPECT_FALSE (app->state.dirty.load());
    EXPECT_EQ (juce::translate ("Close"), juce::String::fromUTF8 ("Schlie\xc3\x9f"
                                                                  "en"));

    // Seven codes in call order: every call announces, even the repeated en and the unchanged de.
    EXPECT_EQ (announced, (std::vector<juce::String> { "de", "xx", "DE", "kr", "en", "en", "de" }));
}
