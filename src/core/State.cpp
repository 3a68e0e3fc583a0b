#include "core/State.h"

#include "core/JsonValues.h"
#include "core/SafeJson.h"
#include "core/StateMerge.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
#include <sys/stat.h>
#endif

namespace
{
namespace keys
{
const juce::Identifier version ("version"), apiToken ("apiToken"), username ("username"), credits ("credits"),
    updateHasNagged ("updateHasNagged"), lang ("lang"), velocityLevel ("velocityLevel"), strumDelayMs ("strumDelayMs"),
    velocityHumanize ("velocityHumanize"), strumDirection ("strumDirection"), strumHumanize ("strumHumanize"),
    chordTriggerCount ("chordTriggerCount"), chordTriggerDeltaCount ("chordTriggerDeltaCount"), installId ("installId"),
    savedChordBanks ("savedChordBanks"), chordBankHistory ("chordBankHistory"), chordPacks ("chord_packs"),
    statusCode ("statusCode"), rawResponse ("rawResponse"), chords ("chords"), name ("name"), notes ("notes"),
    favorited ("favorited"), transpose ("transpose"), sessionId ("sessionId"), triggerMap ("triggerMap");
} // namespace keys

// Appends to a block that it never shrinks, so that the room of one save serves the next (see
// State::spareBytes); juce::MemoryOutputStream trims its block to the text when done.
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
class JsonTextWriter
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

    // Where each favourite literal lies, while a list's element is written (see State::Layout).
    std::vector<vexlo::stateMerge::Range>* markLiterals = nullptr;

    // Any other single value (a number of another type), or a whole object of vars at the
    // current depth.
    void value (const juce::var& v)
    {
        if (auto* object = v.getDynamicObject())
            object->writeAsJSON (out, indentSize * (int) open.size(), false, maxDecimalPlaces);
        else
            juce::JSON::writeToStream (out, v, false, maxDecimalPlaces);
    }

private:
    static constexpr int indentSize = 2, maxDecimalPlaces = 15;

    void indent() { out.writeRepeatedByte (' ', (size_t) (indentSize * (int) open.size())); }

    juce::OutputStream& out;
    // One entry a container being written: whether it has an element yet.
    std::vector<bool> open;
};

// As vexlo::Chord::toJson (false) lays it out.
void writeChord (JsonTextWriter& json, const vexlo::Chord& chord)
{
    json.beginObject();
    json.key (keys::name).value (chord.name);
    json.key (keys::notes).beginArray();

    for (size_t i = 0; i < (size_t) juce::jmin<juce::uint64> (chord.numNotes, vexlo::Chord::maxNotes); ++i)
        json.element().value ((int) chord.notes[i]);

    json.endArray();
    json.key (keys::favorited);
    const auto literalStart = json.position();
    json.value (chord.favorited);
    if (json.markLiterals != nullptr)
        json.markLiterals->push_back ({ literalStart, json.position() });
    json.key (keys::transpose).value (0); // a transposition is never saved
    json.endObject();
}

// As vexlo::ChordBank::toJson lays it out.
void writeBank (JsonTextWriter& json, const vexlo::ChordBank& bank)
{
    static const auto keyNames = []
    {
        std::array<juce::String, vexlo::ChordBank::numKeys> names;
        for (int key = 0; key < vexlo::ChordBank::numKeys; ++key)
            names[(size_t) key] = juce::String (key);
        return names;
    }();

    json.beginObject();
    json.key (keys::name).value (bank.name);
    json.key (keys::sessionId).value (bank.sessionId);
    json.key (keys::chords).beginArray();

    for (const auto& chord : bank.chords)
    {
        json.element();
        writeChord (json, chord);
    }

    json.endArray();
    json.key (keys::triggerMap).beginObject();

    for (int key = 0; key < vexlo::ChordBank::numKeys; ++key)
        if (bank.triggerMap[(size_t) key] >= 0)
            json.key (keyNames[(size_t) key]).value (bank.triggerMap[(size_t) key]);

    json.endObject();
    json.endObject();
}

void writeBankOrEmpty (JsonTextWriter& json, const vexlo::ChordBank* bank)
{
    if (bank != nullptr)
        writeBank (json, *bank);
    else
        writeBank (json, vexlo::ChordBank());
}

void writeHistoryEntry (JsonTextWriter& json, const ChordBankResponse& record)
{
    json.beginObject();
    json.key (keys::statusCode).value (record.statusCode);
    json.key (keys::credits).value (record.credits);
    json.key (keys::rawResponse).value (record.rawResponse);
    json.key (keys::chords);
    writeBankOrEmpty (json, record.chords.get());
    json.endObject();
}

