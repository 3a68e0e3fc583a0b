// The sign-in token between processes that share the keyring's one item: each is a real child
// process (tests/support/StateChild.cpp, scripted mode), and the keyring is read without the code
// under test.
#include "support/ScriptedPeer.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using vexlo::testing::keyringItems;
using vexlo::testing::Peer;
using vexlo::testing::secretServiceAvailable;
using vexlo::testing::StateFixture;

namespace
{
std::vector<std::string> secretsOf (const std::vector<vexlo::testing::KeyringItem>& items)
{
    std::vector<std::string> secrets;
    for (const auto& item : items)
        secrets.push_back (item.locked ? "<locked>" : item.secret);
    return secrets;
}
} // namespace

class StateTokenTest : public StateFixture
{
protected:
    // A child in the run's private keyring, with this test's item.
    std::unique_ptr<Peer> start (bool inBackground) const
    {
        return std::make_unique<Peer> (
            configHome, inBackground,
            std::vector<std::string> { "DBUS_SESSION_BUS_ADDRESS=" +
                                           std::string (std::getenv ("DBUS_SESSION_BUS_ADDRESS")),
                                       "VEXLO_TOKEN_SERVICE=" + service.toStdString() });
    }

    // A child in a keyring of its own (started by tests/support/with-keyring with the password the
    // child unlocks it with), so that the keyring can be locked without touching the run's.
    std::unique_ptr<Peer> startInOwnKeyring() const
    {
        return std::make_unique<Peer> (configHome, false,
                                       std::vector<std::string> { "-u", "VEXLO_IN_KEYRING", "-u",
                                                                  "VEXLO_KEYRING_STARTED", "-u", "VEXLO_SECRET_SERVICE",
                                                                  "-u", "DISPLAY",
                                                                  "VEXLO_TOKEN_SERVICE=" + service.toStdString() },
                                       std::vector<std::string> { VEXLO_TEST_SUPPORT_DIR "/with-keyring" });
    }

    // data.json's velocity level; "unreadable" when the file is not a JSON object.
    std::string velocityInFile() const
    {
        const auto json = juce::JSON::parse (dataFile());
        return json.isObject() ? json["velocityLevel"].toString().toStdString() : "unreadable";
    }

    // The token data.json holds, in brackets; "none" without the key.
    std::string fileToken() const
    {
        const auto json = juce::JSON::parse (dataFile());
        return json.hasProperty ("apiToken") ? "[" + json["apiToken"].toString().toStdString() + "]" : "none";
    }
};

// Two processes (a host and the standalone) both start signed in with token T. One of them signs out
// or signs in as another account; then the other saves a change of its own. The keyring keeps what
// the sign-in or sign-out left, and the next start reads that; the process that changed nothing keeps
// its session in memory.
TEST_F (StateTokenTest, ASaveLeavesTheKeyringAsTheLastSignInOrSignOutLeftIt)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    const std::string loaded = "tok-both-loaded-41d", other = "tok-other-account-2b7";
    struct Case
    {
        const char* what;
        bool bChanges;                  // false: A changes the token, B only saves a setting afterwards
        std::string command;            // the sign-in or sign-out
        std::vector<std::string> after; // the keyring's items after B's save
        std::string bHolds;             // B's token in memory afterwards
    };
    const Case cases[] = {
        { "A signs out", false, "logout", {}, loaded },
        { "A signs in as another account", false, "login " + other, { other }, loaded },
        { "B itself signs out", true, "logout", {}, "" },
        { "B itself signs in as another account", true, "login " + other, { other }, other },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dataFile().getParentDirectory().deleteRecursively();
        ASSERT_TRUE (store().write (juce::String (loaded)));

        auto a = start (true);
        auto b = start (true); // writes on its writer thread, as the plug-in does
        ASSERT_TRUE (a->started && b->started);
        ASSERT_EQ (a->ask ("token"), "token=[" + loaded + "]");
        ASSERT_EQ (b->ask ("token"), "token=[" + loaded + "]");

        auto& changer = c.bChanges ? *b : *a;
        ASSERT_EQ (changer.ask (c.command), "ok=saved");
        ASSERT_EQ (changer.ask ("wait"), "ok dirty=0");
        ASSERT_EQ (secretsOf (keyringItems (service)), c.after) << "the sign-in or sign-out itself";

        // A played chord or a turned knob: B saves, for a reason of its own.
        ASSERT_EQ (b->ask ("velocity 93"), "ok=93");
        ASSERT_EQ (b->ask ("save"), "ok=saved");
        ASSERT_EQ (b->ask ("wait"), "ok dirty=0");
        EXPECT_EQ ((int) juce::JSON::parse (dataFile())["velocityLevel"], 93) << "B's save was written";

        EXPECT_EQ (secretsOf (keyringItems (service)), c.after);
        EXPECT_EQ (b->ask ("token"), "token=[" + c.bHolds + "]");

        auto next = start (false);
        ASSERT_TRUE (next->started);
        EXPECT_EQ (next->ask ("token"), "token=[" + (c.after.empty() ? std::string() : c.after[0]) + "]")
            << "what the next start loads";

        EXPECT_TRUE (a->quit() && b->quit() && next->quit());
        EXPECT_TRUE (filesContaining (juce::String (loaded)).isEmpty());
        EXPECT_TRUE (filesContaining (juce::String (other)).isEmpty());
    }
}

