// The chord trigger engine, block by block: MIDI in, the exact bytes out.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/MidiManager.h"
#include "support/MidiBytes.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace vexlo::testing;

// Ascending and descending strums sort these by pitch, while note-offs follow this stored order.
// That is why the expected releases read 64, 60, 71, 67.
const std::vector<int> cMaj7 { 64, 60, 71, 67 }; // stored out of order on purpose

class EngineTest : public ::testing::Test
{
protected:
    EngineTest()
    {
        // Defaults for every engine built from state: velocity 80, no strum spacing, no jitter,
        // stored direction 1 (ascending).
        state.velocityLevel = 80;
        state.strumDelayMs = 0;
        state.strumHumanize = 0.0;
        state.velocityHumanize = 0;
        state.strumDirection = 1; // ascending
        engine = std::make_unique<MidiManager> (state);
        hostMidi.ensureSize (4096);
    }

    // One block: the host's messages in, the engine's messages out.
    Block step (std::vector<Bytes> input = {})
    {
        fill (hostMidi, input);
        engine->process (hostMidi, ui, outputMidi, sampleRate, blockSize);
        // The engine's output replaces the input in hostMidi, so the block is read back from that
        // buffer.
        return blockOf (hostMidi);
    }

    std::vector<Block> steps (int count)
    {
        std::vector<Block> blocks;
        for (int i = 0; i < count; ++i)
            blocks.push_back (step());
        return blocks;
    }

    void strumSpacing (int ms)
    {
        // Written to both places: the running engine reads its own atomic, and engines rebuilt
        // later from state pick up the same spacing.
        engine->strumDelayMs.store (ms);
        state.strumDelayMs = ms;
    }

    // Key and note changes are posted, so callbacks registered with onInputChange or outputChanged
    // see them only after this.
    void pumpMessages() { engine->deliverChanges(); }

    State state;
    std::unique_ptr<MidiManager> engine;
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer hostMidi, outputMidi;
    double sampleRate = 44100.0;
    int blockSize = 441; // 10 ms
};

// Without a bank the engine is a pass-through. Every host message, including controllers, pitch
// bend, program change and sysex, comes out unchanged and in order.
TEST_F (EngineTest, WithoutBankEveryMessagePassesThroughAndOnScreenNotesWait)
{
    const std::vector<Bytes> input { noteOn (60, 30, 5), { 0xb0, 64, 127 },   { 0xe3, 0x00, 0x40 },
                                     { 0xc0, 7 },        noteOff (60, 12, 5), { 0xf0, 0x7e, 0x01, 0xf7 } };
    Block expected;
    for (const auto& message : input)
        expected.push_back (hex (message.data(), (int) message.size()));

    // Queued before the first block; key 62 has nothing to map to until a bank arrives.
    ASSERT_TRUE (ui.addEvent (noteOn (62).data(), 3));
    EXPECT_EQ (step (input), expected);
    EXPECT_EQ (ui.size(), 1u) << "on-screen notes wait for a bank";

    // Key 62 maps to {50, 55}; the queued note is played at the engine's velocity of 80.
    engine->setChordBank (bankOf ({ { 62, { 50, 55 } } }));
    EXPECT_EQ (step(), (Block { on (50), on (55) }))
        << "the waiting on-screen note plays in the first block with a bank";
}

TEST_F (EngineTest, WithBankEveryMessageThatIsNotANoteIsDropped)
{
    engine->setChordBank (bankOf ({ { 60, { 60 } } }));
    // Controllers (including 123), pitch bend, program change, both aftertouches and sysex are all
    // removed once a bank is set.
    EXPECT_EQ (step ({ { 0xb0, 64, 127 },
                       { 0xe0, 0x00, 0x40 },
                       { 0xc0, 7 },
                       { 0xa0, 60, 10 },
                       { 0xd0, 20 },
                       { 0xf0, 0x7e, 0x01, 0xf7 },
                       { 0xb0, 123, 0 } }),
               Block {});
}