ChordBankResponse historyRecord (const juce::var& entry)
{
    ChordBankResponse record;
    record.statusCode = vexlo::varToInt (entry[keys::statusCode]);
    record.credits = vexlo::varToInt (entry[keys::credits]);
    record.rawResponse = vexlo::varToText (entry[keys::rawResponse]);
    record.chords = vexlo::ChordBank::fromJson (entry[keys::chords]);
    return record;
}
// The whole file as text, or nothing when it cannot be opened or is larger than any state file
// the system writes.
std::optional<juce::String> readDataFile (const juce::File& file)
{
    if (file.getSize() > (juce::int64) State::maxDataFileBytes)
        return std::nullopt;

    juce::FileInputStream in (file);

    if (!in.openedOk())
        return std::nullopt;

    return vexlo::readBoundedText (in, State::maxDataFileBytes);
}

juce::var parseDataFile (const juce::String& text)
{
    return vexlo::parseJsonSafely (text, vexlo::safeJson::maxDepth, State::maxDataFileBytes);
}

// UTC, so that the names of kept files sort in the order they were kept, whatever the clock's
// time zone did meanwhile.
juce::String utcDateAndTime()
{
    const auto now = std::time (nullptr);
    std::tm parts {};
#if JUCE_WINDOWS
    gmtime_s (&parts, &now);
#else
    gmtime_r (&now, &parts);
#endif
    char text[32] = {};
    std::strftime (text, sizeof (text), "%Y%m%dT%H%M%SZ", &parts);
    return text;
}

juce::String unreadablePrefix (const juce::File& dataFile) { return dataFile.getFileName() + ".unreadable-"; }

void removeAllButNewestUnreadable (const juce::File& dataFile)
{
    auto kept =
        dataFile.getParentDirectory().findChildFiles (juce::File::findFiles, false, unreadablePrefix (dataFile) + "*");
    std::sort (kept.begin(), kept.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });

    for (int i = 0; i < kept.size() - State::unreadableFilesKept; ++i)
        kept.getReference (i).deleteFile();
}

// JUCE's writer ignores its limit of decimal places and writes up to 20 (for values below
// 0.001), which the bounded reader would then refuse as an over-long run of digits; rounding
// first keeps the written number within 15 places.
double withAtMost15DecimalPlaces (double value)
{
    if (!std::isfinite (value) || std::abs (value) >= 1.0e6)
        return value;

    return std::round (value * 1.0e15) / 1.0e15;
}

// The whole file: the settings of `values`, then each list through its writer (which writes the
// elements, each after json.element()).
template <typename Values, typename WriteSaved, typename WriteHistory, typename WritePacks>
void writeStateText (JsonTextWriter& json, const Values& values, WriteSaved&& writeSaved, WriteHistory&& writeHistory,
                     WritePacks&& writePacks)
{
    json.beginObject();
    json.key (keys::version).value (1);

    if (values.fileToken.has_value())
        json.key (keys::apiToken).value (*values.fileToken);

    json.key (keys::username).value (values.username);
    json.key (keys::credits).value (values.credits);
    json.key (keys::updateHasNagged).value (values.updateHasNagged);
    json.key (keys::lang).value (values.lang);
    json.key (keys::velocityLevel).value ((int) values.velocityLevel);
    json.key (keys::strumDelayMs).value (values.strumDelayMs);
    json.key (keys::velocityHumanize).value ((int) values.velocityHumanize);
    json.key (keys::strumDirection).value ((int) (juce::int32) (juce::uint32) (juce::uint64) values.strumDirection);
    json.key (keys::strumHumanize).value (withAtMost15DecimalPlaces (values.strumHumanize));
    json.key (keys::chordTriggerCount).value (values.chordTriggerCount);
    json.key (keys::chordTriggerDeltaCount).value (values.chordTriggerDeltaCount);
    json.key (keys::installId).value (juce::String::fromUTF8 (values.installId.data(), (int) values.installId.size()));

    json.key (keys::savedChordBanks).beginArray();
    writeSaved();
    json.endArray();

    json.key (keys::chordBankHistory).beginArray();
    writeHistory();
    json.endArray();

    // The pack list is the service's, a few packs: written through their trees.
    json.key (keys::chordPacks).beginArray();
    writePacks();
    json.endArray();

    json.endObject();
}

using vexlo::stateMerge::Entry;
using vexlo::stateMerge::Marks;
using Span = vexlo::stateMerge::Range;

Marks marksOf (const vexlo::ChordBank* bank)
{
    Marks marks;

    if (bank != nullptr)
    {
        marks.reserve (bank->chords.size());
        for (const auto& chord : bank->chords)
            marks.push_back (chord.favorited);
    }

    return marks;
}

std::shared_ptr<vexlo::ChordBank> withMarks (const vexlo::ChordBank* bank, const Marks& marks)
{
    auto copy = bank != nullptr ? std::make_shared<vexlo::ChordBank> (*bank) : std::make_shared<vexlo::ChordBank>();

    for (size_t i = 0; i < copy->chords.size() && i < marks.size(); ++i)
        copy->chords[i].favorited = marks[i];

    return copy;
}

std::shared_ptr<vexlo::ChordBank> copyOf (const std::shared_ptr<vexlo::ChordBank>& bank)
{
    return bank != nullptr ? std::make_shared<vexlo::ChordBank> (*bank) : nullptr;
}

