#pragma once

#include <JuceHeader.h>

#include <optional>

namespace vexlo
{

/** The operating system's store of secrets, holding one item: the account's sign-in token.

    On Linux this is the Secret Service (through libsecret, loaded on first use; without it there
    is no store); elsewhere there is no store and every call fails, so the token lives only in
    memory for the session.

    Threads: called on the message thread (or any thread but the audio thread). Every call
    blocks for at most about `timeoutMs`, however the store behaves: the work runs on a worker
    thread whose libsecret calls are cancelled at the deadline. Nothing is ever prompted for,
    logged or written to a file by this class.
*/
class CredentialStore final
{
public:
    struct Options
    {
        /** Tells items apart; the plug-in uses the default, tests use a name of their own. */
        juce::String service { "dorv-vexlo" };
        /** Longest time one call may take before it is given up as failed. */
        int timeoutMs = 2000;
    };

    CredentialStore();
    explicit CredentialStore (Options);

    /** The stored token; empty when there is none, or the store is unreachable, locked,
        times out or fails in any other way. Never unlocks anything. */
    juce::String read() const;

    /** As read, but tells a failure (nullopt) from a store that holds no token (empty). */
    std::optional<juce::String> fetch() const;

    /** Makes the store hold `token`; an empty token removes the item. Returns false on any
        failure (unreachable, locked or missing keyring, time-out); nothing is prompted for. */
    bool write (const juce::String& token) const;

    /** The name that tells this store's item apart from others' (Options::service). */
    const juce::String& getService() const noexcept { return options.service; }

    /** Waits up to timeoutMs for the workers of calls that were given up at their deadline and
        are still running; true when none is left. Called before the library may be unloaded. */
    static bool waitForWorkers (int timeoutMs);

    /** After one call runs into its deadline, every later call in the process fails at once (a
        store that hung once is not waited for again). Tests that need a working store after
        one that checks the deadline start afresh with this; the plug-in never calls it. */
    static void forgetUnresponsiveStoreForTests();

private:
    Options options;
};

} // namespace vexlo