TEST_F (EngineTest, StrumOrdersOneNotePerTenMillisecondBlock)
{
    struct Case
    {
        const char* name;
        int directionIndex;
        std::vector<Block> blocks;
    };
    // With 10 ms spacing and 10 ms blocks each block carries exactly one note; the fifth block
    // after the strike is empty.
    const std::vector<Case> cases {
        { "ascending", 1, { { on (60) }, { on (64) }, { on (67) }, { on (71) }, {} } },
        { "descending", 2, { { on (71) }, { on (67) }, { on (64) }, { on (60) }, {} } },
    };

    for (const auto& c : cases)
    {
        state.strumDirection = c.directionIndex;
        // Rebuilt for each case because the direction is read from state when the engine is
        // constructed.
        engine = std::make_unique<MidiManager> (state);
        engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
        strumSpacing (10);

        std::vector<Block> got { step ({ noteOn (60) }) };
        for (const auto& block : steps (4))
            got.push_back (block);
        EXPECT_EQ (got, c.blocks) << c.name;
    }
}

TEST_F (EngineTest, AlternateFlipsTheOrderEveryChord)
{
    // Alternate with strumDescending 0 starts ascending and reverses after each chord, whatever
    // the key's releases in between.
    engine->strumDirection.store (StrumDirection::Alternate);
    engine->strumDescending.store (0);
    engine->setChordBank (bankOf ({ { 60, { 64, 60, 67 } } }));

    const Block ascending { on (60), on (64), on (67) };
    const Block descending { on (67), on (64), on (60) };
    const Block release { off (64), off (60), off (67) };
    EXPECT_EQ (step ({ noteOn (60) }), ascending);
    EXPECT_EQ (step ({ noteOff (60) }), release) << "note-offs follow the stored order";
    EXPECT_EQ (step ({ noteOn (60) }), descending);
    EXPECT_EQ (step ({ noteOff (60) }), release);
    EXPECT_EQ (step ({ noteOn (60) }), ascending);
}

TEST_F (EngineTest, RandomOrderPlaysEveryNoteOnce)
{
    engine->strumDirection.store (StrumDirection::Random);
    engine->setChordBank (bankOf ({ { 60, { 72 } }, { 61, cMaj7 } }));

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (72) }));

    auto got = step ({ noteOn (61) });
    // Compared as a multiset because a random strum fixes the set of notes, not their order.
    std::multiset<std::string> played (got.begin(), got.end());
    EXPECT_EQ (played, (std::multiset<std::string> { on (60), on (64), on (67), on (71) }));
}

TEST_F (EngineTest, StoredDirectionIndexSetsTheFirstChordsOrder)
{
    struct Case
    {
        juce::int64 stored;
        StrumDirection direction;
        int descending;
    };
    // Indices 0–3 map to Random, Ascending, Descending and Alternate. Out-of-range values (7, -1)
    // fall back to Random. The last case has 5 in the upper 32 bits and 2 below, and the test
    // expects it to read as Descending. strumDescending is 1 only for Descending.
    for (const auto& c : std::vector<Case> { { 0, StrumDirection::Random, 0 },
                                             { 1, StrumDirection::Ascending, 0 },
                                             { 2, StrumDirection::Descending, 1 },
                                             { 3, StrumDirection::Alternate, 0 },
                                             { 7, StrumDirection::Random, 0 },
                                             { -1, StrumDirection::Random, 0 },
                                             { (juce::int64 (5) << 32) | 2, StrumDirection::Descending, 1 } })
    {
        state.strumDirection = c.stored;
        MidiManager fresh (state);
        EXPECT_EQ (fresh.strumDirection.load(), c.direction) << c.stored;
        EXPECT_EQ (fresh.strumDescending.load(), c.descending) << c.stored;
    }

    state.strumDirection = 2;
    engine = std::make_unique<MidiManager> (state);
    engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (71), on (67), on (64), on (60) }));
}

