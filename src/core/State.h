#pragma once

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"
#include "platform/CredentialStore.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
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
    void save();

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

    // Waits until every save handed to the writer thread is written. Message thread.
    void waitForWrites();

    // The exact text that save writes to data.json (CRLF line ends). "apiToken" is written only
    // while a token read from the file has not yet been taken by the credential store: then it
    // holds that token, or an empty one once it was replaced or signed out (a token the file did
    // not hold is never written).
    juce::String toText() const;

    // Where the token is kept; tests point it at a service name of their own.
    vexlo::CredentialStore credentialStore;

private:
    // The data.json that load could not read, as it was then (so that one written meanwhile by
    // another process is not taken for it).
    struct UnreadableFile
    {
        juce::uint64 device = 0, inode = 0;
        juce::int64 size = 0, modifiedNs = 0;
        bool operator== (const UnreadableFile& other) const;
        bool operator!= (const UnreadableFile& other) const { return !operator== (other); }
    };

    static std::optional<UnreadableFile> identityOf (const juce::File& file);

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
    struct Snapshot
    {
        std::optional<juce::String> fileToken; // "apiToken", written only when set
        juce::String username, lang;
        std::string installId;
        juce::int32 credits = 0, strumDelayMs = 0, chordTriggerCount = 0, chordTriggerDeltaCount = 0;
        juce::uint8 velocityLevel = 0, velocityHumanize = 0;
        juce::int64 strumDirection = 0;
        double strumHumanize = 0.0;
        bool updateHasNagged = false;
        std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
        std::vector<ChordBankResponse> chordBankHistory;
        std::vector<vexlo::ChordPack> chordPacks;
    };
    std::unique_ptr<Snapshot> snapshot() const;
    // Builds the bytes where the last written save's were (see spareBytes). Any thread.
    Bytes toBytes (const Snapshot& values) const;
    // True when nothing unreadable stands in the way of the save (moved aside, or gone).
    bool moveUnreadableFileAside();

    std::optional<UnreadableFile> unreadableFile;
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

    struct Writer;
    std::unique_ptr<Writer> writer; // after spareBytes, which its thread hands blocks back to
    // The size of the last text, to reserve room for the next one at once.
    mutable std::atomic<std::size_t> lastTextBytes { 0 };

    JUCE_DECLARE_NON_COPYABLE (State)
};
