#pragma once

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"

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

    void load();
    void save();

    static juce::File getDataFile();
    static std::string generateInstallId();

private:
    JUCE_DECLARE_NON_COPYABLE (State)
};
