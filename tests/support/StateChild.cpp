// A separate process for the state tests that must run where the test runner cannot: killed at
// random moments, without a session bus, against a Secret Service that never answers, or with a
// keyring of its own. Each mode prints "key=value" lines that the tests read.
#include "core/State.h"
#include "support/KeyringItems.h"

#include <libsecret/secret.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

long long millisecondsSince (Clock::time_point start)
{
    return (long long) std::chrono::duration_cast<std::chrono::milliseconds> (Clock::now() - start).count();
}

void report (const char* key, const juce::String& value)
{
    std::printf ("%s=%s\n", key, value.toRawUTF8());
    std::fflush (stdout);
}

void report (const char* key, long long value) { report (key, juce::String (value)); }

// For the calls expected to succeed (or to fail at once): on a heavily loaded machine a real
// keyring may take seconds to answer, and such a call must not count as hung.
constexpr int generousTimeoutMs = 30000;

// The item's service name: the test's own where it gives one (VEXLO_TOKEN_SERVICE).
juce::String childService()
{
    return juce::SystemStats::getEnvironmentVariable ("VEXLO_TOKEN_SERVICE", "dorv-vexlo-child-test");
}

vexlo::CredentialStore::Options storeOptions (int timeoutMs)
{
    vexlo::CredentialStore::Options options;
    options.service = childService();
    options.timeoutMs = timeoutMs;
    return options;
}

// Two states of very different sizes, so that a kill lands inside a long write as well as a short one.
void fillState (State& state, int variant)
{
    state.credits = variant;
    state.username = variant == 1 ? "small" : "large";
    state.chordBankHistory.clear();

    for (int i = 0; i < (variant == 1 ? 1 : 400); ++i)
    {
        ChordBankResponse record;
        record.statusCode = 0;
        record.chords = std::make_shared<vexlo::ChordBank>();
        record.chords->name = "Bank " + juce::String (i);

        for (int c = 0; c < 12; ++c)
        {
            vexlo::Chord chord;
            chord.name = "Chord " + juce::String (c);
            chord.notes = { 60, 64, 67 };
            chord.numNotes = 3;
            record.chords->addChord (chord, 60 + c);
        }

        record.rawResponse = juce::String::repeatedString ("x", 200);
        state.chordBankHistory.push_back (record);
    }
}

// Saves the two states in turn until killed; first leaves their exact texts beside data.json.
int saveLoop()
{
    State state;
    state.writeInBackground = std::getenv ("VEXLO_WRITE_IN_BACKGROUND") != nullptr;
    state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
    state.load();

    const auto folder = State::getDataFile().getParentDirectory();
    folder.createDirectory();

    for (int variant = 1; variant <= 2; ++variant)
    {
        fillState (state, variant);
        folder.getSiblingFile ("expected-" + juce::String (variant) + ".json").replaceWithText (state.toText());
    }

    for (int round = 0;; ++round)
    {
        fillState (state, 1 + round % 2);
        state.save();

        if (round == 1)
            report ("saving", 1);
    }
}

// With no credential store reachable: the token lives in memory for the session only.
int withoutStore()
{
    const auto start = Clock::now();
    {
        State state;
        state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
        state.load();
        report ("token-at-start", state.apiToken);

        state.apiToken = "tok-in-memory-7f3a";
        state.username = "ann";
        state.save();
        state.save();
        report ("token-in-session", state.apiToken);
    }

    State restarted;
    restarted.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
    restarted.load();
    report ("token-after-restart", restarted.apiToken);
    report ("username-after-restart", restarted.username);
    report ("elapsed-ms", millisecondsSince (start));
    return 0;
}

// Loads, optionally signs in anew, saves: one start of the plug-in.
int loadAndSave (const juce::String& newToken)
{
    State state;
    state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
    state.load();
    report ("token-at-start", state.apiToken);

    if (newToken.isNotEmpty())
        state.apiToken = newToken;

    state.save();
    return 0;
}

