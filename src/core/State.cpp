#include "core/State.h"

#include "core/StateFileMerge.h"
#include "core/StateText.h"
#include "core/StateWriter.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <random>
#include <utility>

namespace
{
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
} // namespace

// What State keeps besides the fields: the pieces of a save (its text, the merge's memory of the file,
// the writer thread) and what they hand back to the message thread.
//
// Threads: the message thread, but for write, which runs on the writer thread where the state writes
// in the background (one save at a time); it uses sync, text and mailbox, nothing else.
struct State::Impl
{
    explicit Impl (State& stateToSave)
        : state (stateToSave)
    {
    }

    // Writes one save (see FileSync::write) and hands what its merge found to the message thread.
    // On the writer thread, or on the message thread once the writer is idle.
    void write (const juce::File& target, vexlo::stateText::Snapshot& values);
    // Appends what merges found to the lists. Message thread.
    void takeMergedEntries();
    // True when nothing unreadable stands in the way of the save (moved aside, or gone).
    bool moveUnreadableFileAside();
    // Reads the fields from a parsed data.json; true when it carried "apiToken".
    bool loadFromJson (const juce::var& json);
    // A new install identifier where the file holds none: a change, so that the next start reads
    // the same one.
    void makeInstallId()
    {
        state.installId = generateInstallId();
        state.markChanged();
    }
    std::unique_ptr<vexlo::stateText::Snapshot> snapshot() const;

    State& state;
    vexlo::stateFile::FileSync sync; // whichever thread writes, one save at a time

    // Handed from the writing thread to the message thread.
    struct Mailbox
    {
        std::mutex lock;
        std::deque<vexlo::stateFile::Merged> merged;
    };
    Mailbox mailbox;
    std::uint64_t mergesApplied = 0; // message thread

    // The file that load could not read, until a save moved it aside. Message thread.
    std::optional<vexlo::stateFile::Version> unreadableFile;
    // The token that data.json carried, until the credential store has taken the token. Message
    // thread.
    std::optional<juce::String> legacyToken;

    // The token as this process last knew the credential store to hold it: what load read there, or
    // what a save's write put there. Other processes share the store's one item, so a save writes
    // only a token this process changed; writing the token it merely kept would undo another
    // process's sign-out or sign-in. Message thread.
    struct KnownToken
    {
        juce::String service;              // the store it was read from or written to
        std::optional<juce::String> token; // none: the store could not be read at load
    };
    std::optional<KnownToken> knownToken; // none: the store was neither read nor written

    // Whether this save is to make the credential store hold the state's token. Message thread.
    bool tokenToBeWritten() const;
    // Forgets the token data.json carried once another process has taken it out of the file (it
    // moved it into the store): moving it again would undo what that process did since, a sign-out
    // or a sign-in. Message thread.
    void forgetTokenMovedElsewhere();

    // Where the bytes of saves are built (it locks its own hand-overs). Before writer, whose thread
    // builds there.
    vexlo::stateText::TextRoom text;

    // Lets a merge's posted hand-over find out whether the state still exists. Before writer.
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    // Made by the first save in the background; message thread. Last: its thread is joined first.
    std::unique_ptr<vexlo::StateWriter> writer;
};

State::State()
    : impl (std::make_unique<Impl> (*this))
{
    vexlo::stateText::Settings().applyTo (*this); // the list's defaults
}

State::~State() = default;

void State::waitForWrites()
{
    if (impl->writer != nullptr)
        impl->writer->waitUntilIdle();

    impl->takeMergedEntries();
}

void State::Impl::takeMergedEntries()
{
    std::deque<vexlo::stateFile::Merged> taken;
    {
        const std::lock_guard<std::mutex> hold (mailbox.lock);
        taken.swap (mailbox.merged);
    }

    for (auto& merged : taken)
    {
        state.savedChordBanks.insert (state.savedChordBanks.end(), merged.savedChordBanks.begin(),
                                      merged.savedChordBanks.end());
        state.chordBankHistory.insert (state.chordBankHistory.end(), merged.chordBankHistory.begin(),
                                       merged.chordBankHistory.end());
        state.chordPacks.insert (state.chordPacks.end(), merged.chordPacks.begin(), merged.chordPacks.end());
        mergesApplied = merged.sequence;
    }
}

void State::load()
{
    if (loaded)
        return;

    const auto file = getDataFile();
    auto tokenFromFile = false;
    std::optional<vexlo::stateFile::Version> asFound;
    auto readable = false;

    if (file.existsAsFile())
    {
        asFound = vexlo::stateFile::versionOf (file);
        const auto text = vexlo::stateText::readDataFile (file);
        const auto json = text.has_value() ? vexlo::stateText::parseDataFile (*text) : juce::var();

        tokenFromFile = impl->loadFromJson (json);
        readable = json.getDynamicObject() != nullptr;

        if (!readable)
            impl->unreadableFile = asFound;
    }
    else
    {
        impl->makeInstallId();
    }

    if (!tokenFromFile)
    {
        const auto stored = credentialStore.fetch();
        apiToken = stored.value_or (juce::String());
        impl->knownToken = Impl::KnownToken { credentialStore.getService(), stored };
    }

    impl->sync.loaded (asFound, *this, readable);
    loaded = true;
}

bool State::loadFromText (const juce::String& text)
{
    return impl->loadFromJson (vexlo::stateText::parseDataFile (text));
}

