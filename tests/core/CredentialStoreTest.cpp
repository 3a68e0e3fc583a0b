/*
 * Tests the token store that keeps the login token in the desktop Secret Service over the session
 * bus. It runs against a real service when one is available, with no bus at all, with a bus socket
 * that never answers, with a service that never replies, with a locked keyring and across a
 * keyring daemon restart. The harder cases run in a child process started by runStateChild,
 * sometimes under dbus-run-session or the with-keyring script, and the parent checks the named
 * values the child reports. The fixture's configHome is a temp folder, and filesContaining and
 * dataFileBytes confirm the token never lands in a file.
 */
#include "platform/CredentialStore.h"
#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using vexlo::testing::keyringItems;
using vexlo::testing::runStateChild;
using vexlo::testing::ScopedEnv;
using vexlo::testing::secretServiceAvailable;
using vexlo::testing::StateFixture;

namespace
{
// A socket that takes connections and never says a word: a session bus that hangs.
class SilentSocket final
{
public:
    // Binds a Unix stream socket at the path and listens with a backlog of 16, but never accepts
    // or reads. A client that connects therefore waits for a reply that never comes. At most
    // sizeof(sun_path) - 1 bytes are copied, so the zeroed struct keeps a terminating null.
    // listening is true only when both bind and listen succeeded.
    explicit SilentSocket (const juce::File& path)
        : file (path)
    {
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strncpy (address.sun_path, path.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        listening =
            ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 16) == 0;
    }

    // Closing and unlinking frees the socket path under configHome again.
    ~SilentSocket()
    {
        ::close (fd);
        ::unlink (file.getFullPathName().toRawUTF8());
    }

    juce::File file;
    int fd = -1;
    bool listening = false;
};

// Counts a program as present only when which started and printed something, so a missing which
// also reads as absent.
bool programExists (const char* name)
{
    juce::ChildProcess which;
    return which.start (juce::StringArray { "/usr/bin/which", name }) && which.readAllProcessOutput().isNotEmpty();
}
} // namespace

using CredentialStoreTest = StateFixture;

TEST_F (CredentialStoreTest, HoldsOneTokenPerServiceAndForgetsItWhenEmpty)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    const auto tokens = store();
    EXPECT_EQ (tokens.fetch(), juce::String()) << "no item reads as an empty token, not as a failure";

    // Each write replaces the previous secret instead of adding a second item, so exactly one item
    // exists for the service after every step. The third token checks that escaped UTF-8 bytes and
    // spaces survive a round trip.
    for (const auto* token : { "tok-1", "tok-2-replaces-it", "t\xc3\xb6k \xe2\x9c\x93 with spaces" })
    {
        SCOPED_TRACE (token);
        ASSERT_TRUE (tokens.write (juce::String::fromUTF8 (token)));

        const auto items = keyringItems (service);
        ASSERT_EQ (items.size(), 1u);
        EXPECT_EQ (items[0].secret, token);
        EXPECT_EQ (tokens.read(), juce::String::fromUTF8 (token));
    }

    vexlo::CredentialStore::Options otherOptions;
    otherOptions.service = service + "-other";
    EXPECT_EQ (vexlo::CredentialStore (otherOptions).read(), "") << "another service name sees nothing";

    // Writing an empty token deletes the item, and fetch then yields an empty string again.
    EXPECT_TRUE (tokens.write ({}));
    EXPECT_TRUE (keyringItems (service).empty());
    EXPECT_EQ (tokens.fetch(), juce::String());
    EXPECT_TRUE (tokens.write ({})) << "removing what is not there is no failure";
}

