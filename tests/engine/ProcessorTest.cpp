// The plug-in processor: identity, the 8-byte plug-in state, bank selection and the save on exit.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "platform/SystemLanguage.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
using namespace vexlo::testing;

// Wraps a bank in a history entry with the given status code; entries with status 0 are the ones
// the tests treat as successful.
ChordBankResponse historyEntry (int status, std::shared_ptr<vexlo::ChordBank> bank)
{
    ChordBankResponse response;
    response.statusCode = status;
    response.chords = std::move (bank);
    return response;
}

// Builds a pack whose id is its name in lower case. Chord i of each bank holds the two notes 30 +
// i % 60 and 40 + i % 60, so chord 1 is {31, 41} and chord 79 is {49, 59}, the notes the pack
// tests expect to hear.
vexlo::ChordPack packOf (juce::String name, std::vector<std::pair<juce::String, int>> banks)
{
    vexlo::ChordPack pack;
    pack.packId = name.toLowerCase();
    pack.name = name;
    for (const auto& [bankName, numChords] : banks)
    {
        vexlo::ChordPackBank packBank;
        packBank.name = bankName;
        for (int i = 0; i < numChords; ++i)
            packBank.chords.push_back (chordOf ({ 30 + i % 60, 40 + i % 60 }));
        pack.chordBanks.push_back (packBank);
    }
    return pack;
}

std::string hexOf (const juce::MemoryBlock& block)
{
    // Renders the block's bytes through the hex helper, giving the space-separated pairs the tests
    // compare, such as "03 00 00 00 00 00 00 01".
    return hex (static_cast<const juce::uint8*> (block.getData()), (int) block.getSize());
}

// Encodes value as size little-endian bytes. Sizes below 8 keep only the low bytes, and bytes past
// the eighth are zero. For example, stateOf (historyRef (3), 12) gives 03, six zeros, 01, then
// four more zeros.
juce::MemoryBlock stateOf (juce::uint64 value, int size = 8)
{
    juce::MemoryBlock block;
    for (int i = 0; i < size; ++i)
    {
        // The test against 8 keeps the shift below 64 bits, since shifting a 64-bit value by 64 or
        // more is undefined.
        const auto byte = (juce::uint8) (i < 8 ? value >> (8 * i) : 0);
        block.append (&byte, 1);
    }
    return block;
}

// Puts kind 1, the history kind, in the top byte and the entry index below it, so historyRef (3)
// is 0x0100000000000003. Pack references use kind 2, with the pack index from bit 40 and the bank
// index in the low bits.
constexpr juce::uint64 historyRef (juce::uint64 index) { return (juce::uint64 (1) << 56) | index; }

// Every processor shares the one VexloApp and its State; each test gives it a known history and
// pack list, and a HOME of its own so that a save never reaches the user's files.
class ProcessorTest : public ::testing::Test
{
protected:
    // Each test starts from five history entries: entry 2 has no bank and status 1, and entry 4
    // has status 2, so the newest entry that succeeded is entry 3, whose key 60 plays the triad
    // 60, 64, 67. Banks 0, 1 and 4 map key 60 to the single notes 60, 61 and 64.
    void SetUp() override
    {
        auto& state = VexloApp::getInstance().state;
        banks = { bankOf ({ { 60, { 60 } } }), bankOf ({ { 60, { 61 } } }), nullptr,
                  bankOf ({ { 60, { 60, 64, 67 } } }), bankOf ({ { 60, { 64 } } }) };
        state.chordBankHistory = { historyEntry (0, banks[0]), historyEntry (0, banks[1]), historyEntry (1, banks[2]),
                                   historyEntry (0, banks[3]), historyEntry (2, banks[4]) };
        // Pack 0, Dusk, has one bank of 3 chords. Pack 1, Neon Keys, has Intro with 4 chords and
        // Long with 100, more than the 80 keys from 48 to 127.
        state.chordPacks = { packOf ("Dusk", { { "One", 3 } }),
                             packOf ("Neon Keys", { { "Intro", 4 }, { "Long", 100 } }) };
        useExactSettings (state);
        // A stored language other than the default, so EmptyLanguageTakesTheSystemLanguage can see
        // it applied unchanged.
        state.lang = "de";

        freshProcessor();
    }