ChordBankResponse copyOf (const ChordBankResponse& record)
{
    auto copy = record;
    copy.chords = copyOf (record.chords);
    return copy;
}

// A pack is its id; its content is its version.
Entry packEntry (const vexlo::ChordPack& pack)
{
    const auto id = pack.packId.toStdString();
    const auto text = juce::JSON::toString (pack.toJson(), true, 15);
    return { vexlo::stateMerge::hashBytes (id.data(), id.size(), 1),
             vexlo::stateMerge::marksOfHash (
                 vexlo::stateMerge::hashBytes (text.toRawUTF8(), text.getNumBytesAsUTF8())) };
}

// The identity of a history entry or saved bank as the file's writer lays it out, with the
// indentation of an element of one of the file's lists.
template <typename WriteElement>
Entry entryAsWritten (const Marks& marks, WriteElement&& writeElement)
{
    juce::MemoryBlock block;
    TextStream out (block);
    JsonTextWriter json (out);
    std::vector<Span> literals;

    json.beginObject();
    json.key (keys::chordBankHistory).beginArray();
    json.element();
    const auto begin = json.position();
    json.markLiterals = &literals;
    writeElement (json);
    const auto end = json.position();

    return { vexlo::stateMerge::hashWithoutMarks (static_cast<const char*> (block.getData()), { begin, end }, literals),
             marks };
}

juce::var parseElement (const char* data, Span span)
{
    return parseDataFile (juce::String::createStringFromData (data + span.begin, (int) (span.end - span.begin)));
}

// One list of a file that another process wrote: each element's identity and marks, read in
// full only where its bytes are not those of an entry this process knows.
template <typename Item>
struct TheirList
{
    std::vector<Entry> entries;
    std::vector<Span> spans;
    std::vector<std::optional<Item>> items;
};

template <typename Item, typename Parse, typename Identify>
TheirList<Item> readTheirList (const char* data,
                               const std::optional<std::vector<vexlo::stateMerge::ScannedElement>>& elements,
                               const std::vector<vexlo::stateMerge::KnownEntry>& known, bool objectsOnly, Parse&& parse,
                               Identify&& identify)
{
    TheirList<Item> list;

    if (!elements.has_value())
        return list;

    std::unordered_set<std::uint64_t> knownKeys;
    for (const auto& entry : known)
        if (entry.written)
            knownKeys.insert (entry.key);

    for (const auto& element : *elements)
    {
        if (objectsOnly && !element.isObject)
            continue; // as loading skips it

        const auto key = vexlo::stateMerge::hashWithoutMarks (data, element.span, element.markLiterals);

        if (knownKeys.count (key) > 0)
        {
            list.entries.push_back ({ key, element.marks });
            list.items.emplace_back();
        }
        else
        {
            auto item = parse (parseElement (data, element.span));

            if (!item.has_value())
                continue;

            list.entries.push_back (identify (*item));
            list.items.push_back (std::move (item));
        }

        list.spans.push_back (element.span);
    }

    return list;
}

// The file's bytes in one read into room of its size (juce's loadFileAsData grows its block as it
// reads, copying a long file over and over). False when it cannot be read, or is larger than any
// file the system writes.
bool readWholeFile (const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in (file);
    const auto size = in.openedOk() ? in.getTotalLength() : -1;

    if (size < 0 || size > (juce::int64) State::maxDataFileBytes)
        return false;

    bytes.setSize ((size_t) size, false);
    auto* data = static_cast<char*> (bytes.getData());

    for (juce::int64 got = 0; got < size;)
    {
        const auto read = in.read (data + got, (int) juce::jmin<juce::int64> (size - got, 1 << 30));
        if (read <= 0)
            return false;
        got += read;
    }

    return true;
}

bool inMineOrder (const vexlo::stateMerge::ListMerge& merge, const std::vector<Entry>& mine, bool compareMarks)
{
    if (merge.written.size() != mine.size())
        return false;

    for (size_t i = 0; i < mine.size(); ++i)
        if (!merge.written[i].fromMine || merge.written[i].index != i ||
            (compareMarks && merge.written[i].marks != mine[i].marks))
            return false;

    return true;
}
} // namespace

bool State::FileVersion::operator== (const FileVersion& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

// What tells one version of a file from another: a replacement is a new file (a new inode where
// there are inodes), and a change in place changes the size or the modification time.
std::optional<State::FileVersion> State::identityOf (const juce::File& file)
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    struct stat info;
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG (info.st_mode))
        return std::nullopt;
#if JUCE_MAC
    const auto modified = info.st_mtimespec;
#else
    const auto modified = info.st_mtim;
#endif
    return State::FileVersion { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                                (juce::int64) modified.tv_sec * 1000000000 + (juce::int64) modified.tv_nsec };
#else
    if (!file.existsAsFile())
        return std::nullopt;
    return State::FileVersion { 0, 0, file.getSize(), file.getLastModificationTime().toMilliseconds() * 1000000 };
#endif
}

