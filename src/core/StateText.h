#pragma once

#include <JuceHeader.h>

#include "core/ChordBankResponse.h"
#include "core/ChordJson.h"
#include "core/ChordModel.h"
#include "core/StateMerge.h"
#include "core/StoredSettings.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class State;

// The text of data.json: the values a save writes, the bytes written straight from them (with
// where each list's elements lie, for the merge), and the reading of a file back into a State.
// Part of State; only core includes it.
//
// Threads: the functions work on what they are given, on any thread but the audio thread (they
// allocate); a save builds its bytes on the writer thread. TextRoom is shared by the message thread
// and the writer thread (it locks for the hand-over of its block).
namespace vexlo::stateText
{
namespace keys
{
// The file's own members; the single values' keys are in the list of stored settings, the lists'
// elements' in ChordJson.h.
inline const juce::Identifier version ("version"), apiToken ("apiToken"), savedChordBanks ("savedChordBanks"),
    chordBankHistory ("chordBankHistory"), chordPacks ("chord_packs");
} // namespace keys

// The single values of data.json (the token aside): one member per line of the list of stored
// settings, each at the list's default.
struct Settings
{
#define VEXLO_SETTINGS_MEMBER(member, kind, name, initial, absent) stored::kind::Value member { initial };
    VEXLO_STORED_SETTINGS (VEXLO_SETTINGS_MEMBER)
#undef VEXLO_SETTINGS_MEMBER

    bool operator== (const Settings& other) const;
    bool operator!= (const Settings& other) const { return !operator== (other); }

    // The state's values now (the counters as they stand), and back into a state.
    static Settings of (const State& state);
    void applyTo (State& state) const;

    // Reads each value as load reads it from a data.json object: a missing key as the list says.
    // True when that made a value the file does not hold (a new install identifier).
    bool read (const juce::DynamicObject& object);

    // This process's values merged with the file's, given this process's values when the two last
    // met (`base`): each value as its kind merges (see StoredSettings.h).
    static Settings merged (const Settings& mine, const Settings& base, const Settings& theirs);
};

// What save writes, copied whole (each bank too) on the message thread, so that the writer thread
// builds the bytes from values that nothing changes meanwhile (a favourite may be marked in a bank
// of the history while a save is being written).
struct Snapshot : Settings
{
    std::optional<juce::String> fileToken; // "apiToken", written only when set
    std::vector<std::shared_ptr<vexlo::ChordBank>> savedChordBanks;
    std::vector<ChordBankResponse> chordBankHistory;
    std::vector<vexlo::ChordPack> chordPacks;
    bool mergeWithFile = false; // loaded: the file is read again where another process replaced it
    std::uint64_t mergesApplied = 0;
};

// data.json's bytes: the first `size` bytes of `block`, which may be larger.
struct Bytes
{
    juce::MemoryBlock block;
    std::size_t size = 0;
};

// Where each saved bank and history entry lies in built bytes, and its identity and marks.
struct Layout
{
    std::vector<stateMerge::Range> savedSpans, historySpans;
    std::vector<stateMerge::Entry> saved, history;
};

// Appends to a block that it never shrinks, so that the room of one save serves the next (see
// TextRoom); juce::MemoryOutputStream trims its block to the text when done.
class TextStream final : public juce::OutputStream
{
public:
    explicit TextStream (juce::MemoryBlock& blockToUse)
        : block (blockToUse)
    {
    }

    void reserve (std::size_t bytes) { block.ensureSize (bytes, false); }
    std::size_t size() const noexcept { return used; }

    void flush() override {}
    juce::int64 getPosition() override { return (juce::int64) used; }
    bool setPosition (juce::int64) override { return false; }

    bool write (const void* data, std::size_t numBytes) override
    {
        std::memcpy (room (numBytes), data, numBytes);
        used += numBytes;
        return true;
    }

    bool writeRepeatedByte (juce::uint8 byte, std::size_t times) override
    {
        std::memset (room (times), byte, times);
        used += times;
        return true;
    }

private:
    char* room (std::size_t numBytes)
    {
        if (block.getSize() < used + numBytes)
            block.setSize (juce::jmax (used + numBytes, block.getSize() * 2), false);

        return static_cast<char*> (block.getData()) + used;
    }

    juce::MemoryBlock& block;
    std::size_t used = 0;
};

// Writes JSON straight to a stream, byte for byte as juce::JSON's writer lays out a tree of vars
// (two spaces an indent level, CRLF line ends, an empty object as "{", a line end and "}", an
// empty array as "[]"), with every single value written by juce::JSON itself. Building that tree
// first costs several small allocations for every chord and note, and with a long history the
// allocator's work per allocation grows with the heap: the time grew faster than the history.
// Chords, banks, packs and history entries are written into it by the writers of ChordJson.h,
// which also build their trees of vars.
class JsonTextWriter final
{
public:
    explicit JsonTextWriter (juce::OutputStream& stream)
        : out (stream)
    {
    }

    void beginObject()
    {
        out << '{' << juce::newLine;
        open.push_back (false);
    }

    void endObject()
    {
        if (open.back())
            out << juce::newLine;
        open.pop_back();
        indent();
        out << '}';
    }

    void beginArray()
    {
        out << '[';
        open.push_back (false);
    }

    void endArray()
    {
        const auto any = open.back();
        open.pop_back();

        if (any)
        {
            out << juce::newLine;
            indent();
        }
        out << ']';
    }

    // Starts an object's member; its value follows.
    JsonTextWriter& key (const juce::Identifier& name) { return key (name.toString()); }

