/*
 * Writes one save of the state file, either straight from the snapshot or merged with what another
 * process left in it. FileSync::loaded records what load read: each entry's marks, each pack's
 * identity and the single values. write builds this process's bytes, takes the sibling ".lock"
 * file, and rescans the file only when its version differs from the last one known; it then runs
 * mergeList over saved banks, history and packs. When every list keeps this process's order and
 * marks and no single value changed, the prebuilt bytes are written as they are; otherwise a new
 * text is assembled. After a successful write, the merge's known lists become the new baseline,
 * and entries only the file held are returned as Merged and also kept in pending.
 */
#include "core/StateFileMerge.h"

#include "core/State.h"
#include "platform/AtomicFile.h"

#include <unordered_set>
#include <utility>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif

namespace vexlo::stateFile
{
namespace
{
using stateMerge::Entry;
using stateMerge::Marks;
using Span = stateMerge::Range;
using stateText::copyOf;
using stateText::JsonTextWriter;

// Returns a copy of the bank, or an empty bank when given null, whose first chords take favorited
// from marks. Chords beyond the marks keep their flag and surplus marks are ignored: 3 chords with
// marks {true} changes only chord 0.
std::shared_ptr<vexlo::ChordBank> withMarks (const vexlo::ChordBank* bank, const Marks& marks)
{
    auto copy = bank != nullptr ? std::make_shared<vexlo::ChordBank> (*bank) : std::make_shared<vexlo::ChordBank>();

    for (size_t i = 0; i < copy->chords.size() && i < marks.size(); ++i)
        copy->chords[i].favorited = marks[i];

    return copy;
}

// A pack is its id; its content is its version.
Entry packEntry (const vexlo::ChordPack& pack)
{
    // The key hashes the id alone, so two versions of one pack pair up in mergeList. The whole
    // JSON text is spread into 64 marks, so any change in content shows as changed marks.
    const auto id = pack.packId.toStdString();
    // One-line text with a fixed number of decimal places, so equal content gives equal bytes and
    // equal marks.
    const auto text = juce::JSON::toString (pack.toJson(), true, 15);
    return { stateMerge::hashBytes (id.data(), id.size(), 1),
             stateMerge::marksOfHash (stateMerge::hashBytes (text.toRawUTF8(), text.getNumBytesAsUTF8())) };
}

// The identity of a history entry or saved bank as the file's writer lays it out, with the
// indentation of an element of one of the file's lists.
template <typename WriteElement>
Entry entryAsWritten (const Marks& marks, WriteElement&& writeElement)
{
    juce::MemoryBlock block;
    stateText::TextStream out (block);
    JsonTextWriter json (out);
    std::vector<Span> literals;

    // The element is written inside an object key and an array so it gets the indentation it has
    // in the file; its bytes then hash like a scanned element's.
    json.beginObject();
    json.key (stateText::keys::chordBankHistory).beginArray();
    json.element();
    const auto begin = json.position();
    // Set after element() so that only the literals inside this element are noted.
    json.markLiterals = &literals;
    writeElement (json);
    const auto end = json.position();

    // The favourite literals are left out of the hash, so an entry whose favourites changed keeps
    // its key.
    return { stateMerge::hashWithoutMarks (static_cast<const char*> (block.getData()), { begin, end }, literals),
             marks };
}

juce::var parseElement (const char* data, Span span)
{
    // Parses only the element's own bytes, not the whole file.
    return stateText::parseDataFile (
        juce::String::createStringFromData (data + span.begin, (int) (span.end - span.begin)));
}

// One list of a file that another process wrote: each element's identity and marks, read in
// full only where its bytes are not those of an entry this process knows.
template <typename Item>
struct TheirList
{
    // The three vectors share indices; an items slot is empty where the element's bytes matched a
    // known entry, and it is parsed from its span later only if needed.
    std::vector<Entry> entries;
    std::vector<Span> spans;
    std::vector<std::optional<Item>> items;
};

template <typename Item, typename Parse, typename Identify>
TheirList<Item> readTheirList (const char* data, const std::optional<std::vector<stateMerge::ScannedElement>>& elements,
                               const std::vector<stateMerge::KnownEntry>& known, bool objectsOnly, Parse&& parse,
                               Identify&& identify)
{
    TheirList<Item> list;

    // No list of this kind in the file, or no scanned file: an empty list.
    if (!elements.has_value())
        return list;

    // Only keys of entries known to be in the file as last written count as known bytes.
    std::unordered_set<std::uint64_t> knownKeys;
    for (const auto& entry : known)
        if (entry.written)
            knownKeys.insert (entry.key);

    for (const auto& element : *elements)
    {
        // A history element that is not an object is dropped, so it never gets an index.
        if (objectsOnly && !element.isObject)
            continue; // as loading skips it

        // The same hash entryAsWritten computes: the element's bytes without its favourite
        // literals.
        const auto key = stateMerge::hashWithoutMarks (data, element.span, element.markLiterals);

        if (knownKeys.count (key) > 0)
        {
            // Known bytes: the marks scanned from the literals are enough, and the element is not
            // parsed.
            list.entries.push_back ({ key, element.marks });
            list.items.emplace_back();
        }
        else
        {
            // Unknown bytes are parsed in full; an element that does not parse is dropped before
            // any vector grows, so the indices stay aligned.
            auto item = parse (parseElement (data, element.span));

            if (!item.has_value())
                continue;

            // The identity is recomputed as this process would write the item, so it compares with
            // the keys the layout gives.
            list.entries.push_back (identify (*item));
            list.items.push_back (std::move (item));
        }

        // Pushed in both branches, so spans[i] always belongs to entries[i].
        list.spans.push_back (element.span);
    }

    return list;
}

// True when the merge writes exactly mine's entries, each at its own index and in order, and, with
// compareMarks, with the same marks; the prebuilt bytes then already hold the merged list.
bool inMineOrder (const stateMerge::ListMerge& merge, const std::vector<Entry>& mine, bool compareMarks)
{
    if (merge.written.size() != mine.size())
        return false;

    for (size_t i = 0; i < mine.size(); ++i)
        if (!merge.written[i].fromMine || merge.written[i].index != i ||
            (compareMarks && merge.written[i].marks != mine[i].marks))
            return false;

    return true;
}

// The single values of a file's members (its lists left out), read as load reads them.
std::optional<stateText::Settings> settingsIn (const char* data, const std::vector<Span>& members)
{
    // Each member span runs from its key to the end of its value, so joining the spans inside
    // braces rebuilds an object; no members gives "{}".
    juce::MemoryOutputStream text;
    text << "{";

    for (size_t i = 0; i < members.size(); ++i)
    {
        if (i > 0)
            text << ",";
        text.write (data + members[i].begin, members[i].end - members[i].begin);
    }

    text << "}";

    const auto json = stateText::parseDataFile (text.toString());
    auto* object = json.getDynamicObject();
    // Text that does not parse to an object yields nothing, and write then merges no single
    // values.
    if (object == nullptr)
        return std::nullopt;

    stateText::Settings values;
    values.read (*object);
    return values;
}
} // namespace

bool Version::operator== (const Version& other) const
{
    // Versions match only when all four fields match.
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

// A replacement is a new file (a new inode where there are inodes), and a change in place changes
// the size or the modification time.
std::optional<Version> versionOf (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    struct stat info;
    // A missing path or anything that is not a regular file has no version.
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return std::nullopt;
#if JUCE_MAC
    const auto modified = info.st_mtimespec;
#else
    const auto modified = info.st_mtim;
#endif
    // Seconds and nanoseconds become one count of nanoseconds: 2 s and 5 ns give 2000000005.
    return Version { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                     (juce::int64) modified.tv_sec * 1000000000 + (juce::int64) modified.tv_nsec };
#else
    if (!file.existsAsFile())
        return std::nullopt;
    // Without stat, device and inode stay 0, so only the size and the millisecond modification
    // time tell versions apart.
    return Version { 0, 0, file.getSize(), file.getLastModificationTime().toMilliseconds() * 1000000 };
#endif
}

void FileSync::know (const std::optional<Version>& version)
{
    // The writing thread reads file without the lock; the copy under versionLock serves
    // lastKnownVersion on other threads.
    file = version;
    const std::lock_guard<std::mutex> hold (versionLock);
    versionForOthers = version;
}

std::optional<Version> FileSync::lastKnownVersion() const
{
    const std::lock_guard<std::mutex> hold (versionLock);
    return versionForOthers;
}

void FileSync::loaded (const std::optional<Version>& version, const State& state, bool readable)
{
    // Called for a file that could not be read too, so the first write rescans only if the file
    // changes again.
    know (version);

    if (readable)
    {
        const auto knownAsLoaded = [] (const vexlo::ChordBank* bank) -> stateMerge::KnownEntry {
            // Key 0 until the first write supplies keys from the layout; the marks in file and in
            // memory start equal, and written is true.
            return { 0, stateText::marksOf (bank), stateText::marksOf (bank), true };
        };

        for (const auto& bank : state.savedChordBanks)
            savedChordBanks.push_back (knownAsLoaded (bank.get()));
        for (const auto& record : state.chordBankHistory)
            chordBankHistory.push_back (knownAsLoaded (record.chords.get()));
        for (const auto& pack : state.chordPacks)
        {
            const auto entry = packEntry (pack);
            // Pack keys are known at once, since packEntry needs no layout.
            chordPacks.push_back ({ entry.key, entry.marks, entry.marks, true });
        }
        keysFromFirstWrite = true;
        // inFile is set only for a readable file, and stays empty for an unreadable one.
        inFile = stateText::Settings::of (state);
    }

    inMemory = stateText::Settings::of (state);
}

FileSync::Result FileSync::write (const juce::File& target, stateText::Snapshot& values, stateText::TextRoom& room,
                                  const std::function<void()>& beforeReplacing)
{
    using namespace stateMerge;
    using stateText::Bytes;
    using stateText::Settings;

    // No merge: the bytes are built and the file replaced without taking the lock or reading the
    // file.
    if (!values.mergeWithFile)
    {
        auto bytes = room.build (values);
        const auto written = vexlo::replaceFileAtomically (target, bytes.block.getData(), bytes.size);
        room.give (std::move (bytes.block));
        return { written ? Outcome::written : Outcome::notWritten, std::nullopt };
    }

    // What earlier merges handed to the message thread and this snapshot does not hold yet: the
    // message thread appends it to the lists, so it belongs to them.
    while (!pending.empty() && pending.front().sequence <= values.mergesApplied)
        pending.pop_front();

    // Pending entries that this snapshot does not hold yet are appended as this process's own:
    // with pending sequences 3 and 4 and mergesApplied 3, 3 is dropped and 4 is appended.
    for (const auto& merged : pending)
    {
        for (const auto& bank : merged.savedChordBanks)
            values.savedChordBanks.push_back (bank);
        for (const auto& record : merged.chordBankHistory)
            values.chordBankHistory.push_back (record);
        for (const auto& pack : merged.chordPacks)
            values.chordPacks.push_back (pack);
    }

    // This process's lists, built before the lock is taken: they do not depend on the file.
    stateText::Layout layout;
    // Builds this process's text and records each saved and history entry's key, marks and span in
    // layout.
    auto bytes = room.build (values, &layout);
    std::vector<Entry> minePacks;
    for (const auto& pack : values.chordPacks)
        minePacks.push_back (packEntry (pack));

    if (keysFromFirstWrite)
    {
        // Loaded entries take keys position by position; this holds only because the lists are
        // appended to, never reordered.
        const auto takeKeys = [] (std::vector<KnownEntry>& known, const std::vector<Entry>& mine)
        {
            for (size_t i = 0; i < known.size() && i < mine.size(); ++i)
                known[i].key = mine[i].key;
        };
        takeKeys (savedChordBanks, layout.saved);
        takeKeys (chordBankHistory, layout.history);
        keysFromFirstWrite = false;
    }

    target.getParentDirectory().createDirectory();
    // The lock file sits next to the target; the wait is capped at State::lockWaitMs.
    const vexlo::ScopedFileLock lock (target.getSiblingFile (target.getFileName() + ".lock"), State::lockWaitMs);

    if (lock.outcome() == vexlo::ScopedFileLock::Outcome::busy)
    {
        // Busy: nothing was written, the bytes go back to the room, and pending and the known
        // lists are unchanged.
        room.give (std::move (bytes.block));
        return { Outcome::busy, std::nullopt };
    }

    // The file's lists, where another process replaced it since this one last read or wrote it.
    // A file that is gone or cannot be read removes nothing: the lists are taken as last known.
    juce::MemoryBlock fileBytes;
    std::optional<ScannedFile> scanned;

    // Reads the file only when its version differs from the last one known and the read succeeds;
    // otherwise scanned stays empty.
    if (const auto version = versionOf (target); version.has_value() && version != file)
        if (stateText::readWholeFile (target, fileBytes))
            scanned = scanStateFile (static_cast<const char*> (fileBytes.getData()), fileBytes.getSize());

    // Only read through spans of a scanned file, so an empty block is never indexed.
    const auto* fileData = static_cast<const char*> (fileBytes.getData());
    const auto noList = std::optional<std::vector<ScannedElement>>();

    // Saved banks accept any element, object or not.
    const auto theirSaved = readTheirList<std::shared_ptr<vexlo::ChordBank>> (
        fileData, scanned.has_value() ? scanned->savedChordBanks : noList, savedChordBanks, false,
        [] (const juce::var& json) { return std::optional (vexlo::ChordBank::fromJson (json)); },
        [] (const std::shared_ptr<vexlo::ChordBank>& bank)
        {
            return entryAsWritten (stateText::marksOf (bank.get()),
                                   [&] (JsonTextWriter& json) { chordJson::writeBank (json, *bank); });
        });

    const auto theirHistory = readTheirList<ChordBankResponse> (
        fileData, scanned.has_value() ? scanned->chordBankHistory : noList, chordBankHistory, true,
        [] (const juce::var& json)
        {
            // A history element that is not an object gives no record.
            return json.getDynamicObject() != nullptr ? std::optional (stateText::historyRecord (json))
                                                      : std::optional<ChordBankResponse>();
        },
        [] (const ChordBankResponse& record)
        {
            return entryAsWritten (stateText::marksOf (record.chords.get()),
                                   [&] (JsonTextWriter& json) { chordJson::writeHistoryEntry (json, record); });
        });

    // Packs skip the known-bytes shortcut: each element is parsed, since its key is its id and its
    // marks are its content.
    TheirList<vexlo::ChordPack> theirPacks;
    if (scanned.has_value() && scanned->chordPacks.has_value())
    {
        for (const auto& element : *scanned->chordPacks)
        {
            auto pack = vexlo::ChordPack::fromJson (parseElement (fileData, element.span));
            theirPacks.entries.push_back (packEntry (pack));
            theirPacks.spans.push_back (element.span);
            theirPacks.items.emplace_back (std::move (pack));
        }
    }

    const auto merge = [&scanned] (const std::vector<Entry>& mine, const std::vector<KnownEntry>& known,
                                   const std::vector<Entry>& theirs, bool wholeMarks)
    { return mergeList (mine, known, scanned.has_value() ? theirs : asWritten (known), wholeMarks); };

    // Per-chord favourites: mergeMarks takes the file's mark where this process left it as it was.
    auto savedMerge = merge (layout.saved, savedChordBanks, theirSaved.entries, false);
    auto historyMerge = merge (layout.history, chordBankHistory, theirHistory.entries, false);
    // Two versions of one pack: this process's is written (it has no other to show).
    auto packsMerge = merge (minePacks, chordPacks, theirPacks.entries, true);

    // Single values: this process's where it changed them since, else the file's; the counters
    // add up what each process counted.
    std::optional<Settings> theirSettings = inFile;
    // A scanned file's single values replace inFile as theirs; if they do not parse, no single
    // values are merged.
    if (scanned.has_value())
        theirSettings = settingsIn (fileData, scanned->otherMembers);

    // The values before merging; they become inMemory once the write succeeds.
    const Settings mineSettings = values;
    auto settingsChanged = false;

    if (theirSettings.has_value())
    {
        // Three-way merge: this process's values, the base it last had in memory, and the file's.
        static_cast<Settings&> (values) = Settings::merged (mineSettings, inMemory, *theirSettings);
        settingsChanged = static_cast<const Settings&> (values) != mineSettings;
    }

    const auto theirItem = [fileData] (const auto& list, size_t index, auto parse) {
        // Uses the parsed item where there is one, and otherwise parses it from its span in the
        // file.
        return list.items[index].has_value() ? *list.items[index] : *parse (parseElement (fileData, list.spans[index]));
    };
    const auto parseBank = [] (const juce::var& json) { return std::optional (vexlo::ChordBank::fromJson (json)); };
    const auto parseRecord = [] (const juce::var& json) { return std::optional (stateText::historyRecord (json)); };

    auto assembled = false;

    if (settingsChanged || !inMineOrder (savedMerge, layout.saved, true) ||
        !inMineOrder (historyMerge, layout.history, true) || !inMineOrder (packsMerge, minePacks, false))
    {
        // The last assembly's block is reused for its capacity.
        juce::MemoryBlock spare;
        spare.swapWith (spareAssembly);
        Bytes mergedBytes { std::move (spare), 0 };
        assembled = true;
        {
            stateText::TextStream out (mergedBytes.block);
            // Room for this process's text, plus a quarter of the file, plus 64 KiB.
            out.reserve (bytes.size + fileBytes.getSize() / 4 + 65536);
            JsonTextWriter json (out);
            const auto* mineData = static_cast<const char*> (bytes.block.getData());

            stateText::writeStateText (
                json, values,
                [&]
                {
                    for (const auto& placed : savedMerge.written)
                    {
                        json.element();
                        // This process's entry with unchanged marks is copied byte for byte from
                        // the prebuilt text.
                        if (placed.fromMine && placed.marks == layout.saved[placed.index].marks)
                        {
                            const auto span = layout.savedSpans[placed.index];
                            json.raw (mineData + span.begin, span.end - span.begin);
                        }
                        else
                        {
                            const auto bank = placed.fromMine ? values.savedChordBanks[placed.index]
                                                              : theirItem (theirSaved, placed.index, parseBank);
                            // withMarks works on a copy, so the snapshot's bank keeps its own
                            // favourites.
                            chordJson::writeBank (json, *withMarks (bank.get(), placed.marks));
                        }
                    }
                },
                [&]
                {
                    for (const auto& placed : historyMerge.written)
                    {
                        json.element();
                        if (placed.fromMine && placed.marks == layout.history[placed.index].marks)
                        {
                            const auto span = layout.historySpans[placed.index];
                            json.raw (mineData + span.begin, span.end - span.begin);
                        }
                        else
                        {
                            auto record = placed.fromMine ? values.chordBankHistory[placed.index]
                                                          : theirItem (theirHistory, placed.index, parseRecord);
                            record.chords = withMarks (record.chords.get(), placed.marks);
                            chordJson::writeHistoryEntry (json, record);
                        }
                    }
                },
                [&]
                {
                    // Packs are written in full each time; a pack found in both is written from
                    // this process's version.
                    for (const auto& placed : packsMerge.written)
                        chordJson::writePack (json.element(), placed.fromMine ? values.chordPacks[placed.index]
                                                                              : *theirPacks.items[placed.index]);
                });

            mergedBytes.size = out.size();
        }
        room.give (std::move (bytes.block));
        bytes = std::move (mergedBytes);
    }

    // Runs with the lock held, before the file is replaced.
    if (beforeReplacing)
        beforeReplacing();

    const auto written = vexlo::replaceFileAtomically (target, bytes.block.getData(), bytes.size);

    // The assembled block is kept as spareAssembly; the prebuilt block went back to the room
    // before.
    if (assembled)
        spareAssembly.swapWith (bytes.block);
    else
        room.give (std::move (bytes.block));

    if (!written)
        return { Outcome::notWritten, std::nullopt };

    // The new version is recorded so the next write does not rescan this process's own file.
    know (versionOf (target));
    inFile = static_cast<const Settings&> (values);
    inMemory = mineSettings;
    // The merge's known lists become the baseline for the next merge.
    savedChordBanks = std::move (savedMerge.known);
    chordBankHistory = std::move (historyMerge.known);
    chordPacks = std::move (packsMerge.known);

    // What this process never saw becomes part of its lists too, after its own entries. Two
    // copies: one for the message thread, one for the writes until it has taken it.
    Merged handOver, kept;
    // Only entries the file added, in merged order.
    for (const auto& placed : savedMerge.written)
        if (!placed.fromMine)
        {
            const auto bank = theirItem (theirSaved, placed.index, parseBank);
            handOver.savedChordBanks.push_back (copyOf (bank));
            kept.savedChordBanks.push_back (copyOf (bank));
        }
    for (const auto& placed : historyMerge.written)
        if (!placed.fromMine)
        {
            const auto record = theirItem (theirHistory, placed.index, parseRecord);
            handOver.chordBankHistory.push_back (copyOf (record));
            kept.chordBankHistory.push_back (copyOf (record));
        }
    for (const auto& placed : packsMerge.written)
        if (!placed.fromMine)
        {
            handOver.chordPacks.push_back (*theirPacks.items[placed.index]);
            kept.chordPacks.push_back (*theirPacks.items[placed.index]);
        }

    // Nothing new: no sequence is used and pending does not grow.
    if (handOver.savedChordBanks.empty() && handOver.chordBankHistory.empty() && handOver.chordPacks.empty())
        return { Outcome::written, std::nullopt };

    // Both copies share a sequence; the pending one is dropped once a snapshot's mergesApplied
    // reaches it.
    handOver.sequence = kept.sequence = ++lastSequence;
    pending.push_back (std::move (kept));
    return { Outcome::written, std::move (handOver) };
}
} // namespace vexlo::stateFile