// Writes whole files on a thread of its own, in the order they were handed over, each crash-safe.
// Threads: write and waitUntilIdle on the message thread; run on the writer thread.
juce::MemoryBlock State::SpareBytes::take()
{
    // Swapped, not moved: a moved-from juce::MemoryBlock keeps its size without its data.
    juce::MemoryBlock taken;
    const std::lock_guard<std::mutex> hold (lock);
    taken.swapWith (block);
    return taken;
}

void State::SpareBytes::give (juce::MemoryBlock&& room)
{
    const std::lock_guard<std::mutex> hold (lock);

    if (room.getSize() > block.getSize())
        block.swapWith (room);
}

struct State::Writer
{
    explicit Writer (State& stateToSave)
        : state (stateToSave)
    {
    }

    ~Writer()
    {
        if (thread.joinable())
            thread.join(); // writes what is waiting first
    }

    void write (const juce::File& target, std::unique_ptr<Snapshot> values)
    {
        const std::lock_guard<std::mutex> hold (lock);

        // A newer whole file overtakes the one still waiting for the same target.
        if (!queue.empty() && queue.back().first == target)
            queue.back().second = std::move (values);
        else
            queue.emplace_back (target, std::move (values));

        // The thread ends once nothing waits, so no plug-in thread outlives the last save when a
        // host unloads the library; a save after that starts a new one.
        if (!running)
        {
            if (thread.joinable())
                thread.join(); // it has left run() already, or is about to
            running = true;
            thread = std::thread ([this] { run(); });
        }
    }

    void waitUntilIdle()
    {
        std::unique_lock<std::mutex> hold (lock);
        idle.wait (hold, [this] { return queue.empty() && !writing; });
    }

    void run()
    {
        std::unique_lock<std::mutex> hold (lock);

        for (;;)
        {
            if (queue.empty())
            {
                running = false;
                idle.notify_all();
                return;
            }

            auto job = std::move (queue.front());
            queue.pop_front();
            writing = true;
            hold.unlock();

            state.writeFile (job.first, *job.second);
            job.second.reset();

            hold.lock();
            writing = false;
            idle.notify_all();
        }
    }

    State& state;
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::pair<juce::File, std::unique_ptr<Snapshot>>> queue;
    bool writing = false, running = false;
    std::thread thread;
};

State::State() = default;

State::~State() = default;

void State::waitForWrites()
{
    if (writer != nullptr)
        writer->waitUntilIdle();

    takeMergedEntries();
}

void State::takeMergedEntries()
{
    std::deque<Merged> taken;
    {
        const std::lock_guard<std::mutex> hold (mailbox.lock);
        taken.swap (mailbox.merged);
    }

    for (auto& merged : taken)
    {
        savedChordBanks.insert (savedChordBanks.end(), merged.savedChordBanks.begin(), merged.savedChordBanks.end());
        chordBankHistory.insert (chordBankHistory.end(), merged.chordBankHistory.begin(),
                                 merged.chordBankHistory.end());
        chordPacks.insert (chordPacks.end(), merged.chordPacks.begin(), merged.chordPacks.end());
        mergesApplied = merged.sequence;
    }
}

void State::load()
{
    if (loaded)
        return;

    const auto file = getDataFile();
    auto tokenFromFile = false;

    if (file.existsAsFile())
    {
        const auto asFound = identityOf (file);
        const auto text = readDataFile (file);
        const auto json = text.has_value() ? parseDataFile (*text) : juce::var();

        tokenFromFile = loadFromJson (json);
        sync.file = asFound;

        if (json.getDynamicObject() == nullptr)
        {
            unreadableFile = asFound;
        }
        else
        {
            const auto knownAsLoaded = [] (const vexlo::ChordBank* bank) -> vexlo::stateMerge::KnownEntry {
                return { 0, marksOf (bank), marksOf (bank), true };
            };

            for (const auto& bank : savedChordBanks)
                sync.savedChordBanks.push_back (knownAsLoaded (bank.get()));
            for (const auto& record : chordBankHistory)
                sync.chordBankHistory.push_back (knownAsLoaded (record.chords.get()));
            for (const auto& pack : chordPacks)
            {
                const auto entry = packEntry (pack);
                sync.chordPacks.push_back ({ entry.key, entry.marks, entry.marks, true });
            }
            sync.keysFromFirstWrite = true;
            sync.inFile = settings();
        }
    }
    else
    {
        installId = generateInstallId();
    }

    if (!tokenFromFile)
        apiToken = credentialStore.read();

    sync.inMemory = settings();
    loaded = true;
}

bool State::loadFromText (const juce::String& text) { return loadFromJson (parseDataFile (text)); }

