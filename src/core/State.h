#pragma once

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"
#include "platform/CredentialStore.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// The user's persistent state, one per process (owned by VexloApp). Loaded once from data.json
// and the credential store, saved whole by its users.
//
// Threads: loaded, saved and read on the message thread, except the two trigger counters and the
// dirty flag, which the audio thread raises (atomics, so it never waits).
class State
{
public:
    State();
    ~State();

    bool loaded = false;
    std::atomic<bool> dirty { false };
    juce::String apiToken; // held by the credential store, never by data.json
    juce::String username;
    std::string installId;
    juce::uint8 velocityLevel = 80;
    juce::int32 strumDelayMs = 5;
    double strumHumanize = 0.0;
    juce::uint8 velocityHumanize = 0;
    juce::int64 strumDirection = 0;
    juce::int32 credits = 0;
    bool updateHasNagged = false;
    juce::String lang;
    std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
    std::vector<ChordBankResponse> chordBankHistory;
    std::vector<vexlo::ChordPack> chordPacks;
    std::atomic<juce::int32> chordTriggerCount { 0 };
    std::atomic<juce::int32> chordTriggerDeltaCount { 0 };

    // Reads data.json and the credential store, once per process; returns at once afterwards.
    void load();
    // Clears dirty, replaces data.json whole (crash-safe) and makes the credential store hold the
    // token. Failures are silent.
    void save();

    static juce::File getDataFile();
    static std::string generateInstallId();

    // Reads the fields from the text of a data.json, as load does, without the credential store
    // and without touching `loaded`. Returns true when the text carried "apiToken" (then the
    // token was taken from it). Text that is not a JSON object leaves every field as it is but
    // installId, which gets a new identifier.
    bool loadFromText (const juce::String& text);

    // The exact text that save writes to data.json (CRLF line ends, no "apiToken").
    juce::String toText() const;

    // Where the token is kept; tests point it at a service name of their own.
    vexlo::CredentialStore credentialStore;

private:
    JUCE_DECLARE_NON_COPYABLE (State)
};