// Times each credential-store call with a short deadline, then the same through State.
int boundedCalls()
{
    const vexlo::CredentialStore store (storeOptions (500));

    auto start = Clock::now();
    report ("first-read", store.fetch().has_value() ? "ok" : "failed");
    report ("first-read-ms", millisecondsSince (start));

    start = Clock::now();
    report ("write", store.write ("tok-bounded") ? "ok" : "failed");
    report ("write-ms", millisecondsSince (start));

    // The file is written on the writer thread and waited for outside the timing: what is timed
    // is the store's part, not a flush to a busy disk.
    start = Clock::now();
    State state;
    state.writeInBackground = true;
    state.credentialStore = vexlo::CredentialStore (storeOptions (500));
    state.load();
    state.apiToken = "tok-bounded";
    state.save();
    report ("state-ms", millisecondsSince (start));
    state.waitForWrites();
    report ("state-token", state.apiToken);
    return 0;
}

//==============================================================================
// The keyring's default collection locked and unlocked again, as a user's session does, in a
// keyring of the child's own (tests/support/with-keyring pipes this password, its line end included,
// into the daemon that makes the keyring).
const char* const privateKeyringPassword = "vexlo-test\n";

bool lockDefaultCollection()
{
    GError* error = nullptr;
    auto* service = secret_service_get_sync (SECRET_SERVICE_LOAD_COLLECTIONS, nullptr, &error);
    auto* collection =
        secret_collection_for_alias_sync (service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    auto* objects = g_list_append (nullptr, collection);
    const auto locked = secret_service_lock_sync (service, objects, nullptr, nullptr, &error) > 0;
    g_clear_error (&error);
    return locked;
}

// This process's session bus (a reference to release), or nothing.
GDBusConnection* sessionBus()
{
    GError* error = nullptr;
    auto* bus = g_bus_get_sync (G_BUS_TYPE_SESSION, nullptr, &error);
    g_clear_error (&error);
    return bus;
}

// libsecret would unlock through a prompt; gnome-keyring also takes the password itself, sent as
// the secret of a "plain" session.
bool unlockDefaultCollection()
{
    auto* bus = sessionBus();
    if (bus == nullptr)
        return false;

    GError* error = nullptr;

    const auto call = [&] (const char* interface, const char* method, GVariant* args, const char* replyType)
    {
        return g_dbus_connection_call_sync (bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                            method, args, G_VARIANT_TYPE (replyType), G_DBUS_CALL_FLAGS_NONE, 30000,
                                            nullptr, &error);
    };

    auto unlocked = false;
    if (auto* opened = call ("org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new ("(sv)", "plain", g_variant_new_string ("")), "(vo)"))
    {
        GVariant* output = nullptr;
        const gchar* session = nullptr;
        g_variant_get (opened, "(v&o)", &output, &session);

        if (auto* alias = call ("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new ("(s)", "default"), "(o)"))
        {
            const gchar* collection = nullptr;
            g_variant_get (alias, "(&o)", &collection);
            auto* secret =
                g_variant_new ("(o@ay@ays)", session, g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, "", 0, 1),
                               g_variant_new_fixed_array (G_VARIANT_TYPE_BYTE, privateKeyringPassword,
                                                          std::strlen (privateKeyringPassword), 1),
                               "text/plain");

            if (auto* reply =
                    call ("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                          g_variant_new ("(o@(oayays))", collection, secret), "()"))
            {
                unlocked = true;
                g_variant_unref (reply);
            }
            g_variant_unref (alias);
        }
        g_variant_unref (output);
        g_variant_unref (opened);
    }

    if (error != nullptr)
        std::fprintf (stderr, "unlock: %s\n", error->message);
    g_clear_error (&error);
    g_object_unref (bus);
    return unlocked;
}

// The items under the child's service name as the keyring holds them, read without the credential
// store: "[secret]" each, "[locked]" for one that cannot be read, comma-separated.
juce::String keyringContents()
{
    juce::StringArray items;
    for (const auto& item : vexlo::testing::keyringItems (childService()))
        items.add (item.locked ? juce::String ("[locked]") : "[" + juce::String::fromUTF8 (item.secret.c_str()) + "]");
    return items.joinIntoString (",");
}

//==============================================================================
// One process of several sharing data.json, driven line by line from standard input; each command
// answers with one line ("ready=1" once loaded). The state writes on its writer thread when
// started with "background".
//
//   append NAME             a history entry whose bank is NAME (three chords), as an answer adds it
//   favourite NAME CHORD    marks chord CHORD of the first bank named NAME (unfavourite: clears it)
//   velocity N              an engine setting
//   packs ID,ID,...         a new pack list
//   login TOKEN             a sign-in as the editor makes it: the token in memory, then save
//   logout                  a sign-out as the editor makes it: no token in memory, then save
//   save                    State::save; then "ok"
//   wait                    waits for the writer; then "ok dirty=0|1"
//   history                 the bank names in memory, in order, comma-separated
//   token                   the token in memory, in brackets
//   restart                 this state goes (writing what waits) and a new one loads; then "ready=1"
//   restart timed-out|no-bus  the same, the new one's keyring read failing so; then "ready=unread"
//   close                   what the processor does when it goes (State::saveIfChanged), then this
//                           state goes; "closed=saved|unchanged". Commands that need a state then
//                           answer "closed=COMMAND" until a restart
//   fresh                   the token another start would load now, in brackets
//   store TOKEN             the keyring's item made to hold TOKEN, not through this state
//   items                   the keyring's items (see keyringContents)
//   lock, unlock            the keyring's default collection (a keyring of the child's own only)
//   hold                    the next write stops before it replaces data.json (answers "holding" then)
//   quit
ChordBankResponse answerNamed (const juce::String& name)
{
    ChordBankResponse record;
    record.credits = 7;
    record.rawResponse = "answer for " + name;
    record.chords = std::make_shared<vexlo::ChordBank>();
    record.chords->name = name;
    record.chords->sessionId = "session-" + name;

    for (int c = 0; c < 3; ++c)
    {
        vexlo::Chord chord;
        chord.name = name + " chord " + juce::String (c);
        chord.notes = { (juce::int8) (60 + c), 64, 67 };
        chord.numNotes = 3;
        record.chords->addChord (chord, 60 + c);
    }

    return record;
}

// One start. `unreadBecause` makes its keyring read fail, as a keyring slow at login does
// ("timed-out": the read gives up at once) or a session without a bus ("no-bus"); afterwards the
// store answers again.
std::unique_ptr<State> startState (bool inBackground, const juce::String& unreadBecause = {})
{
    auto started = std::make_unique<State>();
    started->writeInBackground = inBackground;

    std::vector<std::pair<const char*, std::string>> hidden;
    if (unreadBecause == "no-bus")
    {
        for (const auto* name : { "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR" })
            if (const char* value = std::getenv (name))
            {
                hidden.emplace_back (name, value);
                ::unsetenv (name);
            }
    }

    started->credentialStore =
        vexlo::CredentialStore (storeOptions (unreadBecause == "timed-out" ? 0 : generousTimeoutMs));
    started->load();

    for (const auto& [name, value] : hidden)
        ::setenv (name, value.c_str(), 1);
    if (unreadBecause.isNotEmpty())
    {
        vexlo::CredentialStore::forgetUnresponsiveStoreForTests();
        started->credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
    }
    report ("ready", unreadBecause.isEmpty() ? "1" : "unread");
    return started;
}

int scripted (bool inBackground)
{
    auto running = startState (inBackground);

    for (std::string line; std::getline (std::cin, line);)
    {
        const auto words = juce::StringArray::fromTokens (juce::String (line), " ", "");
        const auto command = words[0];

        // What needs no state, or ends it.
        if (command == "restart" && (words.size() == 1 || words[1] == "timed-out" || words[1] == "no-bus"))
        {
            running.reset();
            running = startState (inBackground, words[1]);
            continue;
        }
        if (command == "fresh")
        {
            State another;
            another.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
            another.load();
            report ("fresh", "[" + another.apiToken + "]");
            continue;
        }
        if (command == "store")
        {
            report ("stored",
                    vexlo::CredentialStore (storeOptions (generousTimeoutMs)).write (words[1]) ? "ok" : "failed");
            continue;
        }
        if (command == "items")
        {
            report ("items", keyringContents());
            continue;
        }
        if (command == "lock")
        {
            report ("locked", lockDefaultCollection() ? "ok" : "failed");
            continue;
        }
        if (command == "unlock")
        {
            report ("unlocked", unlockDefaultCollection() ? "ok" : "failed");
            continue;
        }
        if (command == "quit")
            return 0;
        if (running == nullptr)
        {
            report ("closed", command);
            continue;
        }
        if (command == "close")
        {
            // As the processor goes, and then its state, whose writer finishes what waits first.
            const auto changed = running->dirty.load();
            running->saveIfChanged();
            running.reset();
            report ("closed", changed ? "saved" : "unchanged");
            continue;
        }

        auto& state = *running;
        if (command == "append")
        {
            state.chordBankHistory.push_back (answerNamed (words[1]));
            report ("ok", (long long) state.chordBankHistory.size() - 1);
        }
        else if (command == "favourite" || command == "unfavourite")
        {
            auto found = false;
            for (auto& record : state.chordBankHistory)
            {
                if (record.chords->name == words[1])
                {
                    record.chords->chords[(size_t) words[2].getIntValue()].favorited = command == "favourite";
                    found = true;
                    break;
                }
            }
            state.dirty = true;
            report (found ? "ok" : "missing", words[1]);
        }
        else if (command == "velocity")
        {
            state.velocityLevel = (juce::uint8) words[1].getIntValue();
            state.dirty = true;
            report ("ok", words[1]);
        }
        else if (command == "packs")
        {
            state.chordPacks.clear();
            for (const auto& id : juce::StringArray::fromTokens (words[1], ",", ""))
            {
                vexlo::ChordPack pack;
                pack.packId = id;
                pack.name = "Pack " + id;
                state.chordPacks.push_back (pack);
            }
            state.dirty = true;
            report ("ok", words[1]);
        }
        else if (command == "login" || command == "logout")
        {
            state.apiToken = command == "login" ? words[1] : juce::String();
            state.save();
            report ("ok", "saved");
        }
        else if (command == "save")
        {
            state.save();
            report ("ok", "saved");
        }
        else if (command == "wait")
        {
            state.waitForWrites();
            report ("ok dirty", state.dirty ? 1 : 0);
        }
        else if (command == "history")
        {
            juce::StringArray names;
            for (const auto& record : state.chordBankHistory)
                names.add (record.chords->name);
            report ("history", names.joinIntoString (","));
        }
        else if (command == "token")
        {
            report ("token", "[" + state.apiToken + "]");
        }
        else if (command == "hold")
        {
            state.beforeReplacingForTests = []
            {
                report ("holding", 1);
                for (;;)
                    std::this_thread::sleep_for (std::chrono::seconds (1));
            };
            report ("ok", "hold");
        }
        else
        {
            report ("unknown", command);
        }
    }

    return 0;
}

//==============================================================================
// A Secret Service that takes every call and never answers it.
void onHungCall (GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
                 GDBusMethodInvocation* invocation, gpointer)
{
    g_object_ref (invocation); // kept unanswered for good
}

const char* const hungServiceXml = R"(<node>
  <interface name='org.freedesktop.Secret.Service'>
    <method name='OpenSession'><arg type='s' direction='in'/><arg type='v' direction='in'/>
      <arg type='v' direction='out'/><arg type='o' direction='out'/></method>
    <method name='SearchItems'><arg type='a{ss}' direction='in'/>
      <arg type='ao' direction='out'/><arg type='ao' direction='out'/></method>
    <method name='ReadAlias'><arg type='s' direction='in'/><arg type='o' direction='out'/></method>
  </interface>
</node>)";

bool startHungService()
{
    GError* error = nullptr;
    auto* address = g_dbus_address_get_for_bus_sync (G_BUS_TYPE_SESSION, nullptr, &error);

    if (address == nullptr)
        return false;

    auto* connection =
        g_dbus_connection_new_for_address_sync (address,
                                                (GDBusConnectionFlags) (G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                nullptr, nullptr, &error);
    g_free (address);

    if (connection == nullptr)
        return false;

    auto* info = g_dbus_node_info_new_for_xml (hungServiceXml, &error);
    static const GDBusInterfaceVTable vtable { onHungCall, nullptr, nullptr, {} };
    g_dbus_connection_register_object (connection, "/org/freedesktop/secrets", info->interfaces[0], &vtable, nullptr,
                                       nullptr, &error);

    auto* reply = g_dbus_connection_call_sync (connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                               "org.freedesktop.DBus", "RequestName",
                                               g_variant_new ("(su)", "org.freedesktop.secrets", 4u),
                                               G_VARIANT_TYPE ("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    guint32 result = 0;

    if (reply != nullptr)
    {
        g_variant_get (reply, "(u)", &result);
        g_variant_unref (reply);
    }

    // The calls arrive on the worker thread of GDBus and are handled in the global context.
    std::thread (
        []
        {
            for (;;)
                g_main_context_iteration (nullptr, TRUE);
        })
        .detach();

    return result == 1; // primary owner
}

//==============================================================================
// In a keyring of its own: a locked keyring reads as signed out and takes no token, at once.
int lockedKeyring()
{
    if (juce::String (std::getenv ("VEXLO_SECRET_SERVICE")) != "1")
    {
        report ("skipped", 1);
        return 0;
    }

    const vexlo::CredentialStore store (storeOptions (generousTimeoutMs));
    report ("stored", store.write ("tok-before-lock") ? "ok" : "failed");
    report ("read-unlocked", store.read());

    report ("locked", lockDefaultCollection() ? "ok" : "failed");

    const auto start = Clock::now();
    const auto fetched = store.fetch();
    report ("read-locked", fetched.has_value() ? "[" + *fetched + "]" : "failed");
    report ("write-locked", store.write ("tok-after-lock") ? "ok" : "failed");
    report ("clear-locked", store.write ({}) ? "ok" : "failed");

    State state;
    state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
    state.load();
    report ("state-token", "[" + state.apiToken + "]");
    report ("elapsed-ms", millisecondsSince (start));
    return 0;
}
//==============================================================================
// A keyring daemon of this process's own, on a data folder that outlives it, in the private session
// that dbus-run-session gave this process.
bool secretServiceOwned()
{
    auto* bus = sessionBus();
    if (bus == nullptr)
        return false;

    GError* error = nullptr;

    auto* reply =
        g_dbus_connection_call_sync (bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                     "NameHasOwner", g_variant_new ("(s)", "org.freedesktop.secrets"),
                                     G_VARIANT_TYPE ("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    gboolean owned = FALSE;
    if (reply != nullptr)
    {
        g_variant_get (reply, "(b)", &owned);
        g_variant_unref (reply);
    }
    g_clear_error (&error);
    g_object_unref (bus);
    return owned != FALSE;
}

bool waitForSecretService (bool owned)
{
    for (auto start = Clock::now(); millisecondsSince (start) < 60000;
         std::this_thread::sleep_for (std::chrono::milliseconds (100)))
        if (secretServiceOwned() == owned)
            return true;
    return false;
}

// gnome-keyring-daemon in the foreground, its keyrings in `dataFolder`, unlocked with the password
// it reads from its standard input (the login keyring is made with it on the first start). 0 when it
// could not be started.
pid_t startKeyringDaemon (const juce::File& dataFolder, const juce::File& log)
{
    int password[2];
    if (::pipe (password) != 0)
        return 0;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, password[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose (&actions, password[1]);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, log.getFullPathName().toRawUTF8(),
                                      O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);

    ::setenv ("XDG_DATA_HOME", dataFolder.getFullPathName().toRawUTF8(), 1);
    char* args[] = { const_cast<char*> ("gnome-keyring-daemon"), const_cast<char*> ("--foreground"),
                     const_cast<char*> ("--unlock"), const_cast<char*> ("--components=secrets"), nullptr };
    pid_t daemon = 0;
    if (::posix_spawnp (&daemon, args[0], &actions, nullptr, args, environ) != 0)
        daemon = 0;
    posix_spawn_file_actions_destroy (&actions);

    ::close (password[0]);
    const char text[] = "vexlo-test\n";
    [[maybe_unused]] const auto written = ::write (password[1], text, sizeof (text) - 1);
    ::close (password[1]);
    return daemon;
}

void stopKeyringDaemon (pid_t daemon)
{
    ::kill (daemon, SIGTERM);
    int status = 0;
    ::waitpid (daemon, &status, 0);
}

// The token the plug-in stored must outlive the keyring daemon: stored, the daemon restarted on the
// same data, and read back by a new start.
int keyringRestart()
{
    const auto folder = juce::File (juce::String (std::getenv ("VEXLO_KEYRING_DATA")));
    const auto log = folder.getChildFile ("daemon.log");
    folder.getChildFile ("data").createDirectory();

    auto daemon = startKeyringDaemon (folder.getChildFile ("data"), log);
    const auto up = daemon != 0 && waitForSecretService (true);
    report ("first-daemon", up ? "owned" : "failed");
    if (!up)
        return 0;

    {
        State state;
        state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
        state.load();
        state.apiToken = "tok-outlives-restart-6a1";
        state.save();
        report ("stored", state.credentialStore.read());
    }

    stopKeyringDaemon (daemon);
    report ("first-daemon-gone", waitForSecretService (false) ? "1" : "0");

    daemon = startKeyringDaemon (folder.getChildFile ("data"), log);
    report ("second-daemon", daemon != 0 && waitForSecretService (true) ? "owned" : "failed");

    {
        State state;
        state.credentialStore = vexlo::CredentialStore (storeOptions (generousTimeoutMs));
        state.load();
        report ("token-after-restart", "[" + state.apiToken + "]");
    }

    if (daemon != 0)
        stopKeyringDaemon (daemon);
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::String mode (argc > 1 ? argv[1] : "");

    if (mode == "save-loop")
        return saveLoop();

    if (mode == "without-store")
        return withoutStore();

    if (mode == "load-save")
        return loadAndSave ({});

    if (mode == "load-login-save")
        return loadAndSave ("tok-new-login-8b0");

    if (mode == "bounded")
        return boundedCalls();

    if (mode == "hung-service")
    {
        report ("service", startHungService() ? "owned" : "failed");
        return boundedCalls();
    }

    if (mode == "locked-keyring")
        return lockedKeyring();

    if (mode == "keyring-restart")
        return keyringRestart();

    if (mode == "scripted")
        return scripted (argc > 2 && juce::String (argv[2]) == "background");

    std::fprintf (stderr,
                  "usage: %s save-loop|without-store|load-save|load-login-save|bounded|hung-service|locked-keyring|"
                  "keyring-restart|scripted [background]\n",
                  argv[0]);
    return 2;
}
