#pragma once

// Shared by the state and credential-store tests: a private configuration folder per test, a
// credential-store service name per test, an independent look into the keyring, and a runner
// for the child process in tests/support/StateChild.cpp.
#include "core/State.h"

#include <gtest/gtest.h>

#include "support/KeyringItems.h"
#include "support/SkipRule.h"

#include <atomic>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace vexlo::testing
{
// The form of State::generateInstallId's identifiers, written out independently.
inline const std::regex installIdForm ("^[0-9a-f]{4}-[0-9a-f]{2}-4[0-9a-f]{2}-a[0-9a-f]{2}-[0-9a-f]{12}$");

// Sets an environment variable for the lifetime of the object (nullptr unsets it).
class ScopedEnv final
{
public:
    ScopedEnv (const char* nameToSet, const char* value)
        : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = old;

        if (value != nullptr)
            setenv (name, value, 1);
        else
            unsetenv (name);
    }

    ~ScopedEnv()
    {
        if (previous)
            setenv (name, previous->c_str(), 1);
        else
            unsetenv (name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
    JUCE_DECLARE_NON_COPYABLE (ScopedEnv)
};

inline juce::String uniqueServiceName()
{
    static std::atomic<int> counter { 0 };
    return "dorv-vexlo-test-" + juce::String (juce::SystemStats::getEnvironmentVariable ("USER", "u")) + "-" +
           juce::String ((int) getpid()) + "-" + juce::String (++counter);
}

// A private configuration folder (XDG_CONFIG_HOME) and credential-store service per test. Where
// no private Secret Service was started for the run, the session bus is pointed nowhere, so
// that a developer's own keyring is never touched.
class StateFixture : public ::testing::Test
{
protected:
    StateFixture()
        : configHome (juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("vexlo-state-test", "", false))
        , configEnv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8())
        , busEnv ("DBUS_SESSION_BUS_ADDRESS",
                  secretServiceAvailable() ? std::getenv ("DBUS_SESSION_BUS_ADDRESS") : "unix:path=/nonexistent/bus")
        , service (uniqueServiceName())
    {
        configHome.createDirectory();
        // A deadline another test ran into (on purpose, or on a loaded machine) must not fail
        // this one's calls at once.
        vexlo::CredentialStore::forgetUnresponsiveStoreForTests();
    }

    ~StateFixture() override
    {
        if (secretServiceAvailable())
            store().write ({});

        configHome.deleteRecursively();
    }

    // Tests here expect the store's calls to succeed or to fail at once, never to run into the
    // deadline (the deadline's own tests set a short one), so it is generous: on a heavily loaded
    // machine a real keyring may take seconds to answer.
    static constexpr int generousTimeoutMs = 30000;

    vexlo::CredentialStore store() const
    {
        vexlo::CredentialStore::Options options;
        options.service = service;
        options.timeoutMs = generousTimeoutMs;
        return vexlo::CredentialStore (options);
    }

    std::unique_ptr<State> makeState() const
    {
        auto state = std::make_unique<State>();
        state->credentialStore = store();
        return state;
    }

    std::unique_ptr<State> loadState() const
    {
        auto state = makeState();
        state->load();
        return state;
    }

    juce::File dataFile() const { return configHome.getChildFile ("dorv-vexlo/data.json"); }

    void writeDataFile (const juce::String& text) const
    {
        dataFile().getParentDirectory().createDirectory();
        ASSERT_TRUE (dataFile().replaceWithText (text));
    }

    std::string dataFileBytes() const
    {
        juce::MemoryBlock bytes;
        dataFile().loadFileAsData (bytes);
        return bytes.toString().toStdString();
    }

    // Every file below the configuration folder that contains `needle`.
    juce::StringArray filesContaining (const juce::String& needle) const
    {
        juce::StringArray found;

        for (const auto& entry : juce::RangedDirectoryIterator (configHome, true, "*", juce::File::findFiles))
        {
            juce::MemoryBlock bytes;
            entry.getFile().loadFileAsData (bytes);

            if (bytes.toString().contains (needle))
                found.add (entry.getFile().getFullPathName());
        }

        return found;
    }

    juce::File configHome;
    ScopedEnv configEnv;
    ScopedEnv busEnv;
    juce::String service;
};

// The child process's "key=value" lines, and whether it finished in time.
struct ChildRun
{
    bool finished = false;
    juce::StringPairArray values;
    juce::String output;
};

// Runs a child executable with `environment` (arguments of env(1)), through `wrapper` when given
// (for instance dbus-run-session --).
inline ChildRun runChildProcess (const juce::String& executable, const juce::StringArray& environment,
                                 const juce::String& mode, const juce::StringArray& wrapper = {}, int timeoutMs = 60000)
{
    juce::StringArray args { "/usr/bin/env" };
    args.addArray (environment);
    args.addArray (wrapper);
    args.add (executable);
    args.add (mode);

    ChildRun run;
    juce::ChildProcess child;

    if (!child.start (args, juce::ChildProcess::wantStdOut))
        return run;

    run.finished = child.waitForProcessToFinish (timeoutMs);

    if (!run.finished)
        child.kill();

    run.output = child.readAllProcessOutput();

    for (const auto& line : juce::StringArray::fromLines (run.output))
        if (line.contains ("="))
            run.values.set (line.upToFirstOccurrenceOf ("=", false, false),
                            line.fromFirstOccurrenceOf ("=", false, false));

    return run;
}

// The child process in tests/support/StateChild.cpp.
inline ChildRun runStateChild (const juce::StringArray& environment, const juce::String& mode,
                               const juce::StringArray& wrapper = {}, int timeoutMs = 60000)
{
    return runChildProcess (VEXLO_STATE_CHILD, environment, mode, wrapper, timeoutMs);
}

} // namespace vexlo::testing