TEST_F (CredentialStoreTest, WithoutASessionBusEveryCallFailsAtOnce)
{
    // With DBUS_SESSION_BUS_ADDRESS unset and XDG_RUNTIME_DIR pointed at an empty folder, there is
    // no bus to reach. fetch then holds no value, which marks a failure and is unlike an empty
    // token. read gives an empty string, and write fails without falling back to a file.
    const auto runtime = configHome.getChildFile ("runtime");
    runtime.createDirectory();
    const ScopedEnv noBus ("DBUS_SESSION_BUS_ADDRESS", nullptr);
    const ScopedEnv noRuntimeBus ("XDG_RUNTIME_DIR", runtime.getFullPathName().toRawUTF8());

    const auto tokens = store();
    EXPECT_FALSE (tokens.fetch().has_value());
    EXPECT_EQ (tokens.read(), "");
    EXPECT_FALSE (tokens.write ("tok-nowhere"));
    EXPECT_TRUE (filesContaining ("tok-nowhere").isEmpty());
}

TEST_F (CredentialStoreTest, ABusThatNeverAnswersIsGivenUpAtTheDeadline)
{
    const SilentSocket bus (configHome.getChildFile ("silent-bus"));
    ASSERT_TRUE (bus.listening);

    // The child's bus address is the silent socket, and it runs the bounded scenario, reporting
    // each call's outcome and its time in milliseconds.
    const auto run = runStateChild ({ "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.file.getFullPathName(),
                                      "XDG_CONFIG_HOME=" + configHome.getFullPathName() },
                                    "bounded");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.values["first-read"], "failed");
    // The limits are loose. 2000 ms leaves room for a slow machine around a 500 ms deadline, while
    // 400 ms for the later calls is below that deadline, so a second wait would fail the check.
    EXPECT_LT (run.values["first-read-ms"].getIntValue(), 2000) << "the deadline is 500 ms";
    // After one time-out the store is not waited for again in this session.
    EXPECT_EQ (run.values["write"], "failed");
    EXPECT_LT (run.values["write-ms"].getIntValue(), 400);
    EXPECT_LT (run.values["state-ms"].getIntValue(), 400);
    EXPECT_EQ (run.values["state-token"], "tok-bounded") << "the token stays in memory";
    EXPECT_TRUE (filesContaining ("tok-bounded").isEmpty());
}

TEST_F (CredentialStoreTest, ASecretServiceThatNeverAnswersIsGivenUpAtTheDeadline)
{
    if (!programExists ("dbus-run-session"))
        GTEST_SKIP() << "needs dbus-run-session";

    // Here the bus answers, but in the hung-service scenario the child owns the service name
    // itself and never replies, so the first read runs into the deadline.
    const auto run = runStateChild ({ "XDG_CONFIG_HOME=" + configHome.getFullPathName() }, "hung-service",
                                    { "dbus-run-session", "--" });

    ASSERT_TRUE (run.finished) << run.output;
    ASSERT_EQ (run.values["service"], "owned") << run.output;
    EXPECT_EQ (run.values["first-read"], "failed");
    // Anything failing well below 450 ms would not show the deadline at work, and 450 leaves some
    // slack under 500 for timing.
    EXPECT_GE (run.values["first-read-ms"].getIntValue(), 450) << "the call really hung until the deadline";
    EXPECT_LT (run.values["first-read-ms"].getIntValue(), 2000);
    EXPECT_EQ (run.values["write"], "failed");
    EXPECT_LT (run.values["write-ms"].getIntValue(), 400);
    EXPECT_LT (run.values["state-ms"].getIntValue(), 400);
    EXPECT_EQ (run.values["state-token"], "tok-bounded");
}

