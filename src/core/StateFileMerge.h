#pragma once

#include <JuceHeader.h>

#include "core/StateMerge.h"
#include "core/StateText.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class State;

// Writing one save of data.json where other processes write it too: under the advisory lock, and
// merged with the file where another process replaced it since this one last read or wrote it (see
// State::save for what the merge keeps; StateMerge.h for the parts that need no State). Part of
// State; only core includes it.
//
// Threads: FileSync is set by load on the message thread before any save, then used only by write,
// one save at a time, on whichever thread writes (the writer thread, or the message thread once the
// writer is idle).
namespace vexlo::stateFile
{
// One version of data.json (another process's save replaces the file: a new inode).
struct Version
{
    juce::uint64 device = 0, inode = 0;
    juce::int64 size = 0, modifiedNs = 0;

    bool operator== (const Version& other) const;
    bool operator!= (const Version& other) const { return !operator== (other); }
};

// What tells one version of a file from another; nothing when it is not a file.
std::optional<Version> versionOf (const juce::File& file);

// What a merge found that this process never saw, handed to the message thread to append.
struct Merged
{
    std::uint64_t sequence = 0;
    std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
    std::vector<ChordBankResponse> chordBankHistory;
    std::vector<vexlo::ChordPack> chordPacks;
};

// What the file held when this process last read or wrote it.
class FileSync final
{
public:
    // What load found: the file's version (nothing when there was none), and whether `state` now
    // holds what it read (false for a file that could not be read).
    void loaded (const std::optional<Version>& file, const State& state, bool readable);

    enum class Outcome
    {
        written,
        notWritten, // the file is as it was: the next save merges with it again
        busy        // another process held the lock for the whole wait: nothing was written
    };

    struct Result
    {
        Outcome outcome = Outcome::notWritten;
        // What this process never saw, to be appended to its lists; the sequence counts up.
        std::optional<Merged> found;
    };

    // Writes one save to `target`, its bytes built in `room`. A loaded state's save reads the file
    // first where another process replaced it, and merges; `beforeReplacing` runs with the lock
    // held, just before the file is replaced.
    Result write (const juce::File& target, stateText::Snapshot& values, stateText::TextRoom& room,
                  const std::function<void()>& beforeReplacing);

    // The version of the file this process last read or wrote. Any thread: a file of another version
    // was written by another process since (or by a save of this one still being written).
    std::optional<Version> lastKnownVersion() const;

private:
    void know (const std::optional<Version>& version);

    std::optional<Version> file;
    mutable std::mutex versionLock; // guards versionForOthers, the copy of `file` other threads read
    std::optional<Version> versionForOthers;
    std::vector<stateMerge::KnownEntry> savedChordBanks, chordBankHistory, chordPacks;
    // The single values in the file, and in this process's memory, when it last read or wrote it.
    std::optional<stateText::Settings> inFile;
    stateText::Settings inMemory;
    // The entries read by load get their identities from the state's first entries at the first
    // write (the lists are only ever appended to).
    bool keysFromFirstWrite = false;
    std::uint64_t lastSequence = 0;
    // Copies of what was handed over and is not yet in a snapshot (it is appended to it).
    std::deque<Merged> pending;
    // The room of the last merged file, kept for the next merge (as TextRoom's).
    juce::MemoryBlock spareAssembly;
};
} // namespace vexlo::stateFile