    void freshProcessor()
    {
        // The old processor goes first, so its destructor, which may save state, runs before the
        // new one is built.
        processor.reset();
        processor = std::make_unique<DorvvexloAudioProcessor>();
        // 441 samples at 44100 Hz make each block 10 ms, the unit the strum test relies on.
        processor->setRateAndBufferSizeDetails (44100.0, 441);
        // Records every bank change as (bank, reference). Changes arrive through the message
        // thread, so takeChanges runs its loop before reading them. Assigning the new subscription
        // replaces the one for the processor just destroyed.
        subscription = processor->chordBankChanged.subscribe (
            [this] (std::shared_ptr<vexlo::ChordBank> bank, unsigned long long ref)
            { changes.emplace_back (bank, ref); });
    }

    void TearDown() override
    {
        processor.reset();
        auto& state = VexloApp::getInstance().state;
        state.chordBankHistory.clear();
        state.chordPacks.clear();
        // The language the fixture stored and its processors applied stays with this suite.
        state.lang = "en";
        juce::LocalisedStrings::setCurrentMappings (nullptr);
        // Clearing the flag keeps a processor destroyed later from saving what this test left
        // behind.
        state.dirty = false;
    }

    // Runs one 441-sample block with the given host input and returns its output as a Block.
    Block play (const std::vector<Bytes>& input = {}) { return blockOf (runBlock (*processor, input, 441)); }

    std::vector<std::pair<std::shared_ptr<vexlo::ChordBank>, unsigned long long>> takeChanges()
    {
        // Gives the message thread 20 ms to deliver posted bank changes, then hands them over and
        // leaves the list empty for the next check.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        return std::exchange (changes, {});
    }

    std::string savedState()
    {
        juce::MemoryBlock block;
        // getStateInformation appends to what the block holds, so an empty block yields exactly
        // the 8 state bytes.
        processor->getStateInformation (block);
        return hexOf (block);
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    // Declared first, so it is built before the processor and destroyed after it; whatever the
    // processor's destructor saves lands in this private folder.
    PrivateHome home;
    std::vector<std::shared_ptr<vexlo::ChordBank>> banks;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
    std::vector<std::pair<std::shared_ptr<vexlo::ChordBank>, unsigned long long>> changes;
    vexlo::Subscription subscription;
};

TEST_F (ProcessorTest, IsAMidiEffectWithoutAudioAndOneProgram)
{
    auto& p = *processor;
    EXPECT_EQ (p.getName(), "DorvVexlo");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_TRUE (p.producesMidi());
    EXPECT_TRUE (p.isMidiEffect());
    EXPECT_EQ (p.getBusCount (true), 0);
    EXPECT_EQ (p.getBusCount (false), 0);
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), juce::String());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_TRUE (p.getParameters().isEmpty());
    EXPECT_FALSE (p.supportsDoublePrecisionProcessing());
}

TEST_F (ProcessorTest, NewInstanceSelectsNothingAndPassesMidiThrough)
{
    EXPECT_EQ (processor->currentBank, nullptr);
    // A fresh processor saves the all-zero reference. With no bank, host MIDI passes unchanged,
    // channel included: a note-on on channel 2 comes out as status 0x91.
    EXPECT_EQ (savedState(), "00 00 00 00 00 00 00 00");
    EXPECT_EQ (play ({ noteOn (60, 30, 2), { 0xb0, 1, 2 } }), (Block { msg (0x91, 60, 30), msg (0xb0, 1, 2) }));
    EXPECT_TRUE (takeChanges().empty());
}

TEST_F (ProcessorTest, HistorySelectionIsSavedAsEightLittleEndianBytesAndRestored)
{
    // Selecting entry 3 saves historyRef (3) in little-endian order: index 3 in the first byte,
    // kind 1 in the last.
    processor->selectHistoryBank (3);
    EXPECT_EQ (savedState(), "03 00 00 00 00 00 00 01");
    EXPECT_EQ (processor->currentBank, banks[3]) << "the very object the history holds";
    EXPECT_EQ (takeChanges(), (decltype (changes) { { banks[3], historyRef (3) } }));
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) }));

    // A new instance restoring those bytes plays the same bank.
    freshProcessor();
    // Restoring into a new instance posts a change too, just as selecting does.
    restore (stateOf (historyRef (3)));
    EXPECT_EQ (processor->currentBank, banks[3]);
    EXPECT_EQ (savedState(), "03 00 00 00 00 00 00 01");
    EXPECT_EQ (takeChanges(), (decltype (changes) { { banks[3], historyRef (3) } }));
}