// Strum jitter: note i is due at i * (spacing + j), j drawn from -h to h - 1. With 1 ms blocks the
// block a note leaves in tells its delay: a delay t >= 2 goes out in block t - 2.
TEST_F (EngineTest, StrumHumanizeSpreadsEachGapWithinItsHalfOpenRange)
{
    // 48 samples at 48 kHz make 1 ms blocks, so the block a note leaves in gives its delay to the
    // millisecond.
    sampleRate = 48000.0;
    blockSize = 48;
    strumSpacing (10);
    // h = 0.5 × 10 ms spacing = 5 ms, so j runs from -5 to 4 and the second note's delay from 5 to
    // 14 ms.
    engine->strumHumanize.store (0.5); // h = 5
    engine->setChordBank (bankOf ({ { 60, { 60, 72 } } }));

    std::set<int> delays;
    for (int trial = 0; trial < 300; ++trial)
    {
        ASSERT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
        int block = 0;
        for (;; ++block)
        {
            const auto got = step();
            if (!got.empty())
            {
                ASSERT_EQ (got, (Block { on (72) }));
                break;
            }
            // Guards against a note that never comes; 40 blocks is far past the largest expected
            // delay.
            ASSERT_LT (block, 40);
        }
        // block counts from 0 at the first empty block after the strike. Example: block 2 is the
        // third block after the strike, and delay t leaves in block t - 2, so 2 + 1 + 2 = 5 ms.
        delays.insert (block + 1 + 2);
        // Released so every trial starts a fresh chord rather than hitting a held key.
        step ({ noteOff (60) });
    }

    EXPECT_EQ (*delays.begin(), 5);
    EXPECT_EQ (*delays.rbegin(), 14) << "+h never comes";
    // 300 trials are meant to hit each of the ten delays 5 through 14.
    EXPECT_EQ (delays.size(), 10u);
}

TEST_F (EngineTest, VelocityHumanizeStaysWithinOneTo127)
{
    struct Case
    {
        int level, humanize, lowest, highest;
    };
    // Velocity is level + j with j from -humanize to humanize - 1, clamped to 1..127. Example: 5
    // and 10 give -5..14, clamped to 1..14. 125 and 10 give 115..134, clamped to 115..127.
    for (const auto& c :
         std::vector<Case> { { 80, 10, 70, 89 }, { 5, 10, 1, 14 }, { 125, 10, 115, 127 }, { 64, 0, 64, 64 } })
    {
        engine = std::make_unique<MidiManager> (state);
        // Set on the engine's atomics after construction, so the fixture's level of 80 is
        // overridden.
        engine->velocityLevel.store ((juce::uint8) c.level);
        engine->velocityHumanize.store ((juce::uint8) c.humanize);
        engine->setChordBank (bankOf ({ { 60, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 } } }));

        std::set<int> velocities;
        for (int trial = 0; trial < 60; ++trial)
        {
            for (const auto& text : step ({ noteOn (60, 1) }))
                velocities.insert (std::stoi (text.substr (6), nullptr, 16));
            step ({ noteOff (60) });
        }
        EXPECT_EQ (*velocities.begin(), c.lowest) << c.level << "/" << c.humanize;
        EXPECT_EQ (*velocities.rbegin(), c.highest) << c.level << "/" << c.humanize;
    }
}

TEST_F (EngineTest, TransposeIsKeptWithinTheNoteRangeOnStrikeAndRelease)
{
    // Chord 0 is +3: 126 becomes 129, clamped to 127, and 64 becomes 67. Chord 1 is -5: 1 becomes
    // -4, clamped to 0, and 64 becomes 59. Strikes go out sorted by pitch; releases go out in
    // stored order with the same clamping.
    auto bank = bankOf ({ { 60, { 126, 64 } }, { 61, { 1, 64 } } });
    bank->chords[0].transpose.store (3);
    bank->chords[1].transpose.store (-5);
    engine->setChordBank (bank);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (67), on (127) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (127), off (67) }));
    EXPECT_EQ (step ({ noteOn (61) }), (Block { on (0), on (59) }));
    EXPECT_EQ (step ({ noteOff (61) }), (Block { off (0), off (59) }));
}

TEST_F (EngineTest, TransposingAHeldChordReleasesTheTransposedNotes)
{
    auto bank = bankOf ({ { 60, { 60, 64 } } });
    engine->setChordBank (bank);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64) }));
    // Changed while the chord sounds, so the release is computed with the new transpose and never
    // reaches the notes actually struck.
    bank->chords[0].transpose.store (2);
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (62), off (66) }));
    EXPECT_EQ (engine->getSoundingCount (60), 1) << "the struck notes stay on";
    EXPECT_EQ (engine->getSoundingCount (62), 0) << "counts never go below 0";
}