bool State::loadFromJson (const juce::var& json)
{
    auto* object = json.getDynamicObject();

    if (object == nullptr)
    {
        installId = generateInstallId();
        return false;
    }

    const auto has = [object] (const juce::Identifier& key) { return object->hasProperty (key); };
    const auto get = [object] (const juce::Identifier& key) -> const juce::var& { return object->getProperty (key); };

    const auto tokenInFile = has (keys::apiToken);

    if (tokenInFile)
    {
        apiToken = vexlo::varToText (get (keys::apiToken));
        legacyToken = apiToken;
    }

    if (has (keys::username))
        username = vexlo::varToText (get (keys::username));

    credits = vexlo::varToInt (get (keys::credits));
    updateHasNagged = vexlo::varToBool (get (keys::updateHasNagged));

    if (has (keys::lang))
        lang = vexlo::varToText (get (keys::lang));

    if (has (keys::velocityLevel))
        velocityLevel = vexlo::lowByte (vexlo::varToInt (get (keys::velocityLevel)));

    if (has (keys::strumDelayMs))
        strumDelayMs = vexlo::varToInt (get (keys::strumDelayMs));

    if (has (keys::velocityHumanize))
        velocityHumanize = vexlo::lowByte (vexlo::varToInt (get (keys::velocityHumanize)));

    if (has (keys::strumDirection))
        strumDirection = (juce::int64) vexlo::varToInt (get (keys::strumDirection));

    // Infinity (a number beyond the double range parses so) cannot be written back, and a value
    // near the end of the range is written with 15 digits that read back as infinity: such
    // values are left out (the control itself gives 0 to 1).
    if (has (keys::strumHumanize))
        if (const auto humanize = static_cast<double> (get (keys::strumHumanize));
            std::isfinite (humanize) && std::abs (humanize) <= 1.0e300)
            strumHumanize = humanize;

    if (has (keys::installId))
        installId = vexlo::varToText (get (keys::installId)).toStdString();
    else
        installId = generateInstallId();

    chordTriggerCount = vexlo::varToInt (get (keys::chordTriggerCount));
    chordTriggerDeltaCount = vexlo::varToInt (get (keys::chordTriggerDeltaCount));

    if (get (keys::savedChordBanks).isArray())
    {
        savedChordBanks.clear();
        vexlo::forEachElement (get (keys::savedChordBanks), [this] (const juce::var& element)
                               { savedChordBanks.push_back (vexlo::ChordBank::fromJson (element)); });
    }

    if (get (keys::chordBankHistory).isArray())
    {
        chordBankHistory.clear();

        // An element that is not an object carries no result at all, so it is skipped.
        vexlo::forEachElement (get (keys::chordBankHistory),
                               [this] (const juce::var& element)
                               {
                                   if (element.getDynamicObject() != nullptr)
                                       chordBankHistory.push_back (historyRecord (element));
                               });
    }

    if (get (keys::chordPacks).isArray())
    {
        chordPacks.clear();
        vexlo::forEachElement (get (keys::chordPacks), [this] (const juce::var& element)
                               { chordPacks.push_back (vexlo::ChordPack::fromJson (element)); });
    }

    return tokenInFile;
}

juce::String State::toText() const
{
    auto bytes = toBytes (*snapshot());
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.block.getData()), (int) bytes.size);
    spareBytes.give (std::move (bytes.block));
    return text;
}

bool State::Settings::operator== (const Settings& other) const
{
    return username == other.username && lang == other.lang && installId == other.installId &&
           credits == other.credits && strumDelayMs == other.strumDelayMs &&
           chordTriggerCount == other.chordTriggerCount && chordTriggerDeltaCount == other.chordTriggerDeltaCount &&
           velocityLevel == other.velocityLevel && velocityHumanize == other.velocityHumanize &&
           strumDirection == other.strumDirection && strumHumanize == other.strumHumanize &&
           updateHasNagged == other.updateHasNagged;
}

State::Settings State::settings() const
{
    Settings values;
    values.username = username;
    values.lang = lang;
    values.installId = installId;
    values.credits = credits;
    values.strumDelayMs = strumDelayMs;
    values.chordTriggerCount = chordTriggerCount.load();
    values.chordTriggerDeltaCount = chordTriggerDeltaCount.load();
    values.velocityLevel = velocityLevel;
    values.velocityHumanize = velocityHumanize;
    values.strumDirection = strumDirection;
    values.strumHumanize = strumHumanize;
    values.updateHasNagged = updateHasNagged;
    return values;
}

std::unique_ptr<State::Snapshot> State::snapshot() const
{
    auto values = std::make_unique<Snapshot>();

    if (legacyToken.has_value())
        values->fileToken = apiToken == *legacyToken ? *legacyToken : juce::String();

    static_cast<Settings&> (*values) = settings();

    values->savedChordBanks.reserve (savedChordBanks.size());
    for (const auto& bank : savedChordBanks)
        values->savedChordBanks.push_back (copyOf (bank));

    values->chordBankHistory.reserve (chordBankHistory.size());
    for (const auto& record : chordBankHistory)
    {
        auto& copy = values->chordBankHistory.emplace_back (record);
        copy.chords = copyOf (record.chords);
    }

    values->chordPacks = chordPacks;
    values->mergeWithFile = loaded;
    values->mergesApplied = mergesApplied;
    return values;
}