TEST_F (ProcessorTest, RestoresThatSelectNothingKeepTheCurrentBankAndPostNothing)
{
    processor->selectHistoryBank (1);
    takeChanges();

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };
    // Index 5 is one past the last of five entries, and entry 2 holds no bank. Pack 2 does not
    // exist among two packs, and (2 << 56) | 2 asks for bank 2 of pack 0, which has only one bank.
    const std::vector<Case> cases {
        { "history index at the end", stateOf (historyRef (5)) },
        { "history index far beyond", stateOf (historyRef ((juce::uint64 (1) << 56) - 1)) },
        { "history entry without a bank", stateOf (historyRef (2)) },
        { "pack index beyond", stateOf ((juce::uint64 (2) << 56) | (juce::uint64 (2) << 40)) },
        { "pack bank index beyond", stateOf ((juce::uint64 (2) << 56) | 2) },
    };
    // Every restore here must leave bank 1 selected, saved unchanged and announced to no one.
    for (const auto& c : cases)
    {
        restore (c.block);
        EXPECT_EQ (processor->currentBank, banks[1]) << c.name;
        EXPECT_EQ (savedState(), "01 00 00 00 00 00 00 01") << c.name;
        EXPECT_TRUE (takeChanges().empty()) << c.name;
    }
}

TEST_F (ProcessorTest, KindsOtherThanHistoryAndPackReleaseTheBank)
{
    // Only kinds 1 (history) and 2 (pack) select a bank; each of these kinds, with index 3, drops
    // the bank instead.
    for (const juce::uint64 kind : { 0, 3, 7, 255 })
    {
        freshProcessor();
        processor->selectHistoryBank (0);
        EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60) }));
        takeChanges();

        restore (stateOf ((kind << 56) | 3));
        EXPECT_EQ (processor->currentBank, nullptr) << kind;
        EXPECT_EQ (savedState(), "00 00 00 00 00 00 00 00") << kind;
        // Dropping the bank posts a change with no bank and reference 0, the same value the state
        // then saves.
        EXPECT_EQ (takeChanges(), (decltype (changes) { { nullptr, 0 } })) << kind;
        EXPECT_EQ (play ({ noteOff (60, 7, 4) }), (Block { allNotesOff, allSoundOff, msg (0x83, 60, 7) }))
            << "the old bank's chord ends before the host's MIDI passes through";
        // Without a bank, the note passes through unchanged.
        EXPECT_EQ (play ({ noteOn (61, 9, 2) }), (Block { msg (0x91, 61, 9) }));

        processor->selectHistoryBank (1);
        // Going from no bank to bank 1 emits nothing on its own.
        EXPECT_EQ (play(), (Block {})) << kind;
        EXPECT_EQ (play ({ noteOn (60) }), (Block { on (61) })) << "released without a bank, the key strikes";
        EXPECT_EQ (play ({ noteOff (60) }), (Block { off (61) }));
        EXPECT_EQ (play ({ noteOff (61, 0, 2) }), (Block { msg (0x81, 61, 0) })) << "its note passed through, so "
                                                                                    "does its release";
    }
}

// Unlike a restore into a processor that already has a bank, an invalid history index here leaves
// no bank, saves zeros and posts nothing. Index 5 is the first past the end, and the last is the
// largest index the 56 low bits can carry.
TEST_F (ProcessorTest, FreshInstanceGivenAHistoryIndexBeyondTheEndSelectsNothing)
{
    for (const juce::uint64 index : { juce::uint64 (5), juce::uint64 (6), (juce::uint64 (1) << 56) - 1 })
    {
        freshProcessor();
        restore (stateOf (historyRef (index)));
        EXPECT_EQ (processor->currentBank, nullptr) << index;
        EXPECT_EQ (savedState(), "00 00 00 00 00 00 00 00") << index;
        EXPECT_TRUE (takeChanges().empty()) << index;
        EXPECT_EQ (play ({ noteOn (60, 30, 2) }), (Block { msg (0x91, 60, 30) })) << index;
    }
}