TEST_F (EngineTest, UnmappedKeyPlaysItselfOnChannelOneWithoutCounting)
{
    auto bank = bankOf ({ { 60, { 60 } } });
    // Index 5 points past the only chord, so key 70 is handled like any unmapped key.
    bank->triggerMap[70] = 5; // beyond the chords: unmapped
    engine->setChordBank (bank);

    // The input's velocity 30 and channel 5 are replaced by the engine's velocity 80 on channel 1.
    EXPECT_EQ (step ({ noteOn (62, 30, 5) }), (Block { on (62, 80) }));
    EXPECT_EQ (step ({ noteOff (62, 0, 5) }), (Block { off (62, 100) }));
    // 0x9f is a note-on on channel 16 with velocity 0.
    EXPECT_EQ (step ({ noteOn (70, 30, 16), { 0x9f, 70, 0 } }), (Block { on (70, 80), off (70, 100) }))
        << "a note-on with velocity 0 is a note-off";
    EXPECT_EQ (state.chordTriggerCount.load(), 0);
    EXPECT_EQ (state.chordTriggerDeltaCount.load(), 0);
    EXPECT_FALSE (state.dirty.load());
}

TEST_F (EngineTest, EveryAcceptedMappedNoteOnCountsOneChord)
{
    engine->setChordBank (bankOf ({ { 60, cMaj7 }, { 61, {} } }));
    // Starts at 41. The first strike of 60 and the empty chord on 61 each add one, giving 43; the
    // repeated 60 adds nothing.
    state.chordTriggerCount = 41;

    step ({ noteOn (60), noteOn (60), noteOn (61) });
    EXPECT_EQ (state.chordTriggerCount.load(), 43) << "a second note-on of a held key counts nothing";
    EXPECT_EQ (state.chordTriggerDeltaCount.load(), 2) << "a chord without notes still counts";
    EXPECT_TRUE (state.dirty.load());
}

TEST_F (EngineTest, HeldKeysNoteOnChangesNothingAndPostsNothing)
{
    std::vector<std::pair<int, bool>> inputs;
    auto token = engine->onInputChange ([&] (uint8_t key, bool down) { inputs.emplace_back (key, down); });
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } } }));
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    // The second note-on of the held key neither restarts the strum nor queues its notes again.
    // The pending 64 simply goes out on schedule, and no more notes follow.
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (64) })) << "the strum goes on; nothing is re-queued";
    EXPECT_EQ (steps (3), (std::vector<Block> { {}, {}, {} }));
    pumpMessages();
    EXPECT_EQ (inputs, (std::vector<std::pair<int, bool>> { { 60, true } }));
    // Only the first strike is posted and recorded as the last trigger.
    EXPECT_EQ (engine->lastTriggerNote.load(), std::optional<juce::uint8> (60));
}

TEST_F (EngineTest, ReleasingMidStrumCancelsTheRestAndEndsEveryNote)
{
    engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step(), (Block { on (64) }));
    // The release cancels the queued 71 and 67 and still sends note-offs for all four notes in
    // stored order, including the two that never sounded.
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (64), off (60), off (71), off (67) }));
    EXPECT_EQ (steps (4), (std::vector<Block> { {}, {}, {}, {} }));
    EXPECT_EQ (engine->getNumPendingEvents(), 0u);
}

TEST_F (EngineTest, SharedNotesEndOnlyWithTheirLastChord)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } }, { 62, { 64, 67 } }, { 63, { 70 } } }));

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64) }));
    // Each note keeps a count of the chords holding it. A note struck while already sounding is
    // first ended, then struck again.
    EXPECT_EQ (step ({ noteOn (62) }), (Block { off (64, 80), on (64), on (67) }))
        << "a sounding note struck again is ended first, with the new note's velocity";
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60) })) << "64 is still held by the second chord";
    EXPECT_EQ (step ({ noteOff (62) }), (Block { off (64), off (67) }));
    EXPECT_EQ (step ({ noteOn (63) }), (Block { on (70) })) << "a note that is not sounding gets its note-on alone";
}

