#pragma once

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"
#include "core/StoredSettings.h"
#include "platform/CredentialStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The user's persistent state, one per process (owned by VexloApp). Loaded once from data.json
// and the credential store, saved whole by its users.
//
// Threads: loaded, saved and read on the message thread, except the two trigger counters and the
// dirty flag, which the audio thread raises (atomics, so it never waits), and which the writer
// thread sets again when it could not write.
//
// Other processes (a standalone beside a host, two hosts) share data.json: a save merges what
// they wrote since this process last read or wrote the file (see save).
class State
{
public:
    State();
    ~State();

    bool loaded = false;
    std::atomic<bool> dirty { false };
    juce::String apiToken; // held by the credential store (see save), never by data.json
    // The single values of data.json: each one's key, bounds and default (which the constructor
    // sets) are its line in VEXLO_STORED_SETTINGS (core/StoredSettings.h).
    juce::String username;
    std::string installId;
    juce::uint8 velocityLevel;
    juce::int32 strumDelayMs;
    double strumHumanize;
    juce::uint8 velocityHumanize;
    juce::int64 strumDirection;
    juce::int32 credits;
    bool updateHasNagged;
    juce::String lang;
    std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
    std::vector<ChordBankResponse> chordBankHistory;
    std::vector<vexlo::ChordPack> chordPacks;
    std::atomic<juce::int32> chordTriggerCount;
    std::atomic<juce::int32> chordTriggerDeltaCount;

    // Marks the state as holding changes not yet saved: the processor saves them at the latest when
    // it goes. Any thread; never waits.
    void markChanged() noexcept { dirty = true; }

    // A history grows by about 4 KB per answer: room for some 100,000 answers, far beyond any
    // real history. A larger data.json counts as unreadable (and is kept, see save).
    static constexpr std::size_t maxDataFileBytes = std::size_t (512) * 1024 * 1024;
    // How many unreadable files are kept beside data.json, the newest ones.
    static constexpr int unreadableFilesKept = 5;

    // Reads data.json and the credential store, once per process; returns at once afterwards.
    // A data.json that exists but cannot be read (cannot be opened, too large, not a JSON object)
    // loads the defaults, and is remembered so that the first save keeps it (see save).
    // Marks the state changed where loading itself changed what the file must hold: a token the
    // file carried (the next save moves it into the credential store) or an install identifier
    // made because the file had none (no file, an unreadable one, or one without the key). A file
    // that needs neither leaves the state unchanged.
    void load();
    // Clears dirty (sets it again where the credential store refused the token, see below), writes
    // the token to the credential store where this process changed it, and
    // replaces data.json whole (crash-safe). A data.json that load could not read is first moved
    // aside as "data.json.unreadable-<UTC date and time>" and that is logged; where it cannot be
    // moved, nothing is written over it. Other failures are silent.
    //
    // The store's one item is shared with other processes, so the token is written only where it
    // differs from what load read from the store or the last successful write put there (a sign-in
    // or a sign-out here), or while a token data.json carried has not yet moved into the store
    // (once the file no longer holds it, another process moved it, and it is not moved again).
    // Every other save leaves the store as another process may have left it (signed out, or signed
    // in as someone else); this process keeps its own token in memory. A write the store refuses
    // (locked, unreachable, timed out) is tried again at the next save, and leaves the state marked
    // changed, so that saveIfChanged (the processor's save when it goes) is such a save at the
    // latest. Where the store could not be read at load, a save writes only a token signed in since,
    // never removes an item.
    //
    // Once loaded, a save reads data.json again first where another process replaced it since this
    // one last read or wrote it, and merges. History entries and saved banks this process never
    // saw are kept (the file's order stays, this process's new entries follow); owned packs are the
    // union (by id); a favourite mark, and each setting, takes this process's value where it
    // changed it since, else the file's; the trigger counters add up what each process counted.
    // An entry is its content (favourite marks aside). An entry this process read that the file no
    // longer holds stays out of it unless this process changes its marks.
    //
    // What the merge found that this process never saw (entries, packs) becomes part of this state
    // too, appended after its own entries so that the indices it handed out stay valid: the writer
    // thread posts it to the message thread, which appends it; save and waitForWrites take what is
    // waiting first. Marks and settings changed elsewhere stay in the file but are not copied into
    // memory (the engine and the window keep theirs until the next start).
    //
    // The read, merge and write run under an advisory lock (data.json.lock beside it); a save that
    // cannot take it within lockWaitMs writes nothing and sets dirty again, so that the next save
    // (or the processor's at unload) writes it all. A state that never loaded replaces the file
    // without reading it.
    void save();

    // What the processor does when it goes: saves where something changed since the last save
    // (dirty), a token the credential store refused included; otherwise writes nothing. Message
    // thread.
    void saveIfChanged();

    static constexpr int lockWaitMs = 1000;

    static juce::File getDataFile();
    static std::string generateInstallId();

    // Reads the fields from the text of a data.json, as load does (marking the state changed as
    // load does), without the credential store and without touching `loaded`. Returns true when
    // the text carried "apiToken" (then the token was taken from it). Text that is not a JSON
    // object leaves every field as it is but installId, which gets a new identifier.
    bool loadFromText (const juce::String& text);

    // Whether save hands a copy of what it saves to a writer thread of its own, which builds
    // data.json's bytes and writes them, and returns at once: a long history takes longer to
    // build and write than the message thread may wait. Saves are written in their order, each
    // crash-safe; one overtaken by a newer save before its turn is skipped. The plug-in's state
    // sets it; false writes before save returns.
    bool writeInBackground = false;

    // Waits until every save handed to the writer thread is written, and takes in what their merges
    // found. Message thread.
    void waitForWrites();

    // Called on the writing thread, with the lock held, just before a loaded state's file replaces
    // data.json (tests stop a process there). Set before the first save.
    std::function<void()> beforeReplacingForTests;

    // The exact text that save writes to data.json (CRLF line ends). "apiToken" is written only
    // while a token read from the file has not yet been taken by the credential store: then it
    // holds that token, or an empty one once it was replaced or signed out (a token the file did
    // not hold is never written).
    juce::String toText() const;

    // Where the token is kept; tests point it at a service name of their own.
    vexlo::CredentialStore credentialStore;

private:
    // What a save builds and writes, the merge's memory of the file, the writer thread and what they
    // hand to the message thread (core/StateText.h, core/StateFileMerge.h, core/StateWriter.h).
    struct Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (State)
};
