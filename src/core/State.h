#pragma once

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"
#include "core/StateMerge.h"
#include "platform/CredentialStore.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

    // A history grows by about 4 KB per answer: room for some 100,000 answers, far beyond any
    // real history. A larger data.json counts as unreadable (and is kept, see save).
    static constexpr std::size_t maxDataFileBytes = std::size_t (512) * 1024 * 1024;
    // How many unreadable files are kept beside data.json, the newest ones.
    static constexpr int unreadableFilesKept = 5;

    // Reads data.json and the credential store, once per process; returns at once afterwards.
    // A data.json that exists but cannot be read (cannot be opened, too large, not a JSON object)
    // loads the defaults, and is remembered so that the first save keeps it (see save).
    void load();
    // Clears dirty, makes the credential store hold the token and replaces data.json whole
    // (crash-safe). A data.json that load could not read is first moved aside as
    // "data.json.unreadable-<UTC date and time>" and that is logged; where it cannot be moved,
    // nothing is written over it. Other failures are silent.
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

    static constexpr int lockWaitMs = 1000;

    static juce::File getDataFile();
    static std::string generateInstallId();

    // Reads the fields from the text of a data.json, as load does, without the credential store
    // and without touching `loaded`. Returns true when the text carried "apiToken" (then the
    // token was taken from it). Text that is not a JSON object leaves every field as it is but
    // installId, which gets a new identifier.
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
    // One version of data.json (another process's save replaces the file: a new inode).
    struct FileVersion
    {
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0;
        bool operator== (const FileVersion& other) const;
        bool operator!= (const FileVersion& other) const { return !operator== (other); }
    };

    static std::optional<FileVersion> identityOf (const juce::File& file);

    bool loadFromJson (const juce::var& json);

    // data.json's bytes: the first `size` bytes of `block`, which may be larger.
    struct Bytes
    {
        juce::MemoryBlock block;
        std::size_t size = 0;
    };
    // What save writes, copied whole (each bank too) on the message thread, so that the writer
    // thread builds the bytes from values that nothing changes meanwhile (a favourite may be
    // marked in a bank of the history while a save is being written).
    // The fields of data.json that are single values (the token aside).
    struct Settings
    {
        juce::String username, lang;
        std::string installId;
        juce::int32 credits = 0, strumDelayMs = 0, chordTriggerCount = 0, chordTriggerDeltaCount = 0;
        juce::uint8 velocityLevel = 0, velocityHumanize = 0;
        juce::int64 strumDirection = 0;
        double strumHumanize = 0.0;
        bool updateHasNagged = false;

        bool operator== (const Settings& other) const;
    };
    Settings settings() const;
    static std::optional<Settings> settingsIn (const char* data, const std::vector<vexlo::stateMerge::Range>& members);

    struct Snapshot : Settings
    {
        std::optional<juce::String> fileToken; // "apiToken", written only when set
        std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
        std::vector<ChordBankResponse> chordBankHistory;
        std::vector<vexlo::ChordPack> chordPacks;
        bool mergeWithFile = false; // loaded: the file is read again where another process replaced it
        std::uint64_t mergesApplied = 0;
    };
    std::unique_ptr<Snapshot> snapshot() const;

    // Where each saved bank and history entry lies in built bytes, and its identity and marks.
    struct Layout
    {
        std::vector<vexlo::stateMerge::Range> savedSpans, historySpans;
        std::vector<vexlo::stateMerge::Entry> saved, history;
    };
    // Builds the bytes where the last written save's were (see spareBytes). Any thread.
    Bytes toBytes (const Snapshot& values, Layout* layout = nullptr) const;

    // Writes one save: for a loaded state under the lock, merged with the file where another
    // process replaced it. On the writer thread, or on the message thread once the writer is idle.
    void writeFile (const juce::File& target, Snapshot& values);

    // What a merge found that this process never saw, handed to the message thread to append.
    struct Merged
    {
        std::uint64_t sequence = 0;
        std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
        std::vector<ChordBankResponse> chordBankHistory;
        std::vector<vexlo::ChordPack> chordPacks;
    };

    // What the file held when this process last read or wrote it. Set by load before any save,
    // then used only by writeFile (one at a time, on whichever thread writes).
    struct Sync
    {
        std::optional<FileVersion> file;
        std::vector<vexlo::stateMerge::KnownEntry> savedChordBanks, chordBankHistory, chordPacks;
        // The single values in the file, and in this process's memory, when it last read or wrote it.
        std::optional<Settings> inFile;
        Settings inMemory;
        // The entries read by load get their identities from the state's first entries at the first
        // write (the lists are only ever appended to).
        bool keysFromFirstWrite = false;
        std::uint64_t lastSequence = 0;
        // Copies of what was handed over and is not yet in a snapshot (it is appended to it).
        std::deque<Merged> pending;
        // The room of the last merged file, kept for the next merge (as spareBytes).
        juce::MemoryBlock spareAssembly;
    };
    Sync sync;

    // Handed from the writing thread to the message thread.
    struct Mailbox
    {
        std::mutex lock;
        std::deque<Merged> merged;
    };
    Mailbox mailbox;
    std::uint64_t mergesApplied = 0; // message thread

    // Appends what merges found to the lists. Message thread.
    void takeMergedEntries();
    // True when nothing unreadable stands in the way of the save (moved aside, or gone).
    bool moveUnreadableFileAside();

    std::optional<FileVersion> unreadableFile;
    // The token that data.json carried, until the credential store has taken the token.
    std::optional<juce::String> legacyToken;

    // The room of the last save's bytes once written, kept for the next save. A long history's
    // text is larger than any block the allocator keeps for reuse (32 MiB), so a fresh block
    // would be mapped anew at every save, and first touching its pages cost more than writing
    // the text: a save's time grew faster than the history. Costs memory of the file's size.
    struct SpareBytes
    {
        std::mutex lock;
        juce::MemoryBlock block;

        juce::MemoryBlock take();
        void give (juce::MemoryBlock&& room);
    };
    mutable SpareBytes spareBytes;

    // Lets a merge's posted hand-over find out whether the state still exists. Before writer.
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    // The size of the last text, to reserve room for the next one at once.
    mutable std::atomic<std::size_t> lastTextBytes { 0 };

    struct Writer;
    std::unique_ptr<Writer> writer; // after spareBytes, which its thread hands blocks back to

    JUCE_DECLARE_NON_COPYABLE (State)
};