// An older version's data.json carries the token, and two processes start from it before either
// saves. The first to save moves the token into the keyring and out of the file; the other does not
// move it again, so what the first did since (a sign-out) stands, while its own sign-out still
// reaches the keyring.
TEST_F (StateTokenTest, ATokenTheFileCarriedIsMovedOnceWhenTwoProcessesLoadedIt)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    const std::string carried = "tok-carried-by-both-6d1";
    struct Case
    {
        const char* what;
        const char* aThen;              // after moving the token: nullptr, or A's sign-out
        const char* bThen;              // then B: a setting saved, or its own sign-out
        std::vector<std::string> after; // the keyring's items at the end
    };
    const Case cases[] = {
        { "A moves it and signs out, B saves a setting", "logout", "velocity", {} },
        { "A moves it, B saves a setting", nullptr, "velocity", { carried } },
        { "A moves it, B signs out", nullptr, "logout", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dataFile().getParentDirectory().deleteRecursively();
        writeDataFile (R"({"apiToken": ")" + carried + R"(", "username": "ann"})");

        auto a = start (false);
        auto b = start (true);
        ASSERT_TRUE (a->started && b->started);
        ASSERT_EQ (a->ask ("token"), "token=[" + carried + "]");
        ASSERT_EQ (b->ask ("token"), "token=[" + carried + "]");

        ASSERT_EQ (a->ask ("save"), "ok=saved");
        ASSERT_EQ (secretsOf (keyringItems (service)), std::vector<std::string> { carried }) << "A moved it";
        ASSERT_EQ (fileToken(), "none");
        if (c.aThen != nullptr)
        {
            ASSERT_EQ (a->ask (c.aThen), "ok=saved");
        }

        if (std::string (c.bThen) == "velocity")
        {
            ASSERT_EQ (b->ask ("velocity 93"), "ok=93");
            ASSERT_EQ (b->ask ("save"), "ok=saved");
        }
        else
        {
            ASSERT_EQ (b->ask (c.bThen), "ok=saved");
        }
        ASSERT_EQ (b->ask ("wait"), "ok dirty=0");

        EXPECT_EQ (secretsOf (keyringItems (service)), c.after);
        EXPECT_EQ (fileToken(), "none") << "the token went back into data.json";
        auto next = start (false);
        ASSERT_TRUE (next->started);
        EXPECT_EQ (next->ask ("token"), "token=[" + (c.after.empty() ? std::string() : c.after[0]) + "]");
        EXPECT_TRUE (a->quit() && b->quit() && next->quit());
    }
}