TEST_F (EngineTest, RepeatedNoteInOneChordIsRestruckAndEndsOnce)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 60 } } }));
    // The second 60 in the chord is a restrike of a sounding note, so it gets the off-and-on pair,
    // and its count reaches 2.
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), off (60, 80), on (60) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60) }));
    // The first release takes the count from 2 to 1 with no message; the second reaches 0 and
    // sends the single note-off.
    EXPECT_EQ (engine->getSoundingCount (60), 0);
}

TEST_F (EngineTest, SoundingCountStopsAt127)
{
    // Thirteen keys, each a chord of ten note 60s: 130 note-ons of one note.
    std::vector<std::pair<int, std::vector<int>>> chords;
    for (int key = 1; key <= 13; ++key)
        chords.push_back ({ key, std::vector<int> (10, 60) });
    engine->setChordBank (bankOf (chords));

    std::vector<Bytes> strikes, releases;
    for (int key = 1; key <= 13; ++key)
    {
        strikes.push_back (noteOn (key));
        releases.push_back (noteOff (key));
    }

    const auto struck = step (strikes);
    // The first note-on goes out alone and each of the other 129 as an off-and-on pair, even after
    // the count stops rising at 127.
    EXPECT_EQ (struck.size(), 1u + 129u * 2u);
    EXPECT_EQ (engine->getSoundingCount (60), 127);

    const auto released = step (releases);
    // 126 note-offs are swallowed while the count falls from 127 to 1; the other four go out.
    EXPECT_EQ (released, (Block (4, off (60))));
    EXPECT_EQ (engine->getSoundingCount (60), 0);
}

TEST_F (EngineTest, OnScreenMessagesGoFirstAndTheHostsMessagesOfTheBlockStillCount)
{
    std::vector<std::pair<int, bool>> inputs;
    auto token = engine->onInputChange ([&] (uint8_t key, bool down) { inputs.emplace_back (key, down); });
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } }, { 62, { 50 } } }));

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64) }));

    // The host releases its key in the very block in which the on-screen keyboard strikes one.
    ASSERT_TRUE (ui.addEvent (juce::MidiMessage::noteOn (1, 62, (juce::uint8) 102)));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { on (50), off (60), off (64) }));
    EXPECT_TRUE (ui.isEmpty());

    pumpMessages();
    // Postings keep processing order: host strike, on-screen strike, then host release.
    EXPECT_EQ (inputs, (std::vector<std::pair<int, bool>> { { 60, true }, { 62, true }, { 60, false } }));
}

TEST_F (EngineTest, BankChangeEndsTheOldBanksNotesAndStartsWithAllNotesOff)
{
    std::vector<std::pair<int, bool>> outputs;
    auto token = engine->outputChanged.subscribe ([&] (uint8_t note, bool isOn) { outputs.emplace_back (note, isOn); });
    auto first = bankOf ({ { 60, cMaj7 } });
    engine->setChordBank (first);
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step(), (Block { on (64) }));
    pumpMessages();
    outputs.clear();

    // The same bank pointer again is recognised as no change, so the strum in progress continues
    // with 67.
    engine->setChordBank (first);
    EXPECT_EQ (step(), (Block { on (67) })) << "the same bank again changes nothing";
    pumpMessages();
    outputs.clear();

    engine->setChordBank (bankOf ({ { 60, { 40 } } }));
    // A different bank cancels the old bank's queued 71 and sends all-notes-off and all-sound-off
    // before anything else.
    EXPECT_EQ (step(), (Block { allNotesOff, allSoundOff })) << "no note queued under the old bank goes out";
    EXPECT_EQ (steps (3), (std::vector<Block> { {}, {}, {} }));
    pumpMessages();
    // Only the notes that actually sounded (60, 64, 67) are posted as ended.
    EXPECT_EQ (outputs, (std::vector<std::pair<int, bool>> { { 60, false }, { 64, false }, { 67, false } }));

    // Held keys stay held: releasing the key ends the chord the new bank maps on it.
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (40) }));
}