    JsonTextWriter& key (const juce::String& name)
    {
        if (open.back())
            out << ',' << juce::newLine;
        open.back() = true;
        indent();
        value (name);
        out.write (": ", 2);
        return *this;
    }

    // Starts an array's element; its value follows.
    JsonTextWriter& element()
    {
        if (open.back())
            out << ',';
        out << juce::newLine;
        open.back() = true;
        indent();
        return *this;
    }

    // The common values are written here directly, in the very form juce::JSON gives them (it
    // makes a juce::String of every number and writes text a character at a time).
    void value (int number)
    {
        char digits[16];
        const auto end = std::to_chars (digits, digits + sizeof (digits), number).ptr;
        out.write (digits, (size_t) (end - digits));
    }

    void value (bool flag) { out << (flag ? "true" : "false"); }

    void value (double number) { juce::JSON::writeToStream (out, number, false, maxDecimalPlaces); }

    void value (const juce::String& text)
    {
        // Text with nothing to escape (printable ASCII but quote and backslash) goes out as it is.
        const auto* bytes = text.toRawUTF8();
        const auto size = text.getNumBytesAsUTF8();

        if (std::all_of (bytes, bytes + size, [] (char c) { return c >= 32 && c < 127 && c != '"' && c != '\\'; }))
        {
            out.writeByte ('"');
            out.write (bytes, size);
            out.writeByte ('"');
        }
        else
        {
            juce::JSON::writeToStream (out, text, false, maxDecimalPlaces);
        }
    }

    // Bytes already laid out as a value at the current depth (an element of an earlier text).
    void raw (const char* bytes, std::size_t size) { out.write (bytes, size); }

    std::size_t position() { return (std::size_t) out.getPosition(); }

    // Where each favourite literal lies, while a list's element is written (see Layout).
    std::vector<stateMerge::Range>* markLiterals = nullptr;

    // A chord's favourite mark, whose literal's place is noted while markLiterals is set.
    void mark (bool flag)
    {
        const auto literalStart = position();
        value (flag);
        if (markLiterals != nullptr)
            markLiterals->push_back ({ literalStart, position() });
    }

private:
    static constexpr int indentSize = 2, maxDecimalPlaces = 15;

    void indent() { out.writeRepeatedByte (' ', (size_t) (indentSize * (int) open.size())); }

    juce::OutputStream& out;
    // One entry a container being written: whether it has an element yet.
    std::vector<bool> open;
};

// The fields of an element of "chordBankHistory", as load reads them.
ChordBankResponse historyRecord (const juce::var& entry);

// The single values, each as a member of the open object.
void writeSettings (JsonTextWriter& json, const Settings& values);

// The whole file: the settings of `values`, then each list through its writer (which writes the
// elements, each after json.element()).
template <typename WriteSaved, typename WriteHistory, typename WritePacks>
void writeStateText (JsonTextWriter& json, const Snapshot& values, WriteSaved&& writeSaved, WriteHistory&& writeHistory,
                     WritePacks&& writePacks)
{
    json.beginObject();
    json.key (keys::version).value (1);

    if (values.fileToken.has_value())
        json.key (keys::apiToken).value (*values.fileToken);

    writeSettings (json, values);

    json.key (keys::savedChordBanks).beginArray();
    writeSaved();
    json.endArray();

    json.key (keys::chordBankHistory).beginArray();
    writeHistory();
    json.endArray();

    json.key (keys::chordPacks).beginArray();
    writePacks();
    json.endArray();

    json.endObject();
}

stateMerge::Marks marksOf (const vexlo::ChordBank* bank);

// Copies whose banks are copies too (null stays null).
std::shared_ptr<vexlo::ChordBank> copyOf (const std::shared_ptr<vexlo::ChordBank>& bank);
ChordBankResponse copyOf (const ChordBankResponse& record);

// The room of the last save's bytes once written, kept for the next save. A long history's text
// is larger than any block the allocator keeps for reuse (32 MiB), so a fresh block would be mapped
// anew at every save, and first touching its pages cost more than writing the text: a save's time
// grew faster than the history. Costs memory of the file's size.
class TextRoom final
{
public:
    // The bytes of `values`, built where the last written save's were; with `layout`, where each
    // entry lies and its identity. Any thread.
    Bytes build (const Snapshot& values, Layout* layout = nullptr);

    juce::MemoryBlock take();
    // Keeps the larger of the kept block and `room`.
    void give (juce::MemoryBlock&& room);

private:
    std::mutex lock;
    juce::MemoryBlock block;
    // The size of the last text, to reserve room for the next one at once.
    std::atomic<std::size_t> lastTextBytes { 0 };
};

// The whole file as text, or nothing when it cannot be opened or is larger than any state file
// the system writes.
std::optional<juce::String> readDataFile (const juce::File& file);

// The file's bytes in one read into room of its size (juce's loadFileAsData grows its block as it
// reads, copying a long file over and over). False when it cannot be read, or is larger than any
// file the system writes.
bool readWholeFile (const juce::File& file, juce::MemoryBlock& bytes);

juce::var parseDataFile (const juce::String& text);

// What reading a data.json object found that the file itself must change for.
struct ReadOutcome
{
    std::optional<juce::String> token; // the object carried "apiToken": it belongs in the credential store
    bool madeValues = false;           // a value the file lacks was made (a new install identifier)
};

// Reads the members of a data.json object into the state's fields as load does.
ReadOutcome readState (const juce::DynamicObject& object, State& state);
} // namespace vexlo::stateText