TEST_F (ProcessorTest, HostBypassEndsTheChordAndPassesMidiThrough)
{
    processor->selectHistoryBank (3);
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) }));

    juce::AudioBuffer<float> audio (0, 441);
    juce::MidiBuffer midi;
    fill (midi, { noteOff (60), noteOn (62, 40, 3) });
    // The bypassed block first ends the chord key 60 struck (60, 64 and 67), then passes the
    // host's own messages, the note-off included, unchanged.
    processor->processBlockBypassed (audio, midi);
    EXPECT_EQ (blockOf (midi), (Block { off (60), off (64), off (67), msg (0x80, 60, 0), msg (0x92, 62, 40) }));

    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) })) << "the key released in bypass";
    // Note 62 went through in bypass, so its release passes through as well.
    EXPECT_EQ (play ({ noteOff (62, 0, 3) }), (Block { msg (0x82, 62, 0) }));
}

TEST_F (ProcessorTest, BlocksOfAnotherSizeSelectTheNewestSuccessfulEntry)
{
    // Any state not exactly 8 bytes long selects the newest history entry whose status counts as
    // success, whatever the bytes say; every one of these sizes lands on entry 3.
    for (const int size : { 1, 4, 7, 9, 12 })
    {
        // Selecting entry 0 first makes each restore a visible change back to entry 3.
        processor->selectHistoryBank (0);
        restore (stateOf (0, size));
        EXPECT_EQ (processor->currentBank, banks[3]) << size << " bytes: entry 4 failed, entry 3 succeeded";
        EXPECT_EQ (savedState(), "03 00 00 00 00 00 00 01");
    }

    // The newest successful entry without a bank selects nothing, even though an older one has one.
    auto& history = VexloApp::getInstance().state.chordBankHistory;
    // Now entry 2, which has no bank, is the newest success, since entry 3 fails and entry 4 keeps
    // its failing status.
    history[2].statusCode = ChordBankStatus::success;
    history[3].statusCode = ChordBankStatus::generationFailed;
    processor->selectHistoryBank (1);
    takeChanges();
    restore (stateOf (0, 4));
    EXPECT_EQ (processor->currentBank, banks[1]);
    EXPECT_TRUE (takeChanges().empty());

    // No successful entry at all: nothing changes.
    for (auto& entry : history)
        entry.statusCode = ChordBankStatus::notEnoughCredits;
    // selectLatestBank follows the same rule as the odd-sized restore, so with no success it keeps
    // bank 1.
    processor->selectLatestBank();
    EXPECT_EQ (processor->currentBank, banks[1]);
}

TEST_F (ProcessorTest, PackBankBecomesANewBankOnKeysFrom48)
{
    // Kind 2, with pack index 1 at bit 40 and bank index 0, selects the Intro bank of Neon Keys.
    restore (stateOf ((juce::uint64 (2) << 56) | (juce::uint64 (1) << 40) | 0));
    auto bank = processor->currentBank;
    ASSERT_NE (bank, nullptr);
    EXPECT_EQ (bank->name, "Neon Keys - Intro");
    EXPECT_EQ (bank->sessionId, "pack");
    EXPECT_TRUE (bank->fromPack);
    ASSERT_EQ (bank->chords.size(), 4u);
    for (int key = 0; key < 128; ++key)
        EXPECT_EQ (bank->triggerMap[(size_t) key], key >= 48 && key < 52 ? key - 48 : -1) << key;
    // Saved as bank 0 in the first byte, pack 1 in the sixth and kind 2 in the last.
    EXPECT_EQ (savedState(), "00 00 00 00 00 01 00 02");
    EXPECT_EQ (takeChanges(), (decltype (changes) { { bank, (juce::uint64 (2) << 56) | (juce::uint64 (1) << 40) } }));
    // Key 49 is chord 1, whose notes packOf made 31 and 41.
    EXPECT_EQ (play ({ noteOn (49) }), (Block { on (31), on (41) }));
}

