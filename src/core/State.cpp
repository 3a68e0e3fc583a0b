#include "core/State.h"

#include "core/JsonValues.h"
#include "core/SafeJson.h"
#include "platform/AtomicFile.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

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
    statusCode ("statusCode"), rawResponse ("rawResponse"), chords ("chords");
} // namespace keys

juce::var historyEntry (const ChordBankResponse& record)
{
    auto* entry = new juce::DynamicObject();
    juce::var json (entry);
    entry->setProperty (keys::statusCode, record.statusCode);
    entry->setProperty (keys::credits, record.credits);
    entry->setProperty (keys::rawResponse, record.rawResponse);
    entry->setProperty (keys::chords, record.chords != nullptr ? record.chords->toJson() : vexlo::ChordBank().toJson());
    return json;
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
struct State::Writer
{
    ~Writer()
    {
        if (thread.joinable())
            thread.join(); // writes what is waiting first
    }

    void write (const juce::File& target, juce::MemoryBlock bytes)
    {
        const std::lock_guard<std::mutex> hold (lock);

        // A newer whole file overtakes the one still waiting for the same target.
        if (!queue.empty() && queue.back().first == target)
            queue.back().second = std::move (bytes);
        else
            queue.emplace_back (target, std::move (bytes));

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

            vexlo::replaceFileAtomically (job.first, job.second.getData(), job.second.getSize());

            hold.lock();
            writing = false;
            idle.notify_all();
        }
    }

    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::pair<juce::File, juce::MemoryBlock>> queue;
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
    const auto bytes = toBytes();
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
}

juce::MemoryBlock State::toBytes() const
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);

    juce::Array<juce::var> saved, history, packs;

    for (const auto& bank : savedChordBanks)
        saved.add (bank != nullptr ? bank->toJson() : vexlo::ChordBank().toJson());

    for (const auto& record : chordBankHistory)
        history.add (historyEntry (record));

    for (const auto& pack : chordPacks)
        packs.add (pack.toJson());

    object->setProperty (keys::version, 1);

    if (legacyToken.has_value())
        object->setProperty (keys::apiToken, apiToken == *legacyToken ? *legacyToken : juce::String());

    object->setProperty (keys::username, username);
    object->setProperty (keys::credits, credits);
    object->setProperty (keys::updateHasNagged, updateHasNagged);
    object->setProperty (keys::lang, lang);
    object->setProperty (keys::velocityLevel, (int) velocityLevel);
    object->setProperty (keys::strumDelayMs, strumDelayMs);
    object->setProperty (keys::velocityHumanize, (int) velocityHumanize);
    object->setProperty (keys::strumDirection, (int) (juce::int32) (juce::uint32) (juce::uint64) strumDirection);
    object->setProperty (keys::strumHumanize, withAtMost15DecimalPlaces (strumHumanize));
    object->setProperty (keys::chordTriggerCount, chordTriggerCount.load());
    object->setProperty (keys::chordTriggerDeltaCount, chordTriggerDeltaCount.load());
    object->setProperty (keys::installId, juce::String::fromUTF8 (installId.data(), (int) installId.size()));
    object->setProperty (keys::savedChordBanks, saved);
    object->setProperty (keys::chordBankHistory, history);
    object->setProperty (keys::chordPacks, packs);

    // JUCE's JSON writer ends its lines with juce::newLine, CRLF, and escapes every line end
    // inside a string. Room is reserved at once: the stream otherwise grows by at most 1 MB at a
    // time, copying the whole text each time.
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream out (bytes, false);
        out.preallocate (lastTextBytes > 0 ? lastTextBytes + lastTextBytes / 8 + 65536
                                           : 65536 + 8192 * (chordBankHistory.size() + savedChordBanks.size()) +
                                                 65536 * chordPacks.size());
        juce::JSON::writeToStream (out, json, false, 15);
    }
    lastTextBytes = bytes.getSize();
    return bytes;
}

void State::save()
{
    // The token first: one that data.json carried may leave the file only once the store holds
    // it, or the user would be signed out for good. Not reported otherwise: where the store
    // cannot take it, the token stays in memory for the session.
    if (credentialStore.write (apiToken))
        legacyToken.reset();

    auto bytes = toBytes();

    // Cleared whether or not the writing succeeds: a failed save is not retried by itself.
    dirty = false;

    if (!moveUnreadableFileAside())
        return;

    if (!writeInBackground)
    {
        waitForWrites();
        vexlo::replaceFileAtomically (getDataFile(), bytes.getData(), bytes.getSize());
        return;
    }

    if (writer == nullptr)
        writer = std::make_unique<Writer>();

    writer->write (getDataFile(), std::move (bytes));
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