State::Bytes State::toBytes (const Snapshot& values, Layout* layout) const
{
    const auto lastBytes = lastTextBytes.load();

    Bytes bytes { spareBytes.take(), 0 };
    {
        // Room is reserved at once (a long history's text is tens of megabytes).
        TextStream out (bytes.block);
        out.reserve (lastBytes > 0 ? lastBytes + lastBytes / 8 + 65536
                                   : 65536 + 8192 * (values.chordBankHistory.size() + values.savedChordBanks.size()) +
                                         65536 * values.chordPacks.size());
        JsonTextWriter json (out);
        std::vector<Span> literals;

        // Each element's place, identity and marks, for a merge (see writeFile).
        const auto note =
            [&] (std::size_t begin, const vexlo::ChordBank* bank, std::vector<Span>& spans, std::vector<Entry>& entries)
        {
            const Span span { begin, json.position() };
            spans.push_back (span);
            entries.push_back ({ vexlo::stateMerge::hashWithoutMarks (static_cast<const char*> (bytes.block.getData()),
                                                                      span, literals),
                                 marksOf (bank) });
            literals.clear();
        };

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
                    writeBankOrEmpty (json, bank.get());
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
                    writeHistoryEntry (json, record);
                    if (layout != nullptr)
                        note (begin, record.chords.get(), layout->historySpans, layout->history);
                }
            },
            [&]
            {
                for (const auto& pack : values.chordPacks)
                    json.element().value (pack.toJson());
            });

        bytes.size = out.size();
    }
    lastTextBytes = bytes.size;
    return bytes;
}

// The single values of a file's members (its lists left out), read as load reads them.
std::optional<State::Settings> State::settingsIn (const char* data,
                                                  const std::vector<vexlo::stateMerge::Range>& members)
{
    juce::MemoryOutputStream text;
    text << "{";

    for (size_t i = 0; i < members.size(); ++i)
    {
        if (i > 0)
            text << ",";
        text.write (data + members[i].begin, members[i].end - members[i].begin);
    }

    text << "}";

    const auto json = parseDataFile (text.toString());
    if (json.getDynamicObject() == nullptr)
        return std::nullopt;

    State read;
    read.loadFromJson (json);
    return read.settings();
}