// The keyring may be locked (a screen lock, a session not yet unlocked) when the plug-in signs in,
// signs out, saves or starts, and slow or out of reach when it starts. A token or a sign-out it
// refused reaches it at a later save once it is unlocked, at the plug-in's close at the latest; a
// start that found it locked, or could not read it, and so read no token, never removes the token
// from it. Each case is one process in a
// keyring of its own, whose answers are checked step by step ("#file": data.json's token).
TEST_F (StateTokenTest, ALockedKeyringTakesARefusedTokenLaterAndLosesNone)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    struct Step
    {
        std::string command, answer;
    };
    struct Case
    {
        const char* what;
        const char* file; // data.json before the start; nullptr: none
        std::vector<Step> steps;
    };
    std::vector<Case> cases = {
        { "a sign-in the locked keyring refused",
          nullptr,
          { { "items", "items=" },
            { "lock", "locked=ok" },
            { "login tok-refused-first-7c2", "ok=saved" },
            { "unlock", "unlocked=ok" },
            { "items", "items=" },
            { "velocity 90", "ok=90" },
            { "save", "ok=saved" },
            { "items", "items=[tok-refused-first-7c2]" },
            { "fresh", "fresh=[tok-refused-first-7c2]" },
            { "#file", "none" } } },
        { "a token data.json carried, refused by the locked keyring",
          R"({"apiToken": "tok-legacy-5a9", "username": "ann"})",
          { { "token", "token=[tok-legacy-5a9]" },
            { "lock", "locked=ok" },
            { "save", "ok=saved" },
            { "#file", "[tok-legacy-5a9]" },
            { "unlock", "unlocked=ok" },
            { "items", "items=" },
            { "save", "ok=saved" },
            { "items", "items=[tok-legacy-5a9]" },
            { "#file", "none" },
            { "fresh", "fresh=[tok-legacy-5a9]" } } },
        { "a start that found the keyring locked",
          nullptr,
          { { "store tok-kept-while-locked-e08", "stored=ok" },
            { "lock", "locked=ok" },
            { "restart", "ready=1" },
            { "token", "token=[]" },
            { "unlock", "unlocked=ok" },
            { "velocity 90", "ok=90" },
            { "save", "ok=saved" },
            { "items", "items=[tok-kept-while-locked-e08]" },
            { "fresh", "fresh=[tok-kept-while-locked-e08]" },
            // Its own sign-in still reaches the keyring.
            { "login tok-signed-in-after-3f6", "ok=saved" },
            { "items", "items=[tok-signed-in-after-3f6]" },
            { "#file", "none" } } },
        { "a sign-out the locked keyring refused",
          nullptr,
          { { "store tok-signed-out-while-locked-a41", "stored=ok" },
            { "restart", "ready=1" },
            { "token", "token=[tok-signed-out-while-locked-a41]" },
            { "lock", "locked=ok" },
            { "logout", "ok=saved" },
            { "unlock", "unlocked=ok" },
            { "items", "items=[tok-signed-out-while-locked-a41]" },
            { "velocity 90", "ok=90" },
            { "save", "ok=saved" },
            { "items", "items=" },
            { "fresh", "fresh=[]" },
            { "#file", "none" } } },
    };
    // Unlocked, nothing else changes until the plug-in closes: its save when it goes (close) is
    // the one that writes what the keyring refused. A keyring that stays locked to the end is
    // written nothing and loses nothing at the close, and data.json keeps what was saved.
    const std::vector<Case> refusedUntilTheClose = {
        { "a sign-out under the lock, written at the close",
          nullptr,
          { { "store tok-out-at-close-9d3", "stored=ok" },
            { "restart", "ready=1" },
            { "token", "token=[tok-out-at-close-9d3]" },
            { "lock", "locked=ok" },
            { "logout", "ok=saved" },
            { "wait", "ok dirty=1" },
            { "unlock", "unlocked=ok" },
            { "items", "items=[tok-out-at-close-9d3]" },
            { "close", "closed=saved" },
            { "items", "items=" },
            { "fresh", "fresh=[]" },
            { "#file", "none" } } },
        { "a sign-in under the lock, written at the close",
          nullptr,
          { { "store tok-before-sign-in-1c8", "stored=ok" },
            { "restart", "ready=1" },
            { "lock", "locked=ok" },
            { "login tok-in-at-close-62a", "ok=saved" },
            { "wait", "ok dirty=1" },
            { "unlock", "unlocked=ok" },
            { "items", "items=[tok-before-sign-in-1c8]" },
            { "close", "closed=saved" },
            { "items", "items=[tok-in-at-close-62a]" },
            { "fresh", "fresh=[tok-in-at-close-62a]" },
            { "#file", "none" } } },
        { "a token data.json carried, moved at the close",
          R"({"apiToken": "tok-legacy-at-close-0b4", "username": "ann"})",
          { { "lock", "locked=ok" },
            { "save", "ok=saved" },
            { "wait", "ok dirty=1" },
            { "#file", "[tok-legacy-at-close-0b4]" },
            { "unlock", "unlocked=ok" },
            { "close", "closed=saved" },
            { "items", "items=[tok-legacy-at-close-0b4]" },
            { "#file", "none" },
            { "fresh", "fresh=[tok-legacy-at-close-0b4]" } } },
        { "a keyring that stays locked to the end",
          nullptr,
          { { "store tok-locked-to-the-end-7e5", "stored=ok" },
            { "restart", "ready=1" },
            { "velocity 90", "ok=90" },
            { "save", "ok=saved" },
            { "lock", "locked=ok" },
            { "logout", "ok=saved" },
            { "close", "closed=saved" },
            { "#velocity", "90" },
            { "#file", "none" },
            { "unlock", "unlocked=ok" },
            { "items", "items=[tok-locked-to-the-end-7e5]" },
            // The sign-out lived in memory only (a known limit): the next start is signed in.
            { "fresh", "fresh=[tok-locked-to-the-end-7e5]" } } },
    };
    cases.insert (cases.end(), refusedUntilTheClose.begin(), refusedUntilTheClose.end());

    // A start whose read of the keyring timed out or found no session bus, then saves once the
    // keyring answers: the item stays, and a sign-in of its own still reaches it.
    for (const auto* why : { "timed-out", "no-bus" })
    {
        const auto token = std::string ("tok-kept-unread-") + why;
        cases.push_back ({ why == std::string ("timed-out") ? "a start whose keyring read timed out"
                                                            : "a start that could not reach the keyring",
                           nullptr,
                           { { "store " + token, "stored=ok" },
                             { std::string ("restart ") + why, "ready=unread" },
                             { "token", "token=[]" },
                             { "velocity 90", "ok=90" },
                             { "save", "ok=saved" },
                             { "items", "items=[" + token + "]" },
                             { "fresh", "fresh=[" + token + "]" },
                             { "login tok-signed-in-after-unread-5e0", "ok=saved" },
                             { "items", "items=[tok-signed-in-after-unread-5e0]" },
                             { "#file", "none" } } });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dataFile().getParentDirectory().deleteRecursively();
        if (c.file != nullptr)
            writeDataFile (c.file);

        auto peer = startInOwnKeyring();
        ASSERT_TRUE (peer->started) << "the keyring of its own did not start (tests/support/with-keyring)";

        // A case stops at its first wrong answer; the next case still runs.
        const auto runSteps = [&]
        {
            for (const auto& step : c.steps)
            {
                SCOPED_TRACE (step.command);
                const auto answer = step.command == "#file"       ? fileToken()
                                    : step.command == "#velocity" ? velocityInFile()
                                                                  : peer->ask (step.command);
                ASSERT_EQ (answer, step.answer);
            }
        };
        runSteps();

        EXPECT_TRUE (peer->quit());
        EXPECT_TRUE (filesContaining ("tok-").isEmpty()) << filesContaining ("tok-").joinIntoString (", ");
    }
}
