#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// The parts of merging data.json with what another process wrote that need no State: finding the
// lists in the file's bytes without building a tree of vars, telling entries apart, and the
// three-way merge of one list.
//
// Threads: pure functions, any thread but the audio thread (they allocate).
namespace vexlo::stateMerge
{
// A chord's favourite marks, in chord order; or, for a pack, the bits of its content's hash.
using Marks = std::vector<bool>;

struct Range
{
    std::size_t begin = 0, end = 0;
};

// One element of an array in the file: its bytes, and for an object the literals of every member
// "favorited" that is true or false (the only value two copies of one entry may differ in).
struct ScannedElement
{
    Range span;
    bool isObject = false;
    std::vector<Range> markLiterals;
    Marks marks;
};

// The three lists of a data.json, where the file holds them as arrays; nothing when the bytes are
// not a JSON object (as far as brackets and strings show: elements are read one by one later).
struct ScannedFile
{
    std::optional<std::vector<ScannedElement>> savedChordBanks, chordBankHistory, chordPacks;
    // Every other member, each from its name's opening quote to its value's end.
    std::vector<Range> otherMembers;
};

std::optional<ScannedFile> scanStateFile (const char* data, std::size_t size);

// A hash of `span` that leaves the favourite literals out: two copies of one entry written the
// same way have the same hash whatever their marks.
std::uint64_t hashWithoutMarks (const char* data, Range span, const std::vector<Range>& markLiterals);

std::uint64_t hashBytes (const void* data, std::size_t size, std::uint64_t seed = 0);

// One entry of a list: its identity (its content without the marks) and its marks.
struct Entry
{
    std::uint64_t key = 0;
    Marks marks;
};

// One entry of the file as this process last read or wrote it: its marks in the file, its marks in
// this process's memory then, and whether the file held it (an entry another process removed is
// remembered, so that it does not come back from this process's memory).
struct KnownEntry
{
    std::uint64_t key = 0;
    Marks inFile, inMemory;
    bool written = true;
};

struct Placed
{
    bool fromMine = true; // else from theirs: an entry this process never saw
    std::size_t index = 0;
    Marks marks;
};

struct ListMerge
{
    std::vector<Placed> written;   // the list to write, in order
    std::vector<KnownEntry> known; // what this process then knows of the file
};

// Merges this process's list (`mine`, in memory order) with the file's (`theirs`, in file order),
// given what the file held when this process last read or wrote it (`known`, in that file's
// order). The file's order is kept, and entries new to it follow in `mine`'s order. An entry the
// file holds and this process never saw is kept; one this process knew and the file no longer
// holds is left out unless this process changed its marks since; one this process no longer holds
// is left out. Marks take this process's value where it changed them since, else the file's: with
// `wholeMarks` all marks at once (a pack's version), else each on its own (favourites).
ListMerge mergeList (const std::vector<Entry>& mine, const std::vector<KnownEntry>& known,
                     const std::vector<Entry>& theirs, bool wholeMarks);

// `theirs` for a file that has not changed since this process last read or wrote it.
std::vector<Entry> asWritten (const std::vector<KnownEntry>& known);

Marks marksOfHash (std::uint64_t hash);
} // namespace vexlo::stateMerge