void State::writeFile (const juce::File& target, Snapshot& values)
{
    using namespace vexlo::stateMerge;

    if (!values.mergeWithFile)
    {
        auto bytes = toBytes (values);
        vexlo::replaceFileAtomically (target, bytes.block.getData(), bytes.size);
        spareBytes.give (std::move (bytes.block));
        return;
    }

    // What earlier merges handed to the message thread and this snapshot does not hold yet: the
    // message thread appends it to the lists, so it belongs to them.
    while (!sync.pending.empty() && sync.pending.front().sequence <= values.mergesApplied)
        sync.pending.pop_front();

    for (const auto& merged : sync.pending)
    {
        for (const auto& bank : merged.savedChordBanks)
            values.savedChordBanks.push_back (bank);
        for (const auto& record : merged.chordBankHistory)
            values.chordBankHistory.push_back (record);
        for (const auto& pack : merged.chordPacks)
            values.chordPacks.push_back (pack);
    }

    // This process's lists, built before the lock is taken: they do not depend on the file.
    Layout layout;
    auto bytes = toBytes (values, &layout);
    std::vector<Entry> minePacks;
    for (const auto& pack : values.chordPacks)
        minePacks.push_back (packEntry (pack));

    if (sync.keysFromFirstWrite)
    {
        const auto takeKeys = [] (std::vector<KnownEntry>& known, const std::vector<Entry>& mine)
        {
            for (size_t i = 0; i < known.size() && i < mine.size(); ++i)
                known[i].key = mine[i].key;
        };
        takeKeys (sync.savedChordBanks, layout.saved);
        takeKeys (sync.chordBankHistory, layout.history);
        sync.keysFromFirstWrite = false;
    }

    target.getParentDirectory().createDirectory();
    const vexlo::ScopedFileLock lock (target.getSiblingFile (target.getFileName() + ".lock"), lockWaitMs);

    if (lock.outcome() == vexlo::ScopedFileLock::Outcome::busy)
    {
        // Nothing is lost: memory holds it all, and the next save (or the processor's, when it
        // goes) writes it.
        dirty = true;
        spareBytes.give (std::move (bytes.block));
        return;
    }

    // The file's lists, where another process replaced it since this one last read or wrote it.
    // A file that is gone or cannot be read removes nothing: the lists are taken as last known.
    juce::MemoryBlock fileBytes;
    std::optional<ScannedFile> scanned;

    if (const auto version = identityOf (target); version.has_value() && version != sync.file)
        if (readWholeFile (target, fileBytes))
            scanned = scanStateFile (static_cast<const char*> (fileBytes.getData()), fileBytes.getSize());

    const auto* fileData = static_cast<const char*> (fileBytes.getData());
    const auto noList = std::optional<std::vector<ScannedElement>>();

    const auto theirSaved = readTheirList<std::shared_ptr<vexlo::ChordBank>> (
        fileData, scanned.has_value() ? scanned->savedChordBanks : noList, sync.savedChordBanks, false,
        [] (const juce::var& json) { return std::optional (vexlo::ChordBank::fromJson (json)); },
        [] (const std::shared_ptr<vexlo::ChordBank>& bank)
        { return entryAsWritten (marksOf (bank.get()), [&] (JsonTextWriter& json) { writeBank (json, *bank); }); });

    const auto theirHistory = readTheirList<ChordBankResponse> (
        fileData, scanned.has_value() ? scanned->chordBankHistory : noList, sync.chordBankHistory, true,
        [] (const juce::var& json)
        {
            return json.getDynamicObject() != nullptr ? std::optional (historyRecord (json))
                                                      : std::optional<ChordBankResponse>();
        },
        [] (const ChordBankResponse& record)
        {
            return entryAsWritten (marksOf (record.chords.get()),
                                   [&] (JsonTextWriter& json) { writeHistoryEntry (json, record); });
        });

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

    auto savedMerge = merge (layout.saved, sync.savedChordBanks, theirSaved.entries, false);
    auto historyMerge = merge (layout.history, sync.chordBankHistory, theirHistory.entries, false);
    // Two versions of one pack: this process's is written (it has no other to show).
    auto packsMerge = merge (minePacks, sync.chordPacks, theirPacks.entries, true);

    // Single values: this process's where it changed them since, else the file's; the counters
    // add up what each process counted.
    std::optional<Settings> theirSettings = sync.inFile;
    if (scanned.has_value())
        theirSettings = settingsIn (fileData, scanned->otherMembers);

    const Settings mineSettings = values;
    auto settingsChanged = false;

    if (theirSettings.has_value())
    {
        const auto& base = sync.inMemory;
        const auto& theirs = *theirSettings;
        auto& out = static_cast<Settings&> (values);
        const auto pick = [] (auto& field, const auto& baseField, const auto& theirField)
        {
            if (field == baseField)
                field = theirField;
        };
        const auto add = [] (juce::int32& field, juce::int32 baseField, juce::int32 theirField)
        { field = (juce::int32) ((juce::uint32) theirField + ((juce::uint32) field - (juce::uint32) baseField)); };

        pick (out.username, base.username, theirs.username);
        pick (out.lang, base.lang, theirs.lang);
        pick (out.installId, base.installId, theirs.installId);
        pick (out.credits, base.credits, theirs.credits);
        pick (out.strumDelayMs, base.strumDelayMs, theirs.strumDelayMs);
        pick (out.velocityLevel, base.velocityLevel, theirs.velocityLevel);
        pick (out.velocityHumanize, base.velocityHumanize, theirs.velocityHumanize);
        pick (out.strumDirection, base.strumDirection, theirs.strumDirection);
        pick (out.strumHumanize, base.strumHumanize, theirs.strumHumanize);
        pick (out.updateHasNagged, base.updateHasNagged, theirs.updateHasNagged);
        add (out.chordTriggerCount, base.chordTriggerCount, theirs.chordTriggerCount);
        add (out.chordTriggerDeltaCount, base.chordTriggerDeltaCount, theirs.chordTriggerDeltaCount);
        settingsChanged = !(out == mineSettings);
    }

    const auto theirItem = [fileData] (const auto& list, size_t index, auto parse) {
        return list.items[index].has_value() ? *list.items[index] : *parse (parseElement (fileData, list.spans[index]));
    };
    const auto parseBank = [] (const juce::var& json) { return std::optional (vexlo::ChordBank::fromJson (json)); };
    const auto parseRecord = [] (const juce::var& json) { return std::optional (historyRecord (json)); };

    auto assembled = false;

    if (settingsChanged || !inMineOrder (savedMerge, layout.saved, true) ||
        !inMineOrder (historyMerge, layout.history, true) || !inMineOrder (packsMerge, minePacks, false))
    {
        juce::MemoryBlock room;
        room.swapWith (sync.spareAssembly);
        Bytes mergedBytes { std::move (room), 0 };
        assembled = true;
        {
            TextStream out (mergedBytes.block);
            out.reserve (bytes.size + fileBytes.getSize() / 4 + 65536);
            JsonTextWriter json (out);
            const auto* mineData = static_cast<const char*> (bytes.block.getData());

            writeStateText (
                json, values,
                [&]
                {
                    for (const auto& placed : savedMerge.written)
                    {
                        json.element();
                        if (placed.fromMine && placed.marks == layout.saved[placed.index].marks)
                        {
                            const auto span = layout.savedSpans[placed.index];
                            json.raw (mineData + span.begin, span.end - span.begin);
                        }
                        else
                        {
                            const auto bank = placed.fromMine ? values.savedChordBanks[placed.index]
                                                              : theirItem (theirSaved, placed.index, parseBank);
                            writeBank (json, *withMarks (bank.get(), placed.marks));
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
                            writeHistoryEntry (json, record);
                        }
                    }
                },
                [&]
                {
                    for (const auto& placed : packsMerge.written)
                        json.element().value (placed.fromMine ? values.chordPacks[placed.index].toJson()
                                                              : theirPacks.items[placed.index]->toJson());
                });

            mergedBytes.size = out.size();
        }
        spareBytes.give (std::move (bytes.block));
        bytes = std::move (mergedBytes);
    }

    if (beforeReplacingForTests)
        beforeReplacingForTests();

    const auto written = vexlo::replaceFileAtomically (target, bytes.block.getData(), bytes.size);

    if (assembled)
        sync.spareAssembly.swapWith (bytes.block);
    else
        spareBytes.give (std::move (bytes.block));

    if (!written)
        return; // the file is as it was: the next save merges with it again

    sync.file = identityOf (target);
    sync.inFile = static_cast<const Settings&> (values);
    sync.inMemory = mineSettings;
    sync.savedChordBanks = std::move (savedMerge.known);
    sync.chordBankHistory = std::move (historyMerge.known);
    sync.chordPacks = std::move (packsMerge.known);

    // What this process never saw becomes part of its lists too, after its own entries. Two
    // copies: one for the message thread, one for the writes until it has taken it.
    Merged handOver, kept;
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

    if (handOver.savedChordBanks.empty() && handOver.chordBankHistory.empty() && handOver.chordPacks.empty())
        return;

    handOver.sequence = kept.sequence = ++sync.lastSequence;
    sync.pending.push_back (std::move (kept));
    {
        const std::lock_guard<std::mutex> hold (mailbox.lock);
        mailbox.merged.push_back (std::move (handOver));
    }

    // Where no message loop runs (a test's child process) this posts nothing; the next save or
    // waitForWrites takes it then.
    juce::MessageManager::callAsync (
        [this, stillThere = std::weak_ptr<int> (alive)]
        {
            if (stillThere.lock() != nullptr)
                takeMergedEntries();
        });
}

