#include "core/State.h"

#include "core/JsonValues.h"
#include "core/SafeJson.h"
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
    json.key (keys::favorited).value (chord.favorited);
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
} // namespace

bool State::UnreadableFile::operator== (const UnreadableFile& other) const
{
    return device == other.device && inode == other.inode && size == other.size && modifiedNs == other.modifiedNs;
}

// What tells one version of a file from another: a replacement is a new file (a new inode where
// there are inodes), and a change in place changes the size or the modification time.
std::optional<State::UnreadableFile> State::identityOf (const juce::File& file)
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
    return State::UnreadableFile { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino, (juce::int64) info.st_size,
                                   (juce::int64) modified.tv_sec * 1000000000 + (juce::int64) modified.tv_nsec };
#else
    if (!file.existsAsFile())
        return std::nullopt;
    return State::UnreadableFile { 0, 0, file.getSize(), file.getLastModificationTime().toMilliseconds() * 1000000 };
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
    explicit Writer (const State& stateToSave)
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

            auto bytes = state.toBytes (*job.second);
            job.second.reset();
            vexlo::replaceFileAtomically (job.first, bytes.block.getData(), bytes.size);
            state.spareBytes.give (std::move (bytes.block));

            hold.lock();
            writing = false;
            idle.notify_all();
        }
    }

    const State& state;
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

        if (json.getDynamicObject() == nullptr)
            unreadableFile = asFound;
    }
    else
    {
        installId = generateInstallId();
    }

    if (!tokenFromFile)
        apiToken = credentialStore.read();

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

std::unique_ptr<State::Snapshot> State::snapshot() const
{
    auto values = std::make_unique<Snapshot>();

    if (legacyToken.has_value())
        values->fileToken = apiToken == *legacyToken ? *legacyToken : juce::String();

    values->username = username;
    values->lang = lang;
    values->installId = installId;
    values->credits = credits;
    values->strumDelayMs = strumDelayMs;
    values->chordTriggerCount = chordTriggerCount.load();
    values->chordTriggerDeltaCount = chordTriggerDeltaCount.load();
    values->velocityLevel = velocityLevel;
    values->velocityHumanize = velocityHumanize;
    values->strumDirection = strumDirection;
    values->strumHumanize = strumHumanize;
    values->updateHasNagged = updateHasNagged;

    const auto copyOf = [] (const std::shared_ptr<vexlo::ChordBank>& bank)
    { return bank != nullptr ? std::make_shared<vexlo::ChordBank> (*bank) : nullptr; };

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
    return values;
}

State::Bytes State::toBytes (const Snapshot& values) const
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
        json.key (keys::installId)
            .value (juce::String::fromUTF8 (values.installId.data(), (int) values.installId.size()));

        json.key (keys::savedChordBanks).beginArray();
        for (const auto& bank : values.savedChordBanks)
        {
            json.element();
            writeBankOrEmpty (json, bank.get());
        }
        json.endArray();

        json.key (keys::chordBankHistory).beginArray();
        for (const auto& record : values.chordBankHistory)
        {
            json.element();
            writeHistoryEntry (json, record);
        }
        json.endArray();

        // The pack list is the service's, a few packs: written through their trees.
        json.key (keys::chordPacks).beginArray();
        for (const auto& pack : values.chordPacks)
            json.element().value (pack.toJson());
        json.endArray();

        json.endObject();
        bytes.size = out.size();
    }
    lastTextBytes = bytes.size;
    return bytes;
}

void State::save()
{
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
        auto bytes = toBytes (*values);
        vexlo::replaceFileAtomically (getDataFile(), bytes.block.getData(), bytes.size);
        spareBytes.give (std::move (bytes.block));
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