TEST_F (ProcessorTest, PackBankOver80ChordsLeavesTheRestWithoutKeys)
{
    processor->selectPackBank (1, 1);
    const auto& bank = *processor->currentBank;
    ASSERT_EQ (bank.chords.size(), 100u);
    for (int key = 48; key < 128; ++key)
        EXPECT_EQ (bank.triggerMap[(size_t) key], key - 48);
    for (int key = 0; key < 48; ++key)
        EXPECT_EQ (bank.triggerMap[(size_t) key], -1);
    // Bank 1 of pack 1 shows in the first byte.
    EXPECT_EQ (savedState(), "01 00 00 00 00 01 00 02");
    // Key 127 is chord 79: 30 + 19 and 40 + 19, so notes 49 and 59.
    EXPECT_EQ (play ({ noteOn (127) }), (Block { on (30 + 79 % 60), on (40 + 79 % 60) }));
}

TEST_F (ProcessorTest, SameHistoryEntryKeepsTheQueueButSamePackBankResetsIt)
{
    // A 10 ms strum delay equals one 441-sample block, so each block plays one more note of the
    // chord.
    processor->midiManager.strumDelayMs.store (10);

    processor->selectHistoryBank (3);
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60) }));
    // Selecting entry 3 again hands over the same shared object, so no bank change happens and the
    // queued strum goes on with 64.
    processor->selectHistoryBank (3);
    EXPECT_EQ (play(), (Block { on (64) })) << "the same object: the strum goes on";

    processor->selectPackBank (0, 0);
    // The first pack selection is a bank change; this block carries its output away.
    play();
    EXPECT_EQ (play ({ noteOn (48) }), (Block { on (30) }));
    // selectPackBank builds a new bank each time, so the same pack bank counts as a change and
    // sends All Notes Off and All Sound Off.
    processor->selectPackBank (0, 0);
    EXPECT_EQ (play(), (Block { allNotesOff, allSoundOff })) << "a new object: a bank change";
}

TEST_F (ProcessorTest, StateIsAppendedToWhatTheBlockHolds)
{
    processor->selectHistoryBank (4);
    // The five bytes already present stay in front, and the 8 state bytes for historyRef (4)
    // follow them.
    juce::MemoryBlock block ("\x01\x02\x03\x04\x05", 5);
    processor->getStateInformation (block);
    EXPECT_EQ (hexOf (block), "01 02 03 04 05 04 00 00 00 00 00 00 01");
}

TEST_F (ProcessorTest, OnScreenAndHostNotesOfOneBlockBothPlay)
{
    processor->selectHistoryBank (0);
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60) }));
    // Key 60 sounds from bank 0 before the switch to Dusk's bank; the switch's own block ends it
    // with All Notes Off.
    processor->selectPackBank (0, 0);
    play();

    // A note queued from the on-screen keyboard, mixed into the same block as the host's note-off.
    // Key 49 is Dusk's chord 1, notes 31 and 41.
    ASSERT_TRUE (processor->uiMidi.addEvent (juce::MidiMessage::noteOn (1, 49, (juce::uint8) 102)));
    EXPECT_EQ (play ({ noteOff (60) }), (Block { on (31), on (41) }))
        << "All Notes Off has ended key 60's chord, so its release sends nothing more";
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60) })) << "but it was released: key 60 maps nothing in the pack";
}

TEST_F (ProcessorTest, DestructionSavesStateOnlyWhenDirty)
{
    const auto dataFile = State::getDataFile();
    // The data file must lie in the private home, or the save below would touch the user's own
    // file.
    ASSERT_TRUE (dataFile.isAChildOf (home.folder)) << dataFile.getFullPathName();

    auto& state = VexloApp::getInstance().state;
    state.dirty = false;
    // With nothing dirty, destruction writes no file.
    processor.reset();
    EXPECT_FALSE (dataFile.exists());

    processor = std::make_unique<DorvvexloAudioProcessor>();
    EXPECT_FALSE (state.dirty.load()) << "applying the stored language changes nothing";
    processor.reset();
    EXPECT_FALSE (dataFile.exists());

    processor = std::make_unique<DorvvexloAudioProcessor>();
    state.velocityLevel = 90;
    state.dirty = true; // as the engine controls do
    processor.reset();
    state.waitForWrites(); // the plug-in's state writes on a thread of its own
    EXPECT_TRUE (dataFile.existsAsFile());
    // The save clears the dirty flag.
    EXPECT_FALSE (state.dirty.load());
}