void State::save()
{
    // Entries found by earlier merges first, so that the snapshot holds them.
    takeMergedEntries();

    // The token first: one that data.json carried may leave the file only once the store holds
    // it, or the user would be signed out for good. Not reported otherwise: where the store
    // cannot take it, the token stays in memory for the session.
    if (credentialStore.write (apiToken))
        legacyToken.reset();

    auto values = snapshot();

    // Cleared whether or not the writing succeeds: a failed save is not retried by itself.
    dirty = false;

    if (!moveUnreadableFileAside())
        return;

    if (!writeInBackground)
    {
        waitForWrites();
        writeFile (getDataFile(), *values);
        takeMergedEntries();
        return;
    }

    if (writer == nullptr)
        writer = std::make_unique<Writer> (*this);

    writer->write (getDataFile(), std::move (values));
}

bool State::moveUnreadableFileAside()
{
    if (!unreadableFile.has_value())
        return true;

    const auto file = getDataFile();

    // Replaced or removed since it was found: by another process of this user, which kept it.
    if (identityOf (file) != unreadableFile)
    {
        unreadableFile.reset();
        return true;
    }

    const auto name = unreadablePrefix (file) + utcDateAndTime();
    auto aside = file.getSiblingFile (name);

    for (int n = 2; aside.exists(); ++n)
        aside = file.getSiblingFile (name + "-" + juce::String (n));

    // The system keeps no log of its own: this goes to the host's logger, or standard error.
    if (!file.moveFileTo (aside))
    {
        juce::Logger::writeToLog ("DorvVexlo: " + file.getFullPathName() +
                                  " could not be read, nor moved aside; nothing is saved over it");
        return false;
    }

    unreadableFile.reset();
    juce::Logger::writeToLog ("DorvVexlo: " + file.getFullPathName() + " could not be read; it was kept as " +
                              aside.getFullPathName());
    removeAllButNewestUnreadable (file);
    return true;
}

juce::File State::getDataFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);

#if JUCE_LINUX || JUCE_BSD
    // JUCE reads only ~/.config/user-dirs.dirs; the XDG base-directory variable comes first.
    if (const char* configHome = std::getenv ("XDG_CONFIG_HOME");
        configHome != nullptr && juce::File::isAbsolutePath (juce::CharPointer_UTF8 (configHome)))
        folder = juce::File (juce::CharPointer_UTF8 (configHome));
#endif

    return folder.getChildFile ("dorv-vexlo").getChildFile ("data.json");
}

std::string State::generateInstallId()
{
    std::random_device device;
    std::mt19937 generator (device());
    std::uniform_int_distribution<int> byte (0, 255);

    static constexpr char digits[] = "0123456789abcdef";
    std::string draws[11];

    for (auto& draw : draws)
    {
        const auto value = byte (generator);
        draw = { digits[value >> 4], digits[value & 15] };
    }

    return draws[0] + draws[1] + "-" + draws[2] + "-4" + draws[3] + "-a" + draws[4] + "-" + draws[5] + draws[6] +
           draws[7] + draws[8] + draws[9] + draws[10];
}