TEST_F (EngineTest, ReleasingTheBankPassesMidiThroughAndAllNotesOffWaitsForTheNextBank)
{
    engine->setChordBank (bankOf ({ { 60, { 60 } } }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));

    engine->setChordBank (nullptr);
    // With the bank released, MIDI passes through untouched, channel 3 and velocity 30 included.
    EXPECT_EQ (step ({ noteOn (61, 30, 3) }), (Block { msg (0x92, 61, 30) }));
    EXPECT_EQ (engine->getSoundingCount (60), 0) << "the reset is carried out even without a bank";

    engine->setChordBank (bankOf ({ { 62, { 50 } } }));
    // The reset owed from the release is sent in front of the first note played under the next
    // bank.
    EXPECT_EQ (step ({ noteOn (62) }), (Block { allNotesOff, allSoundOff, on (50) }));
}

TEST_F (EngineTest, BlockLengthRoundsHalvesAwayFromZero)
{
    struct Case
    {
        double rate;
        int samples, ms;
    };
    // samples × 1000 / rate, rounded half away from zero. Example: 512 at 44.1 kHz is 11.61, so
    // 12; 24 at 48 kHz is exactly 0.5, so 1. Zero, negative or NaN rates and zero samples give 0.
    // A rate of 1e-300 gives a huge length that is capped at 1,000,000.
    for (const auto& c : std::vector<Case> { { 44100.0, 512, 12 },
                                             { 48000.0, 64, 1 },
                                             { 96000.0, 256, 3 },
                                             { 48000.0, 24, 1 }, // 0.5
                                             { 48000.0, 72, 2 }, // 1.5
                                             { 48000.0, 23, 0 },
                                             { 0.0, 512, 0 },
                                             { -44100.0, 512, 0 },
                                             { std::numeric_limits<double>::quiet_NaN(), 512, 0 },
                                             { 44100.0, 0, 0 },
                                             { 1.0e-300, 512, 1000000 } })
        EXPECT_EQ (MidiManager::blockLengthMs (c.rate, c.samples), c.ms) << c.rate << " Hz, " << c.samples;
}

TEST_F (EngineTest, WithoutSampleRateQueuedNotesDoNotAge)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } } }));
    strumSpacing (10);
    // A zero rate gives a block length of 0 ms, so the queued 64 never comes due.
    sampleRate = 0.0;

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (steps (5), (std::vector<Block> (5)));

    // Back at 10 ms blocks, the 64 that waited through the five blocks leaves at once.
    sampleRate = 44100.0;
    EXPECT_EQ (step(), (Block { on (64) }));
}