TEST_F (ProcessorTest, EmptyLanguageTakesTheSystemLanguage)
{
    auto& state = VexloApp::getInstance().state;
    EXPECT_EQ (state.lang, "de") << "a stored language is applied as it is";

    processor.reset();
    // An empty language makes the constructor take the system's, which marks the state dirty so
    // that it will be saved.
    state.lang = {};
    state.dirty = false;
    processor = std::make_unique<DorvvexloAudioProcessor>();
    EXPECT_EQ (state.lang, vexlo::systemLanguage().language);
    EXPECT_TRUE (state.dirty.load());
}

// The constructor schedules the start-up task 3000 ms later: with a token stored, the usage report
// is then sent (to an address where nothing listens, so no reply changes anything).
TEST_F (ProcessorTest, ConstructorSchedulesTheStartupTaskThreeSecondsLater)
{
    auto& app = VexloApp::getInstance();
    const auto savedUrl = app.apiClient.baseUrl;
    // Points the client at the local discard port and stores a token, the condition the report
    // needs; the old URL is kept to restore at the end.
    app.apiClient.baseUrl = "http://127.0.0.1:9/api";
    app.state.apiToken = "token";
    app.telemetrySent = false;

    const auto start = juce::Time::getMillisecondCounter();
    freshProcessor();
    // Pumps the message thread for up to 6 seconds, twice the expected delay, stopping as soon as
    // the report is marked sent.
    while (!app.telemetrySent && juce::Time::getMillisecondCounter() - start < 6000)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    const auto elapsed = juce::Time::getMillisecondCounter() - start;

    EXPECT_TRUE (app.telemetrySent);
    // JUCE's timer thread counts a new timer down from its previous pass, which can lie up to
    // 100 ms (300 ms while a callback is pending) before the timer was started.
    EXPECT_GE (elapsed, 2600u);

    // Gives the request's outcome time to come back before the globals it may read are restored.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    app.state.apiToken = {};
    app.apiClient.baseUrl = savedUrl;
    app.telemetrySent = false;
    // Restores every global the test changed, and clears the dirty flag so no later destruction
    // saves them.
    app.state.dirty = false;
}

TEST (StartupTask, RunsOnlyWhileItsOwnerLives)
{
    int runs = 0;
    auto alive = std::make_shared<int> (0);
    auto gone = std::make_shared<int> (0);
    // Both tasks wait 30 ms. The second owner is released at once, so only the first may run.
    vexlo::callAfterDelayWhileAlive (30, alive, [&] { runs += 1; });
    vexlo::callAfterDelayWhileAlive (30, gone, [&] { runs += 100; });
    gone.reset();

    // Waits up to about a second for the first run, then 50 ms more so a second callback would be
    // counted if it fired; runs would then be 101.
    for (int i = 0; i < 100 && runs == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (runs, 1);
}
} // namespace

// A host that deactivates the plug-in (releaseResources, later prepareToPlay) may consume the
// releases of the keys held meanwhile: the first block afterwards ends what was left sounding, and
// the key strikes again, whether the host prepares again, or just stops and starts.
// A host's play head as a test sets it, block by block.
struct ScriptedPlayHead final : juce::AudioPlayHead
{
    // Returns whatever position the test stored; an empty one means the host tells nothing this
    // block.
    juce::Optional<PositionInfo> getPosition() const override { return position; }
    juce::Optional<PositionInfo> position;
};

// A position at the given sample, rolling unless playing is false.
juce::Optional<juce::AudioPlayHead::PositionInfo> rollingAt (juce::int64 sample, bool playing = true)
{
    juce::AudioPlayHead::PositionInfo info;
    info.setTimeInSamples (sample);
    info.setIsPlaying (playing);
    return info;
}

