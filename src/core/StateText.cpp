/*
 * Builds and reads the text of data.json for a State. The Settings functions expand the
 * stored-settings list once per member, so each read, write, compare, copy and merge covers the
 * same members in the list's order. TextRoom::build writes a Snapshot through writeStateText into
 * a block reused across saves. With a Layout it also notes where each saved bank and history entry
 * lies, and its hash without marks, for stateMerge's merge. Reading goes through readDataFile or
 * readWholeFile, then parseDataFile, then readState, which replaces each list only where the file
 * holds it as an array.
 */
#include "core/StateText.h"

#include "core/JsonValues.h"
#include "core/SafeJson.h"
#include "core/State.h"

#include <array>
#include <cmath>

namespace vexlo::stateText
{
namespace
{
namespace settingKeys
{
// Each setting's key is built once from the list's name and shared by reading and writing.
#define VEXLO_SETTING_KEY(member, kind, name, initial, absent) const juce::Identifier member (name);
VEXLO_STORED_SETTINGS (VEXLO_SETTING_KEY)
#undef VEXLO_SETTING_KEY
} // namespace settingKeys

// Every State member that the list names has the type of its kind.
#define VEXLO_SETTING_TYPE(member, kind, name, initial, absent)                                                        \
    static_assert (std::is_same_v<decltype (State::member), stored::kind::Member>, #member);
VEXLO_STORED_SETTINGS (VEXLO_SETTING_TYPE)
#undef VEXLO_SETTING_TYPE

// True when it made a value that the file does not hold (a new install identifier).
template <typename Kind, stored::WhenAbsent absent>
bool readSetting (const juce::DynamicObject& object, const juce::Identifier& key, typename Kind::Value& value)
{
    // A present key is read whatever its value holds. A missing key with readAsEmpty is read from
    // a void var, so Kind::read chooses its default. With any other WhenAbsent but newInstallId,
    // `value` is left as it was.
    if (object.hasProperty (key))
        Kind::read (object.getProperty (key), value);
    else if constexpr (absent == stored::WhenAbsent::readAsEmpty)
        Kind::read (juce::var(), value);
    else if constexpr (absent == stored::WhenAbsent::newInstallId)
    {
        value = State::generateInstallId();
        // True makes readState report madeValues, since the new identifier is in memory but not in
        // the file.
        return true;
    }

    return false;
}
} // namespace

ChordBankResponse historyRecord (const juce::var& entry)
{
    ChordBankResponse record;
    record.statusCode = vexlo::varToInt (entry[jsonKeys::statusCode]);
    record.credits = vexlo::varToInt (entry[jsonKeys::credits]);
    record.rawResponse = vexlo::varToText (entry[jsonKeys::rawResponse]);
    record.chords = vexlo::ChordBank::fromJson (entry[jsonKeys::chords]);
    return record;
}

void writeSettings (JsonTextWriter& json, const Settings& values)
{
#define VEXLO_WRITE_SETTING(member, kind, name, initial, absent)                                                       \
    json.key (settingKeys::member).value (stored::kind::written (values.member));
    VEXLO_STORED_SETTINGS (VEXLO_WRITE_SETTING)
#undef VEXLO_WRITE_SETTING
}

stateMerge::Marks marksOf (const vexlo::ChordBank* bank)
{
    stateMerge::Marks marks;

    if (bank != nullptr)
    {
        // Marks are in chord order. A null bank gives empty marks, the same as a bank with no
        // chords.
        marks.reserve (bank->chords.size());
        for (const auto& chord : bank->chords)
            marks.push_back (chord.favorited);
    }

    return marks;
}

std::shared_ptr<vexlo::ChordBank> copyOf (const std::shared_ptr<vexlo::ChordBank>& bank)
{
    // A deep copy, so a favourite marked in memory while the writer thread builds from the copy
    // does not reach it.
    return bank != nullptr ? std::make_shared<vexlo::ChordBank> (*bank) : nullptr;
}

ChordBankResponse copyOf (const ChordBankResponse& record)
{
    auto copy = record;
    // Copying the record copies only the bank's pointer, so the bank itself is replaced by a copy.
    copy.chords = copyOf (record.chords);
    return copy;
}

bool Settings::operator== (const Settings& other) const
{
    auto same = true;
// `same` accumulates with &&, so members after the first difference are not compared.
#define VEXLO_SAME_SETTING(member, kind, name, initial, absent) same = same && member == other.member;
    VEXLO_STORED_SETTINGS (VEXLO_SAME_SETTING)
#undef VEXLO_SAME_SETTING
    return same;
}

Settings Settings::of (const State& state)
{
    Settings values;
#define VEXLO_SETTING_OF(member, kind, name, initial, absent) values.member = state.member;
    VEXLO_STORED_SETTINGS (VEXLO_SETTING_OF)
#undef VEXLO_SETTING_OF
    return values;
}

void Settings::applyTo (State& state) const
{
#define VEXLO_APPLY_SETTING(member, kind, name, initial, absent) state.member = member;
    VEXLO_STORED_SETTINGS (VEXLO_APPLY_SETTING)
#undef VEXLO_APPLY_SETTING
}

bool Settings::read (const juce::DynamicObject& object)
{
    auto made = false;
#define VEXLO_READ_SETTING(member, kind, name, initial, absent)                                                        \
    made = readSetting<stored::kind, stored::WhenAbsent::absent> (object, settingKeys::member, member) || made;
    VEXLO_STORED_SETTINGS (VEXLO_READ_SETTING)
#undef VEXLO_READ_SETTING
    return made;
}

Settings Settings::merged (const Settings& mine, const Settings& base, const Settings& theirs)
{
    Settings values;
#define VEXLO_MERGE_SETTING(member, kind, name, initial, absent)                                                       \
    values.member = stored::kind::merged (mine.member, base.member, theirs.member);
    VEXLO_STORED_SETTINGS (VEXLO_MERGE_SETTING)
#undef VEXLO_MERGE_SETTING
    return values;
}

juce::MemoryBlock TextRoom::take()
{
    // Swapped, not moved: a moved-from juce::MemoryBlock keeps its size without its data.
    juce::MemoryBlock taken;
    // The lock covers only the swap, so the text is written into the block outside it.
    const std::lock_guard<std::mutex> hold (lock);
    taken.swapWith (block);
    return taken;
}

void TextRoom::give (juce::MemoryBlock&& room)
{
    const std::lock_guard<std::mutex> hold (lock);

    // The smaller block is freed when `room` goes out of scope.
    if (room.getSize() > block.getSize())
        block.swapWith (room);
}

Bytes TextRoom::build (const Snapshot& values, Layout* layout)
{
    using Span = stateMerge::Range;
    const auto lastBytes = lastTextBytes.load();

    // take() leaves the kept block empty until give() returns one, so a build running meanwhile
    // starts from an empty block.
    Bytes bytes { take(), 0 };
    {
        // Room is reserved at once (a long history's text is tens of megabytes).
        TextStream out (bytes.block);
        // After an 8,000,000-byte text, 8,000,000 + 1,000,000 + 65,536 = 9,065,536 bytes are
        // reserved. On a first save with 10 history entries, 2 saved banks and 1 pack, it is
        // 65,536 + 8,192 × 12 + 65,536 = 229,376.
        out.reserve (lastBytes > 0 ? lastBytes + lastBytes / 8 + 65536
                                   : 65536 + 8192 * (values.chordBankHistory.size() + values.savedChordBanks.size()) +
                                         65536 * values.chordPacks.size());
        JsonTextWriter json (out);
        // Collects the mark literals of the element being written; note() clears it after each
        // element.
        std::vector<Span> literals;

        // Each element's place, identity and marks, for a merge.
        const auto note = [&] (std::size_t begin, const vexlo::ChordBank* bank, std::vector<Span>& spans,
                               std::vector<stateMerge::Entry>& entries)
        {
            // The span runs from after element()'s comma, line end and indent to the end of the
            // element's value.
            const Span span { begin, json.position() };
            spans.push_back (span);
            entries.push_back (
                { stateMerge::hashWithoutMarks (static_cast<const char*> (bytes.block.getData()), span, literals),
                  marksOf (bank) });
            literals.clear();
        };

        // Without a layout, mark() records no literals and nothing is hashed.
        if (layout != nullptr)
            json.markLiterals = &literals;

        writeStateText (
            json, values,
            [&]
            {
                for (const auto& bank : values.savedChordBanks)
                {
                    json.element();
                    const auto begin = json.position();
                    chordJson::writeBankOrEmpty (json, bank.get());
                    if (layout != nullptr)
                        note (begin, bank.get(), layout->savedSpans, layout->saved);
                }
            },
            [&]
            {
                for (const auto& record : values.chordBankHistory)
                {
                    json.element();
                    const auto begin = json.position();
                    chordJson::writeHistoryEntry (json, record);
                    if (layout != nullptr)
                        note (begin, record.chords.get(), layout->historySpans, layout->history);
                }
            },
            [&]
            {
                json.markLiterals = nullptr; // a pack is told by its id, not by its bytes
                for (const auto& pack : values.chordPacks)
                    chordJson::writePack (json.element(), pack);
            });

        // The block may be larger than the text, so the size comes from the stream's count.
        bytes.size = out.size();
    }
    // Stored for the next build's reservation.
    lastTextBytes = bytes.size;
    return bytes;
}

std::optional<juce::String> readDataFile (const juce::File& file)
{
    // Files that are too large are refused before opening; readBoundedText is given the same
    // bound.
    if (file.getSize() > (juce::int64) State::maxDataFileBytes)
        return std::nullopt;

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return std::nullopt;

    return vexlo::readBoundedText (in, State::maxDataFileBytes);
}

bool readWholeFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in (file);
    // A stream that did not open gives -1, which the size check below rejects.
    const auto size = in.openedOk() ? in.getTotalLength() : -1;