bool State::Impl::loadFromJson (const juce::var& json)
{
    auto* object = json.getDynamicObject();

    if (object == nullptr)
    {
        makeInstallId();
        return false;
    }

    const auto found = vexlo::stateText::readState (*object, state);

    if (found.token.has_value())
    {
        state.apiToken = *found.token;
        legacyToken = found.token;
    }

    // What loading itself changed must reach the file even when nothing else happens: the token
    // is to move into the credential store, and an install identifier made now must be the same
    // at the next start, or the service counts one install as many.
    if (found.token.has_value() || found.madeValues)
        state.markChanged();

    return found.token.has_value();
}

juce::String State::toText() const
{
    auto bytes = impl->text.build (*impl->snapshot());
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.block.getData()), (int) bytes.size);
    impl->text.give (std::move (bytes.block));
    return text;
}

std::unique_ptr<vexlo::stateText::Snapshot> State::Impl::snapshot() const
{
    using vexlo::stateText::copyOf;

    auto values = std::make_unique<vexlo::stateText::Snapshot>();

    if (legacyToken.has_value())
        values->fileToken = state.apiToken == *legacyToken ? *legacyToken : juce::String();

    static_cast<vexlo::stateText::Settings&> (*values) = vexlo::stateText::Settings::of (state);

    values->savedChordBanks.reserve (state.savedChordBanks.size());
    for (const auto& bank : state.savedChordBanks)
        values->savedChordBanks.push_back (copyOf (bank));

    values->chordBankHistory.reserve (state.chordBankHistory.size());
    for (const auto& record : state.chordBankHistory)
        values->chordBankHistory.push_back (copyOf (record));

    values->chordPacks = state.chordPacks;
    values->mergeWithFile = state.loaded;
    values->mergesApplied = mergesApplied;
    return values;
}

void State::Impl::write (const juce::File& target, vexlo::stateText::Snapshot& values)
{
    using Outcome = vexlo::stateFile::FileSync::Outcome;

    auto result = sync.write (target, values, text, state.beforeReplacingForTests);

    if (result.outcome == Outcome::busy)
    {
        // Nothing is lost: memory holds it all, and the next save (or the processor's, when it
        // goes) writes it.
        state.markChanged();
        return;
    }

    if (!result.found.has_value())
        return;

    {
        const std::lock_guard<std::mutex> hold (mailbox.lock);
        mailbox.merged.push_back (std::move (*result.found));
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
    impl->takeMergedEntries();

    // The token first: one that data.json carried may leave the file only once the store holds
    // it, or the user would be signed out for good. Not reported otherwise: where the store
    // cannot take it, the token stays in memory for the session, and the next save tries again.
    impl->forgetTokenMovedElsewhere();
    auto tokenRefused = false;
    if (impl->tokenToBeWritten())
    {
        if (credentialStore.write (apiToken))
        {
            impl->knownToken = Impl::KnownToken { credentialStore.getService(), apiToken };
            impl->legacyToken.reset();
        }
        else
        {
            tokenRefused = true;
        }
    }

    auto values = impl->snapshot();

    // Cleared whether or not the file's writing succeeds: a failed save is not retried by itself.
    // A token the store refused stays a change, as a save that could not take data.json's lock does,
    // so that the processor's save when it goes tries the store once more.
    dirty = false;
    if (tokenRefused)
        markChanged();

    if (!impl->moveUnreadableFileAside())
        return;

    if (!writeInBackground)
    {
        waitForWrites();
        impl->write (getDataFile(), *values);
        impl->takeMergedEntries();
        return;
    }

    if (impl->writer == nullptr)
        impl->writer = std::make_unique<vexlo::StateWriter> (
            [writing = impl.get()] (const juce::File& target, vexlo::stateText::Snapshot& snapshot)
            { writing->write (target, snapshot); });

    impl->writer->write (getDataFile(), std::move (values));
}

void State::saveIfChanged()
{
    if (dirty.load())
        save();
}

void State::Impl::forgetTokenMovedElsewhere()
{
    if (!legacyToken.has_value() || !state.loaded)
        return;

    // A file as this process last read or wrote it still holds the token: nobody else took it out.
    // So a token that waits for a store that refuses it does not cost a read at every save.
    const auto file = getDataFile();
    if (vexlo::stateFile::versionOf (file) == sync.lastKnownVersion())
        return;

    // This process writes the key for as long as the token waits; without it, another process wrote
    // the file after the store took the token from it.
    const auto fileText = vexlo::stateText::readDataFile (file);
    const auto json = fileText.has_value() ? vexlo::stateText::parseDataFile (*fileText) : juce::var();
    const auto* object = json.getDynamicObject();
    if (object == nullptr || object->hasProperty (vexlo::stateText::keys::apiToken))
        return;

    // The store held the same token once that process moved it there: a sign-out or sign-in of this
    // process is a change from that, a save of anything else leaves the store alone.
    knownToken = KnownToken { state.credentialStore.getService(), *legacyToken };
    legacyToken.reset();
}

bool State::Impl::tokenToBeWritten() const
{
    // A token data.json carried moves into the store whatever the store holds (load did not read it).
    if (legacyToken.has_value())
        return true;

    // Nothing to compare with (a state that never loaded, or a store tests pointed it at since): the
    // store is made to hold this state's token, as it cannot tell a change.
    if (!knownToken.has_value() || knownToken->service != state.credentialStore.getService())
        return true;

    // Unreadable at load, so the empty token is not the store's: a sign-in reaches it, but nothing
    // removes an item it may hold.
    if (!knownToken->token.has_value())
        return state.apiToken.isNotEmpty();

    return state.apiToken != *knownToken->token;
}

bool State::Impl::moveUnreadableFileAside()
{
    if (!unreadableFile.has_value())
        return true;

    const auto file = getDataFile();

    // Replaced or removed since it was found: by another process of this user, which kept it.
    if (vexlo::stateFile::versionOf (file) != unreadableFile)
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