// A host that stops calling the plug-in while its transport rolls on (an LV2 host's deactivation,
// which JUCE's wrapper never passes on) shows it only by the jump of its position: the chord a key
// struck before it ends in the first block after, while a timeline that runs on block by block,
// or one told only at its start, never ends a note.
TEST_F (ProcessorTest, AJumpOfTheHostsRollingTimelineEndsTheNotesLeftSounding)
{
    using Position = juce::Optional<juce::AudioPlayHead::PositionInfo>;
    const Position none;
    struct Case
    {
        const char* what;
        std::vector<Position> after; // the positions of the blocks after the chord's block (at 0)
        bool ends;                   // the last of them begins with the chord's note-offs
    };
    // Each block is 441 samples after the chord's block at 0, so a steady timeline reads 441, 882,
    // 1323. A varispeed drift of 400 and then 800 samples is not a jump; 44100 extra samples, or a
    // return to 0, is one; a stop before the jump ends nothing.
    const std::vector<Case> cases {
        { "told every block", { rollingAt (441), rollingAt (882), rollingAt (1323) }, false },
        { "told at the start only", { none, none, none }, false },
        { "told again where it should be", { none, none, rollingAt (1323) }, false },
        { "varispeed within a block", { rollingAt (441 + 400), rollingAt (882 + 800) }, false },
        { "a gap of a second", { rollingAt (441), rollingAt (882 + 44100) }, true },
        { "a gap while told nothing", { none, rollingAt (882 + 44100) }, true },
        { "back to a loop's start", { rollingAt (441), rollingAt (0) }, true },
        { "stopped, then started elsewhere", { rollingAt (441, false), rollingAt (90000) }, false },
        { "no play head at all", {}, false },
    };

    for (const auto& test : cases)
    {
        // The wrapper type must be set before the processor is built, and reset afterwards so the
        // processor built after the loop is not an LV2 one.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_LV2);
        freshProcessor();
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ScriptedPlayHead playHead;
        // An empty list of positions means a host with no play head.
        processor->setPlayHead (test.after.empty() ? nullptr : &playHead);
        processor->selectHistoryBank (3);
        processor->prepareToPlay (44100.0, 441);
        play(); // the prepare's own note-offs (nothing sounds yet) go out here

        // Blocks at -441 and then 0 set up a timeline that already runs before the chord is
        // struck.
        playHead.position = rollingAt (-441);
        play();
        playHead.position = rollingAt (0);
        EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) })) << test.what;

        Block last;
        for (const auto& position : test.after)
        {
            playHead.position = position;
            last = play();
            // Compares addresses to find the last element; every block before it must be silent.
            if (&position != &test.after.back())
            {
                EXPECT_EQ (last, (Block {})) << test.what;
            }
        }
        EXPECT_EQ (last, test.ends ? (Block { off (60), off (64), off (67) }) : (Block {})) << test.what;
        processor->setPlayHead (nullptr);
    }

    // Other wrappers pass a deactivation on themselves; a jump there (a locate) changes nothing.
    freshProcessor();
    ScriptedPlayHead playHead;
    processor->setPlayHead (&playHead);
    processor->selectHistoryBank (3);
    processor->prepareToPlay (44100.0, 441);
    play();
    playHead.position = rollingAt (0);
    EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) }));
    // A jump of a second and more, which ended the notes under LV2, leaves them sounding here.
    playHead.position = rollingAt (882 + 44100);
    EXPECT_EQ (play(), (Block {}));
    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorTest, DeactivationEndsTheNotesLeftSoundingInTheNextBlock)
{
    // Both a release followed by a new prepare at another rate and a release alone, where the host
    // simply starts calling again, must end the chord in the next block.
    for (const bool prepareAgain : { true, false })
    {
        freshProcessor();
        processor->selectHistoryBank (3);
        processor->prepareToPlay (44100.0, 441);
        EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) }));

        processor->releaseResources();
        if (prepareAgain)
            processor->prepareToPlay (48000.0, 480);
        EXPECT_EQ (play(), (Block { off (60), off (64), off (67) })) << prepareAgain;
        EXPECT_EQ (play(), (Block {})) << prepareAgain;
        EXPECT_EQ (play ({ noteOn (60) }), (Block { on (60), on (64), on (67) })) << "the key is no longer held";
        // A prepare with no release before it also ends the notes still sounding.
        processor->prepareToPlay (48000.0, 480);
        EXPECT_EQ (play(), (Block { off (60), off (64), off (67) })) << "a new prepareToPlay while notes sound";
    }
}