    if (size < 0 || size > (juce::int64) State::maxDataFileBytes)
        return false;

    bytes.setSize ((size_t) size, false);
    auto* data = static_cast<char*> (bytes.getData());

    for (juce::int64 got = 0; got < size;)
    {
        // read() takes an int, so the file is read in chunks of at most 1 << 30 bytes.
        const auto read = in.read (data + got, (int) juce::jmin<juce::int64> (size - got, 1 << 30));
        // A read giving nothing fails the whole call, leaving `bytes` at full size with only part
        // filled.
        if (read <= 0)
            return false;
        got += read;
    }

    return true;
}

juce::var parseDataFile (const juce::String& text)
{
    // Parsing is bounded in depth and in text size.
    return vexlo::parseJsonSafely (text, vexlo::safeJson::maxDepth, State::maxDataFileBytes);
}

ReadOutcome readState (const juce::DynamicObject& object, State& state)
{
    const auto has = [&object] (const juce::Identifier& key) { return object.hasProperty (key); };
    const auto get = [&object] (const juce::Identifier& key) -> const juce::var& { return object.getProperty (key); };

    ReadOutcome outcome;

    if (has (keys::apiToken))
        outcome.token = vexlo::varToText (get (keys::apiToken));

    // The values start as the state's own, so a setting the file lacks, and that is not read as
    // empty, keeps its current value.
    auto values = Settings::of (state);
    outcome.madeValues = values.read (object);
    values.applyTo (state);

    // Each list is replaced only when the file holds an array there; otherwise the state's list
    // stays as it is.
    if (get (keys::savedChordBanks).isArray())
    {
        state.savedChordBanks.clear();
        vexlo::forEachElement (get (keys::savedChordBanks), [&state] (const juce::var& element)
                               { state.savedChordBanks.push_back (vexlo::ChordBank::fromJson (element)); });
    }

    if (get (keys::chordBankHistory).isArray())
    {
        state.chordBankHistory.clear();

        // An element that is not an object carries no result at all, so it is skipped.
        vexlo::forEachElement (get (keys::chordBankHistory),
                               [&state] (const juce::var& element)
                               {
                                   if (element.getDynamicObject() != nullptr)
                                       state.chordBankHistory.push_back (historyRecord (element));
                               });
    }

    if (get (keys::chordPacks).isArray())
    {
        state.chordPacks.clear();
        // Each element becomes a pack whatever its shape, as ChordPack::fromJson reads it.
        vexlo::forEachElement (get (keys::chordPacks), [&state] (const juce::var& element)
                               { state.chordPacks.push_back (vexlo::ChordPack::fromJson (element)); });
    }

    return outcome;
}
} // namespace vexlo::stateText