TEST_F (EngineTest, SettingsOutsideTheControlsRangesAreClamped)
{
    struct Case
    {
        const char* name;
        juce::int32 delay;
        double strumHumanize;
        int level, velocityHumanize;
        std::vector<Block> blocks; // 10 ms blocks after the strike
    };
    // Clamp rules under check: spacing to 0..150 ms, level to 1..127, and NaN or negative humanize
    // to none. The second case checks only the strike block; the full 150 ms timing is checked
    // after the loop.
    const std::vector<Case> cases {
        { "negative spacing plays at once", -20, 0.0, 80, 0, { { on (60, 80), on (72, 80) } } },
        { "spacing beyond 150 ms is 150 ms", 1000, 0.0, 80, 0, { { on (60, 80) } } },
        { "level 0 is 1", 0, 0.0, 0, 0, { { on (60, 1), on (72, 1) } } },
        { "level 200 is 127", 0, 0.0, 200, 0, { { on (60, 127), on (72, 127) } } },
        { "NaN humanize is none",
          10,
          std::numeric_limits<double>::quiet_NaN(),
          80,
          0,
          { { on (60, 80) }, { on (72, 80) } } },
        { "negative humanize is none", 10, -3.0, 80, 0, { { on (60, 80) }, { on (72, 80) } } },
    };

    for (const auto& c : cases)
    {
        engine = std::make_unique<MidiManager> (state);
        engine->setChordBank (bankOf ({ { 60, { 60, 72 } } }));
        engine->strumDelayMs.store (c.delay);
        engine->strumHumanize.store (c.strumHumanize);
        // jlimit keeps the test's 200 from wrapping when narrowed to a byte.
        engine->velocityLevel.store ((juce::uint8) juce::jlimit (0, 255, c.level));
        engine->velocityHumanize.store ((juce::uint8) c.velocityHumanize);

        std::vector<Block> got { step ({ noteOn (60) }) };
        for (size_t i = 1; i < c.blocks.size(); ++i)
            got.push_back (step());
        EXPECT_EQ (got, c.blocks) << c.name;
    }

    // 150 ms spacing: the second note goes out 15 blocks later (delay 150 becomes due at 148).
    engine = std::make_unique<MidiManager> (state);
    engine->setChordBank (bankOf ({ { 60, { 60, 72 } } }));
    engine->strumDelayMs.store (1000);
    step ({ noteOn (60) });
    auto blocks = steps (15);
    EXPECT_EQ (blocks.back(), (Block { on (72) }));
    blocks.pop_back();
    EXPECT_EQ (blocks, std::vector<Block> (14));

    // Strum humanize above 1 acts as 1 (h equals the spacing) and velocity humanize above 70 as 70.
    engine = std::make_unique<MidiManager> (state);
    engine->setChordBank (bankOf ({ { 60, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 } } }));
    engine->velocityLevel.store (64);
    // Stored as 250 and treated as 70, so 64 + j spans -6..133, clamped to 1..127 at both ends.
    engine->velocityHumanize.store (250);
    std::set<int> velocities;
    for (int trial = 0; trial < 200; ++trial)
    {
        for (const auto& text : step ({ noteOn (60) }))
            velocities.insert (std::stoi (text.substr (6), nullptr, 16));
        step ({ noteOff (60) });
    }
    EXPECT_EQ (*velocities.begin(), 1);
    EXPECT_EQ (*velocities.rbegin(), 127);
    EXPECT_EQ (velocities.count (64 + 70 - 1) + velocities.count (64 - 70 + 1), 0u) << "clamped at the ends only";
}

TEST_F (EngineTest, OnScreenQueueHolds1024MessagesAndDropsTheRest)
{
    const auto message = noteOn (70);
    // Fills the on-screen queue to exactly its capacity; every add must succeed.
    for (size_t i = 0; i < vexlo::UiMidiQueue::capacity; ++i)
        ASSERT_TRUE (ui.addEvent (message.data(), 3)) << i;
    EXPECT_FALSE (ui.addEvent (message.data(), 3));
    EXPECT_FALSE (ui.addEvent (juce::MidiMessage::createSysExMessage ("abcd", 4))) << "only short messages";

    engine->setChordBank (bankOf ({ { 60, { 60 } } }));
    // 1024 copies of the same note-on drain in one block, but the unmapped key is already held
    // after the first, so only one note goes out.
    EXPECT_EQ (step(), (Block { on (70) })) << "the queue drains; the held key ignores the repeats";
    EXPECT_TRUE (ui.isEmpty());
    EXPECT_TRUE (ui.addEvent (message.data(), 3));
}

TEST_F (EngineTest, QueueStaysBoundedUnderAFloodOfStrikes)
{
    // 150 ms spacing: every strike leaves nine note-ons in the queue, every release ten note-offs.
    engine->setChordBank (bankOf ({ { 60, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 } }, { 61, { 40, 41 } } }));
    // Spacing of 150 ms keeps all but the first note of each strike queued, so the flood keeps
    // adding queued events and the queue is pushed toward its bound.
    engine->strumDelayMs.store (150);

    std::vector<Bytes> flood { noteOn (61) };
    for (int i = 0; i < 1000; ++i)
    {
        flood.push_back (noteOn (60));
        flood.push_back (noteOff (60));
    }
    step (flood);
    // However many strikes and releases arrive in one block, the queued events stay within
    // maxPendingEvents.
    EXPECT_LE (engine->getNumPendingEvents(), MidiManager::maxPendingEvents);

    // Still playing correctly once the flood is over: the chord held through it ends normally.
    step();
    // The chord on 61, struck at the start of the flood and held through it, still ends with
    // exactly its own two notes.
    EXPECT_EQ (step ({ noteOff (61) }), (Block { off (40), off (41) }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step ({ noteOff (60) }).size(), 10u);
}

} // namespace