// In a keyring of its own (a second private session), since a locked keyring cannot be unlocked
// again without a prompt.
TEST_F (CredentialStoreTest, ALockedKeyringReadsAsSignedOutAndIsNotWritten)
{
    if (!programExists ("dbus-run-session") || !programExists ("gnome-keyring-daemon"))
        GTEST_SKIP() << "needs dbus-run-session and gnome-keyring-daemon";

    // The -u entries name variables kept out of the child's environment. with-keyring then starts
    // its own keyring instead of finding the outer one, and no DISPLAY is there for an unlock
    // prompt.
    const auto run =
        runStateChild ({ "-u", "VEXLO_IN_KEYRING", "-u", "VEXLO_KEYRING_STARTED", "-u", "VEXLO_SECRET_SERVICE", "-u",
                         "DISPLAY", "XDG_CONFIG_HOME=" + configHome.getFullPathName() },
                       "locked-keyring", { VEXLO_TEST_SUPPORT_DIR "/with-keyring" });

    ASSERT_TRUE (run.finished) << run.output;
    // Where a skip is a failure, with-keyring refuses to run the child without its keyring.
    ASSERT_TRUE (run.values.containsKey ("stored") || run.values.containsKey ("skipped"))
        << "the child did not run: the private keyring did not start (tests/support/with-keyring)\n"
        << run.output;

    if (run.values["skipped"] == "1")
        GTEST_SKIP() << "the private keyring did not start";

    EXPECT_EQ (run.values["stored"], "ok");
    EXPECT_EQ (run.values["read-unlocked"], "tok-before-lock");
    ASSERT_EQ (run.values["locked"], "ok");
    // The child wraps values in brackets, so [] is an empty token. A locked keyring reads as
    // signed out, and State ends up holding no token.
    EXPECT_EQ (run.values["read-locked"], "[]");
    EXPECT_EQ (run.values["write-locked"], "failed");
    EXPECT_EQ (run.values["clear-locked"], "failed") << "the locked item is still there";
    EXPECT_EQ (run.values["state-token"], "[]");
    EXPECT_LT (run.values["elapsed-ms"].getIntValue(), 2000) << "nothing waits for a prompt";
}

// The token goes into the keyring's default (persistent) collection, not into the session one that
// ends with the daemon: the child stores it through State, restarts its own keyring daemon on the
// same data folder and reads it back through a new State.
TEST_F (CredentialStoreTest, TheTokenOutlivesARestartOfTheKeyringDaemon)
{
    // Unlike the other keyring tests, this one fails rather than skips when the programs are
    // missing.
    ASSERT_TRUE (programExists ("dbus-run-session") && programExists ("gnome-keyring-daemon"))
        << "needs dbus-run-session and gnome-keyring-daemon (see scripts/setup)";

    const auto keyringData = configHome.getChildFile ("keyring");
    keyringData.createDirectory();
    // VEXLO_KEYRING_DATA puts both daemons' stored data in the same folder under configHome, which
    // is what lets the second daemon find the token the first one saved.
    const auto run = runStateChild (
        { "-u", "VEXLO_IN_KEYRING", "-u", "VEXLO_KEYRING_STARTED", "-u", "VEXLO_SECRET_SERVICE", "-u", "DISPLAY",
          "XDG_CONFIG_HOME=" + configHome.getFullPathName(), "VEXLO_KEYRING_DATA=" + keyringData.getFullPathName() },
        "keyring-restart", { "dbus-run-session", "--" }, 180000);

    // The daemon log is loaded before the asserts so that every failure message can include it.
    const auto daemonLog = keyringData.getChildFile ("daemon.log").loadFileAsString();
    ASSERT_TRUE (run.finished) << run.output << daemonLog;
    ASSERT_EQ (run.values["first-daemon"], "owned") << run.output << daemonLog;
    ASSERT_EQ (run.values["stored"], "tok-outlives-restart-6a1") << run.output << daemonLog;
    // The first daemon must be gone, so the later read cannot be answered from the first daemon's
    // memory.
    ASSERT_EQ (run.values["first-daemon-gone"], "1") << run.output << daemonLog;
    ASSERT_EQ (run.values["second-daemon"], "owned") << run.output << daemonLog;
    EXPECT_EQ (run.values["token-after-restart"], "[tok-outlives-restart-6a1]") << run.output << daemonLog;
    // The token must not appear in the app's data file either.
    EXPECT_EQ (dataFileBytes().find ("tok-outlives-restart-6a1"), std::string::npos);
}
