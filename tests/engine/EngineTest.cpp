// The chord trigger engine, block by block: MIDI in, the exact bytes out.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/MidiManager.h"
#include "support/MidiBytes.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace vexlo::testing;

const std::vector<int> cMaj7 { 64, 60, 71, 67 }; // stored out of order on purpose

// What a synth listening to the output would be playing, from the bytes alone.
struct Listener
{
    std::set<std::pair<int, int>> sounding; // channel, note

    void hear (const Block& block)
    {
        for (const auto& text : block)
        {
            const auto status = std::stoi (text.substr (0, 2), nullptr, 16);
            if (text.size() < 8)
                continue;
            const auto data1 = std::stoi (text.substr (3, 2), nullptr, 16);
            const auto data2 = std::stoi (text.substr (6, 2), nullptr, 16);
            const auto channel = status & 0x0f;
            const auto type = status & 0xf0;

            if (type == 0x90 && data2 != 0)
                sounding.insert ({ channel, data1 });
            else if (type == 0x80 || type == 0x90)
                sounding.erase ({ channel, data1 });
            else if (type == 0xb0 && (data1 == 123 || data1 == 120))
                for (auto it = sounding.begin(); it != sounding.end();)
                    it = it->first == channel ? sounding.erase (it) : std::next (it);
        }
    }
};

class EngineTest : public ::testing::Test
{
protected:
    EngineTest()
    {
        useExactSettings (state);
        engine = std::make_unique<MidiManager> (state);
        hostMidi.ensureSize (4096);
    }

    // One block: the host's messages in, the engine's messages out.
    Block step (std::vector<Bytes> input = {})
    {
        fill (hostMidi, input);
        if (bypassed)
            engine->processBypassed (hostMidi, ui, outputMidi, blockSize);
        else
            engine->process (hostMidi, ui, outputMidi, sampleRate, blockSize);
        return blockOf (hostMidi);
    }

    // The host's messages at absolute samples, played through blocks of the sizes given (by block
    // index) until `end`; what came out, at absolute samples.
    using Timed = std::vector<std::pair<juce::int64, Bytes>>;
    using Played = std::vector<std::pair<juce::int64, std::string>>;

    Played play (const Timed& input, const std::function<int (int)>& sizes, juce::int64 end)
    {
        Played played;
        size_t next = 0;
        juce::int64 start = 0;
        for (int index = 0; start < end; ++index)
        {
            const auto size = sizes (index);
            hostMidi.clear();
            for (; next < input.size() && input[next].first < start + size; ++next)
                hostMidi.addEvent (input[next].second.data(), (int) input[next].second.size(),
                                   (int) (input[next].first - start));
            engine->process (hostMidi, ui, outputMidi, sampleRate, size);
            for (const auto metadata : hostMidi)
                played.emplace_back (start + metadata.samplePosition, hex (metadata.data, metadata.numBytes));
            start += size;
        }
        return played;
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
        engine->strumDelayMs.store (ms);
        state.strumDelayMs = ms;
    }

    void pumpMessages() { engine->deliverChanges(); }

    State state;
    std::unique_ptr<MidiManager> engine;
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer hostMidi, outputMidi;
    double sampleRate = 44100.0;
    int blockSize = 441;   // 10 ms
    bool bypassed = false; // the host's bypass

    // One block of the host's messages, heard by the listener; the keys the host holds are followed.
    void flush (std::vector<Bytes>& play)
    {
        for (const auto& m : play)
        {
            const auto key = std::make_pair (m[0] & 0x0f, (int) m[1]);
            if ((m[0] & 0xf0) == 0x90 && m[2] != 0)
                hostKeys.insert (key);
            else
                hostKeys.erase (key);
        }
        heard.hear (step (play));
        play.clear();
    }

    Listener heard;
    std::set<std::pair<int, int>> hostKeys; // channel, key
};

TEST_F (EngineTest, WithoutBankEveryMessagePassesThroughAndOnScreenNotesWait)
{
    const std::vector<Bytes> input { noteOn (60, 30, 5), { 0xb0, 64, 127 },   { 0xe3, 0x00, 0x40 },
                                     { 0xc0, 7 },        noteOff (60, 12, 5), { 0xf0, 0x7e, 0x01, 0xf7 } };
    Block expected;
    for (const auto& message : input)
        expected.push_back (hex (message.data(), (int) message.size()));

    ASSERT_TRUE (ui.addEvent (noteOn (62).data(), 3));
    EXPECT_EQ (step (input), expected);
    EXPECT_EQ (ui.size(), 1u) << "on-screen notes wait for a bank";

    engine->setChordBank (bankOf ({ { 62, { 50, 55 } } }));
    EXPECT_EQ (step(), (Block { on (50), on (55) }))
        << "the waiting on-screen note plays in the first block with a bank";
}

// Keys clicked on screen while no bank is selected must not strike together, long after, as a
// burst of chords once a bank is; nor may the release of such a key end anything.
TEST_F (EngineTest, OnScreenKeysWithoutBankAreDroppedAfterABlockAndTheirReleasesEndNothing)
{
    std::vector<std::pair<int, bool>> inputs;
    auto token = engine->onInputChange ([&] (uint8_t key, bool down) { inputs.emplace_back (key, down); });
    const auto bank = bankOf ({ { 60, { 48, 52 } }, { 62, { 50, 55 } }, { 64, { 53, 57 } } });
    const auto click = [this] (const Bytes& message) { ASSERT_TRUE (ui.addEvent (message.data(), 3)); };
    const Bytes press62 { 0x90, 62, 102 }, release62 { 0x80, 62, 0 }; // as the on-screen keyboard sends them

    // Key 60 clicked and let go, key 62 pressed and still held.
    click ({ 0x90, 60, 102 });
    click ({ 0x80, 60, 0 });
    click (press62);
    EXPECT_EQ (steps (5), (std::vector<Block> (5))) << "nothing of the on-screen keys without a bank";
    EXPECT_TRUE (ui.isEmpty());

    engine->setChordBank (bank);
    EXPECT_EQ (step(), Block {}) << "no burst of stale chords once a bank is selected";

    click (release62);
    EXPECT_EQ (step(), Block {}) << "the release of a dropped press sends no note-off";

    // Key 64 pressed while bypassed, let go afterwards, while the host holds key 62.
    bypassed = true;
    click ({ 0x90, 64, 102 });
    EXPECT_EQ (step(), Block {});
    bypassed = false;
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (50), on (55) }));
    click ({ 0x80, 64, 0 });
    EXPECT_EQ (step(), Block {});

    // Key 62 pressed without a bank, the host striking the same key once there is one: the
    // on-screen release ends nothing; the host's release ends the host's chord.
    EXPECT_EQ (step ({ noteOff (62) }), (Block { off (50), off (55) }));
    engine->setChordBank (nullptr);
    EXPECT_EQ (step(), (Block { allNotesOff, allSoundOff }));
    click (press62);
    steps (2);
    engine->setChordBank (bank);
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (50), on (55) }));
    click (release62);
    EXPECT_EQ (step(), Block {}) << "the host's chord sounds on";
    EXPECT_EQ (step ({ noteOff (62) }), (Block { off (50), off (55) }));

    // Afterwards the keys strike and release as ever.
    click (press62);
    EXPECT_EQ (step(), (Block { on (50), on (55) }));
    click (release62);
    EXPECT_EQ (step(), (Block { off (50), off (55) }));

    pumpMessages();
    EXPECT_EQ (inputs, (std::vector<std::pair<int, bool>> {
                           { 62, true }, { 62, false }, { 62, true }, { 62, false }, { 62, true }, { 62, false } }))
        << "only the host's keys and the last strike went down";
}

TEST_F (EngineTest, WithBankEveryMessageThatIsNotANoteIsDropped)
{
    engine->setChordBank (bankOf ({ { 60, { 60 } } }));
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
    const std::vector<Case> cases {
        { "ascending", 1, { { on (60) }, { on (64) }, { on (67) }, { on (71) }, {} } },
        { "descending", 2, { { on (71) }, { on (67) }, { on (64) }, { on (60) }, {} } },
    };

    for (const auto& c : cases)
    {
        state.strumDirection = c.directionIndex;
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
// block a note leaves in tells its delay: a delay of t ms goes out in block t, at its first sample.
TEST_F (EngineTest, StrumHumanizeSpreadsEachGapWithinItsHalfOpenRange)
{
    sampleRate = 48000.0;
    blockSize = 48;
    strumSpacing (10);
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
            ASSERT_LT (block, 40);
        }
        delays.insert (block + 1); // 1 ms blocks: a delay of t ms is block t
        step ({ noteOff (60) });
    }

    EXPECT_EQ (*delays.begin(), 5);
    EXPECT_EQ (*delays.rbegin(), 14) << "+h never comes";
    EXPECT_EQ (delays.size(), 10u);
}

TEST_F (EngineTest, VelocityHumanizeStaysWithinOneTo127)
{
    struct Case
    {
        int level, humanize, lowest, highest;
    };
    for (const auto& c :
         std::vector<Case> { { 80, 10, 70, 89 }, { 5, 10, 1, 14 }, { 125, 10, 115, 127 }, { 64, 0, 64, 64 } })
    {
        engine = std::make_unique<MidiManager> (state);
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
    auto bank = bankOf ({ { 60, { 126, 64 } }, { 61, { 1, 64 } } });
    bank->chords[0].transpose.store (3);
    bank->chords[1].transpose.store (-5);
    engine->setChordBank (bank);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (67), on (127) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (127), off (67) }));
    EXPECT_EQ (step ({ noteOn (61) }), (Block { on (0), on (59) }));
    EXPECT_EQ (step ({ noteOff (61) }), (Block { off (0), off (59) }));
}

TEST_F (EngineTest, TransposingAHeldChordReleasesTheNotesItStruck)
{
    auto bank = bankOf ({ { 60, { 60, 64, 67 } }, { 62, { 64 } } });
    engine->setChordBank (bank);
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    bank->chords[0].transpose.store (2);
    EXPECT_EQ (step(), (Block { on (64) })) << "a queued note keeps the transpose of its strike";
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60), off (64), off (67) }))
        << "the notes struck, the one still queued cancelled";
    EXPECT_EQ (steps (3), (std::vector<Block> (3)));

    // Nothing was left sounding, so a later chord on those notes strikes and ends them plainly.
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (64) }));
    EXPECT_EQ (step ({ noteOff (62) }), (Block { off (64) }));

    // The next strike takes the new transpose, and so does its release.
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (62) }));
    bank->chords[0].transpose.store (-1);
    step();
    step();
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (62), off (66), off (69) }));
}

TEST_F (EngineTest, UnmappedKeyPlaysItselfOnChannelOneWithoutCounting)
{
    auto bank = bankOf ({ { 60, { 60 } } });
    bank->triggerMap[70] = 5; // beyond the chords: unmapped
    engine->setChordBank (bank);

    EXPECT_EQ (step ({ noteOn (62, 30, 5) }), (Block { on (62, 80) }));
    EXPECT_EQ (step ({ noteOff (62, 0, 5) }), (Block { off (62, 100) }));
    EXPECT_EQ (step ({ noteOn (70, 30, 16), { 0x9f, 70, 0 } }), (Block { on (70, 80), off (70, 100) }))
        << "a note-on with velocity 0 is a note-off";
    EXPECT_EQ (state.chordTriggerCount.load(), 0);
    EXPECT_EQ (state.chordTriggerDeltaCount.load(), 0);
    EXPECT_FALSE (state.dirty.load());
}

TEST_F (EngineTest, EveryAcceptedMappedNoteOnCountsOneChord)
{
    engine->setChordBank (bankOf ({ { 60, cMaj7 }, { 61, {} } }));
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
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (64) })) << "the strum goes on; nothing is re-queued";
    EXPECT_EQ (steps (3), (std::vector<Block> { {}, {}, {} }));
    pumpMessages();
    EXPECT_EQ (inputs, (std::vector<std::pair<int, bool>> { { 60, true } }));
    EXPECT_EQ (engine->lastTriggerNote.load(), std::optional<juce::uint8> (60));
}

TEST_F (EngineTest, ReleasingMidStrumCancelsTheRestAndEndsEveryNote)
{
    engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step(), (Block { on (64) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (64), off (60), off (71), off (67) }));
    EXPECT_EQ (steps (4), (std::vector<Block> { {}, {}, {}, {} }));
    EXPECT_EQ (engine->getNumPendingEvents(), 0u);
}

TEST_F (EngineTest, SharedNotesEndOnlyWithTheirLastChord)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } }, { 62, { 64, 67 } }, { 63, { 70 } } }));

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64) }));
    EXPECT_EQ (step ({ noteOn (62) }), (Block { off (64, 80), on (64), on (67) }))
        << "a sounding note struck again is ended first, with the new note's velocity";
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60) })) << "64 is still held by the second chord";
    EXPECT_EQ (step ({ noteOff (62) }), (Block { off (64), off (67) }));
    EXPECT_EQ (step ({ noteOn (63) }), (Block { on (70) })) << "a note that is not sounding gets its note-on alone";
}

TEST_F (EngineTest, RepeatedNoteInOneChordIsRestruckAndEndsOnce)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 60 } } }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), off (60, 80), on (60) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60) }));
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

    engine->setChordBank (first);
    EXPECT_EQ (step(), (Block { on (67) })) << "the same bank again changes nothing";
    pumpMessages();
    outputs.clear();

    engine->setChordBank (bankOf ({ { 60, { 40 } } }));
    EXPECT_EQ (step(), (Block { allNotesOff, allSoundOff })) << "no note queued under the old bank goes out";
    EXPECT_EQ (steps (3), (std::vector<Block> { {}, {}, {} }));
    pumpMessages();
    EXPECT_EQ (outputs, (std::vector<std::pair<int, bool>> { { 60, false }, { 64, false }, { 67, false } }));

    // Held keys stay held, so a new strike of the key waits for its release; All Notes Off has
    // already ended what it struck, so the release sends nothing more.
    EXPECT_EQ (step ({ noteOn (60) }), (Block {}));
    EXPECT_EQ (step ({ noteOff (60) }), (Block {}));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (40) }));
}

TEST_F (EngineTest, ReleasingTheBankEndsItsNotesBeforeTheHostsMidiPassesThrough)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 67 } }, { 62, { 50 } } }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (67) }));

    engine->setChordBank (nullptr);
    EXPECT_EQ (step ({ noteOn (61, 30, 3) }), (Block { allNotesOff, allSoundOff, msg (0x92, 61, 30) }));
    EXPECT_EQ (engine->getSoundingCount (60), 0);
    EXPECT_EQ (step ({ noteOff (60, 9, 2) }), (Block { msg (0x81, 60, 9) })) << "only the first block";

    engine->setChordBank (bankOf ({ { 62, { 50 } }, { 60, { 40 } } }));
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (50) })) << "the notes were ended already";
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (40) })) << "a key released without a bank strikes again";
}

// A note-off whose key struck no chord (pressed while no bank was selected, or never pressed) passes
// on as it came: it ends the note its note-on played, whatever the key maps now.
TEST_F (EngineTest, NoteOffOfAKeyThatStruckNoChordPassesThroughUnchanged)
{
    auto bank = bankOf ({ { 60, { 48, 52 } }, { 62, { 50 } } });

    EXPECT_EQ (step ({ noteOn (60, 33, 4) }), (Block { msg (0x93, 60, 33) }));
    engine->setChordBank (bank);
    EXPECT_EQ (step ({ noteOn (60, 90, 2) }), (Block {})) << "the key is still down from before";
    EXPECT_EQ (step ({ noteOff (60, 5, 4) }), (Block { msg (0x83, 60, 5) }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (48), on (52) })) << "released, it strikes again";

    const std::vector<std::pair<Bytes, std::string>> neverStruck {
        { noteOff (62, 0, 1), msg (0x80, 62, 0) },
        { noteOff (62, 64, 16), msg (0x8f, 62, 64) },
        { { 0x95, 62, 0 }, msg (0x95, 62, 0) },
        { noteOff (100, 12, 1), msg (0x80, 100, 12) },
    };
    for (const auto& [message, expected] : neverStruck)
        EXPECT_EQ (step ({ message }), (Block { expected })) << expected;

    EXPECT_EQ (engine->getSoundingCount (62), 0);
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (48), off (52) })) << "a struck key still ends its chord";
    EXPECT_EQ (step ({ noteOff (60) }), (Block { msg (0x80, 60, 0) })) << "a second release struck nothing";
}

// Note i of a chord struck at sample t goes out at t + i × spacing, converted to samples and rounded
// to the nearest, at its own offset in whatever block it falls in. The expected samples are worked
// out by hand here, not by the engine's conversion.
TEST_F (EngineTest, EachNoteGoesOutAtItsOwnSampleWhateverTheBlockSize)
{
    struct Case
    {
        double rate;
        int block, spacingMs, keyAt;
        std::vector<juce::int64> noteSamples; // of notes 60, 64, 67, 71
    };
    const std::vector<Case> cases {
        { 48000.0, 16, 10, 0, { 0, 480, 960, 1440 } }, // was 0, 368, 848, 1328 with the 3 ms rule
        { 48000.0, 23, 10, 5, { 5, 485, 965, 1445 } },
        { 48000.0, 1024, 20, 700, { 700, 1660, 2620, 3580 } },
        { 48000.0, 8192, 20, 8000, { 8000, 8960, 9920, 10880 } },
        { 44100.0, 64, 10, 63, { 63, 504, 945, 1386 } },
        { 44100.0, 441, 7, 0, { 0, 309, 617, 926 } },         // 308.7, 617.4, 926.1
        { 22050.0, 1000, 1, 999, { 999, 1021, 1043, 1065 } }, // 22.05, 44.1, 66.15
        { 96000.0, 1, 150, 3, { 3, 14403, 28803, 43203 } },
    };

    for (const auto& c : cases)
    {
        sampleRate = c.rate;
        blockSize = c.block;
        engine = std::make_unique<MidiManager> (state);
        engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
        strumSpacing (c.spacingMs);

        const auto played = play (
            { { c.keyAt, noteOn (60) } }, [&] (int) { return c.block; }, c.noteSamples.back() + 1);
        EXPECT_EQ (played, (Played { { c.noteSamples[0], on (60) },
                                     { c.noteSamples[1], on (64) },
                                     { c.noteSamples[2], on (67) },
                                     { c.noteSamples[3], on (71) } }))
            << c.rate << " Hz, blocks of " << c.block << ", " << c.spacingMs << " ms";
    }
}

// A release ends the chord at its own sample: what was due before it has sounded, what falls at
// its sample or later never does. A key that maps no chord plays itself at its own sample.
TEST_F (EngineTest, ReleasesAndUnmappedKeysKeepTheirSamples)
{
    sampleRate = 48000.0;
    blockSize = 1024;
    engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
    strumSpacing (20);

    auto sizes = [] (int) { return 1024; };
    EXPECT_EQ (play ({ { 700, noteOn (60) },
                       { 1124, noteOff (60) },
                       { 1324, noteOn (62, 30, 4) },
                       { 2700, noteOff (62, 0, 4) } },
                     sizes, 4096),
               (Played { { 700, on (60) },
                         { 1124, off (64) },
                         { 1124, off (60) },
                         { 1124, off (71) },
                         { 1124, off (67) },
                         { 1324, on (62) },
                         { 2700, off (62) } }))
        << "released before its second note: only the first sounded";

    engine = std::make_unique<MidiManager> (state);
    engine->setChordBank (bankOf ({ { 60, cMaj7 } }));
    EXPECT_EQ (play ({ { 0, noteOn (60) }, { 1920, noteOff (60) } }, sizes, 4096), (Played { { 0, on (60) },
                                                                                             { 960, on (64) },
                                                                                             { 1920, off (64) },
                                                                                             { 1920, off (60) },
                                                                                             { 1920, off (71) },
                                                                                             { 1920, off (67) } }))
        << "a release at the very sample of a note cancels that note";
}

TEST_F (EngineTest, ANewSampleRateConvertsWhatIsStillQueued)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64, 67 } } }));
    strumSpacing (100);

    // 441 samples at 44.1 kHz, then 88.2 kHz: 90 ms remain of note 64's 100, 190 of note 67's.
    int block = 0;
    const auto played = play (
        { { 0, noteOn (60) } },
        [&] (int index)
        {
            block = index;
            sampleRate = index == 0 ? 44100.0 : 88200.0;
            return 441;
        },
        20000);
    EXPECT_EQ (played, (Played { { 0, on (60) }, { 441 + 7938, on (64) }, { 441 + 16758, on (67) } }));
    EXPECT_GT (block, 0);
}

TEST_F (EngineTest, WithoutSampleRateAChordHasNoStrum)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } } }));
    strumSpacing (10);
    sampleRate = 0.0;

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64) }));
    EXPECT_EQ (engine->getNumPendingEvents(), 0u);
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
    for (size_t i = 0; i < vexlo::UiMidiQueue::capacity; ++i)
        ASSERT_TRUE (ui.addEvent (message.data(), 3)) << i;
    EXPECT_FALSE (ui.addEvent (message.data(), 3));
    EXPECT_FALSE (ui.addEvent (juce::MidiMessage::createSysExMessage ("abcd", 4))) << "only short messages";

    engine->setChordBank (bankOf ({ { 60, { 60 } } }));
    EXPECT_EQ (step(), (Block { on (70) })) << "the queue drains; the held key ignores the repeats";
    EXPECT_TRUE (ui.isEmpty());
    EXPECT_TRUE (ui.addEvent (message.data(), 3));
}

TEST_F (EngineTest, QueueStaysBoundedUnderAFloodOfStrikes)
{
    // 150 ms spacing: every strike leaves nine note-ons in the queue, every release ten note-offs.
    engine->setChordBank (bankOf ({ { 60, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 } }, { 61, { 40, 41 } } }));
    engine->strumDelayMs.store (150);

    std::vector<Bytes> flood { noteOn (61) };
    for (int i = 0; i < 1000; ++i)
    {
        flood.push_back (noteOn (60));
        flood.push_back (noteOff (60));
    }
    step (flood);
    EXPECT_LE (engine->getNumPendingEvents(), MidiManager::maxPendingEvents);

    // Still playing correctly once the flood is over: the chord held through it ends normally.
    step();
    EXPECT_EQ (step ({ noteOff (61) }), (Block { off (40), off (41) }));
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step ({ noteOff (60) }).size(), 10u);
}

// A release in a block that floods the queue still ends its chord: no note-off is ever refused.
TEST_F (EngineTest, FullQueueNeverDropsANoteOff)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 61, 62, 63, 64, 65, 66, 67, 68, 69 } }, { 61, { 40, 41 } } }));

    Listener listener;
    listener.hear (step ({ noteOn (61) }));
    ASSERT_EQ (listener.sounding, (std::set<std::pair<int, int>> { { 0, 40 }, { 0, 41 } }));
    engine->strumDelayMs.store (150); // nine of every strike's notes wait in the queue

    std::vector<Bytes> flood;
    for (int i = 0; i < 1000; ++i)
    {
        flood.push_back (noteOn (60));
        flood.push_back (noteOff (60));
    }
    flood.push_back (noteOff (61));
    flood.push_back (noteOn (60));

    std::vector<Block> blocks { step (flood) };
    while (engine->getNumPendingEvents() > 0 && blocks.size() < 100)
        blocks.push_back (step());

    int offs40 = 0;
    for (const auto& block : blocks)
    {
        EXPECT_LE (block.size(), 2048u);
        listener.hear (block);
        offs40 += (int) std::count (block.begin(), block.end(), off (40));
    }
    EXPECT_EQ (offs40, 1);
    EXPECT_EQ (listener.sounding.count ({ 0, 41 }), 0u);
    EXPECT_EQ (listener.sounding.count ({ 0, 60 }), 1u) << "the last strike plays";

    listener.hear (step ({ noteOff (60) }));
    EXPECT_TRUE (listener.sounding.empty());
    EXPECT_LE (engine->getNumPendingEvents(), MidiManager::maxPendingEvents);
}

// Ten-note chords on keys 1 to 100, their notes spread over the whole range: a flood of their
// strikes and releases fills a block many times over.
namespace
{
std::vector<std::pair<int, std::vector<int>>> tenNoteChordsOnKeys1To100()
{
    std::vector<std::pair<int, std::vector<int>>> chords;
    for (int key = 1; key <= 100; ++key)
    {
        std::vector<int> notes;
        for (int n = 0; n < 10; ++n)
            notes.push_back ((key * 7 + n * 11) % 128);
        chords.push_back ({ key, notes });
    }
    return chords;
}
} // namespace

// A host takes at most 2048 events a block (VST3 drops the rest): the engine writes no more, note-offs
// first, and carries the rest to the next block in order.
TEST_F (EngineTest, AtMost2048MessagesPerBlockNoteOffsFirst)
{
    auto chords = tenNoteChordsOnKeys1To100();
    chords.push_back ({ 101, { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 } });
    engine->setChordBank (bankOf (chords));

    // A strike, then 300 strikes released at once: their note-ons never play, their note-offs do.
    std::vector<Bytes> input { noteOn (101) };
    Block releases;
    for (int i = 0; i < 300; ++i)
    {
        const auto key = 1 + i % 100;
        input.push_back (noteOn (key));
        input.push_back (noteOff (key));
        for (const auto note : chords[(size_t) key - 1].second)
            releases.push_back (off (note));
    }
    Block strike;
    for (int note = 1; note <= 10; ++note)
        strike.push_back (on (note));

    const auto first = step (input);
    const auto second = step();
    EXPECT_EQ (first, Block (releases.begin(), releases.begin() + 2048)) << "the strike waits";
    Block rest = strike; // once everything fits, in the order it was queued
    rest.insert (rest.end(), releases.begin() + 2048, releases.end());
    EXPECT_EQ (second, rest);
    EXPECT_EQ (step(), Block {});
}

// Notes the host played on another channel while no bank was selected are ended only by their own
// note-offs, passed on. A flood leaves some of those queued for the next block: whatever comes
// before it (another bank, no bank, the host's bypass) must not throw them away with the queue.
TEST_F (EngineTest, QueuedReleasesOfTheHostsOwnNotesSurviveWhatClearsTheQueue)
{
    const auto chords = tenNoteChordsOnKeys1To100();
    const auto bank = bankOf (chords);
    const std::vector<int> ownKeys { 110, 111, 112, 113 };

    enum class Then
    {
        otherBank,
        noBank,
        bypass
    };
    const Block endAll { allNotesOff, allSoundOff };
    Block ownReleases;
    for (const auto key : ownKeys)
        ownReleases.push_back (msg (0x81, key, 9));

    for (const auto then : { Then::otherBank, Then::noBank, Then::bypass })
    {
        engine = std::make_unique<MidiManager> (state);
        bypassed = false;

        std::vector<Bytes> strikes;
        for (const auto key : ownKeys)
            strikes.push_back (noteOn (key, 70, 2));
        ASSERT_EQ (step (strikes).size(), ownKeys.size()) << "without a bank they pass through";

        engine->setChordBank (bank);
        std::vector<Bytes> flood;
        for (int i = 0; i < 300; ++i)
        {
            flood.push_back (noteOn (1 + i % 100));
            flood.push_back (noteOff (1 + i % 100));
        }
        for (const auto key : ownKeys)
            flood.push_back (noteOff (key, 9, 2));

        const auto first = step (flood);
        ASSERT_EQ (first.size(), 2048u);
        ASSERT_EQ (std::count_if (first.begin(), first.end(), [] (const auto& m) { return m.rfind ("81", 0) == 0; }), 0)
            << "the host's own releases wait behind the chords' releases";

        Block expected;
        if (then == Then::otherBank)
        {
            engine->setChordBank (bankOf ({ { 60, { 48 } } }));
            expected = endAll;
        }
        else if (then == Then::noBank)
        {
            engine->setChordBank (nullptr);
            expected = endAll;
        }
        else
        {
            bypassed = true;
        }
        expected.insert (expected.end(), ownReleases.begin(), ownReleases.end());

        EXPECT_EQ (step(), expected) << (int) then;
        EXPECT_EQ (step(), Block {}) << (int) then;
        EXPECT_EQ (engine->getNumPendingEvents(), 0u) << (int) then;
    }
}

TEST_F (EngineTest, BypassEndsTheEnginesNotesAndLeavingItStartsClean)
{
    std::vector<std::pair<int, bool>> inputs;
    auto token = engine->onInputChange ([&] (uint8_t key, bool down) { inputs.emplace_back (key, down); });
    engine->setChordBank (bankOf ({ { 60, { 64, 60, 67 } }, { 62, { 50 } } }));
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step(), (Block { on (64) }));

    bypassed = true;
    ASSERT_TRUE (ui.addEvent (noteOn (62).data(), 3));
    EXPECT_EQ (step ({ noteOn (62, 50, 2) }), (Block { off (60), off (64), msg (0x91, 62, 50) }))
        << "the sounding notes end first; the queued one never plays; the host's MIDI passes";
    EXPECT_EQ (step ({ noteOff (60), noteOff (62, 0, 2) }), (Block { msg (0x80, 60, 0), msg (0x81, 62, 0) }));
    EXPECT_EQ (step ({ noteOn (61, 20, 1) }), (Block { msg (0x90, 61, 20) }));
    EXPECT_TRUE (ui.isEmpty()) << "on-screen notes are not kept for later";

    bypassed = false;
    EXPECT_EQ (step(), (Block {})) << "nothing queued before the bypass comes out";
    strumSpacing (0);
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64), on (67) }))
        << "the key released during bypass strikes again";
    EXPECT_EQ (step ({ noteOff (61, 0, 1) }), (Block { msg (0x80, 61, 0) }))
        << "a key pressed during bypass ends its own note";

    // A key held across the bypass: its chord ends on entering, its release afterwards passes on.
    bypassed = true;
    EXPECT_EQ (step(), (Block { off (60), off (64), off (67) }));
    bypassed = false;
    EXPECT_EQ (step ({ noteOff (60, 3) }), (Block { msg (0x80, 60, 3) }));

    // Keys go up on the keyboard display as the engine forgets them.
    pumpMessages();
    EXPECT_EQ (
        inputs,
        (std::vector<std::pair<int, bool>> {
            { 60, true }, { 60, false }, { 62, false }, { 60, true }, { 61, false }, { 60, false }, { 60, false } }));
}

// After a deactivation the host may never send the releases of the keys it held: the first block,
// bypassed or not, with a bank or without, starts by ending every note still sounding (the engine's
// own on channel 1, the host's notes passed through on theirs), and the keys are free again.
TEST_F (EngineTest, ADeactivationEndsEveryNoteLeftSoundingInTheNextBlock)
{
    engine->setChordBank (bankOf ({ { 60, { 64, 60, 67 } }, { 62, { 50 } } }));
    strumSpacing (10);

    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (64), on (50) }));
    engine->endAllNotes(); // and the releases of 60 and 62 never come
    EXPECT_EQ (step(), (Block { off (50), off (60), off (64) })) << "67, not yet played, never is";
    EXPECT_EQ (steps (3), (std::vector<Block> (3)));
    EXPECT_FALSE (engine->isTriggerHeld (60));
    EXPECT_EQ (step ({ noteOn (62) }), (Block { on (50) })) << "the key strikes again";

    engine->endAllNotes();
    bypassed = true;
    EXPECT_EQ (step ({ noteOn (70, 33, 3) }), (Block { off (50), msg (0x92, 70, 33) }))
        << "entering bypass already ended the chord; the host's note passes";
    engine->endAllNotes();
    EXPECT_EQ (step(), (Block { msg (0x82, 70, 100) })) << "the host's note that passed through ends too";
    bypassed = false;

    engine->setChordBank (nullptr);
    EXPECT_EQ (step ({ noteOn (61, 20, 5) }), (Block { allNotesOff, allSoundOff, msg (0x94, 61, 20) }));
    engine->endAllNotes();
    EXPECT_EQ (step(), (Block { msg (0x84, 61, 100) }));

    engine->endAllNotes();
    EXPECT_EQ (step(), (Block {})) << "with nothing sounding there is nothing to end";
}

// Every note-on that goes out gets its note-off once the host has released every key it pressed:
// checked on the output bytes alone, for the ways a review found notes left sounding.
TEST_F (EngineTest, NoNoteIsLeftOnOnceEveryKeyIsReleased)
{
    struct Case
    {
        const char* name;
        std::function<void (std::shared_ptr<vexlo::ChordBank>&, std::vector<Bytes>&)> script;
    };

    // Each script returns the host's messages through `play`; the harness releases what stays down.
    const std::vector<Case> cases {
        { "a transpose while the key is held",
          [this] (auto& bank, auto& play)
          {
              play = { noteOn (60) };
              flush (play);
              bank->chords[0].transpose.store (5);
              flush (play);
          } },
        { "a chord struck again by a second key after a transpose",
          [this] (auto& bank, auto& play)
          {
              play = { noteOn (60) };
              flush (play);
              bank->chords[0].transpose.store (-2);
              play = { noteOff (60), noteOn (61) };
              flush (play);
          } },
        { "no bank while the key is held",
          [this] (auto&, auto& play)
          {
              play = { noteOn (60) };
              flush (play);
              engine->setChordBank (nullptr);
              flush (play);
          } },
        { "a key held across a bank selection",
          [this] (auto& bank, auto& play)
          {
              engine->setChordBank (nullptr);
              flush (play);
              play = { noteOn (60, 90, 4) };
              flush (play);
              engine->setChordBank (bank);
              flush (play);
          } },
        { "two channels on one key across no bank",
          [this] (auto& bank, auto& play)
          {
              play = { noteOn (60) };
              flush (play);
              engine->setChordBank (nullptr);
              play = { noteOn (60, 70, 3) };
              flush (play);
              engine->setChordBank (bank);
              play = { noteOff (60, 0, 3) };
              flush (play);
          } },
        { "another bank while the key is held",
          [this] (auto&, auto& play)
          {
              play = { noteOn (60), noteOn (61) };
              flush (play);
              engine->setChordBank (bankOf ({ { 61, { 60, 62 } } }));
              play = { noteOn (61, 80, 2) };
              flush (play);
          } },
        { "a flood beyond the queue bound",
          [this] (auto&, auto& play)
          {
              engine->strumDelayMs.store (150);
              play = { noteOn (61) };
              flush (play);
              for (int i = 0; i < 3000; ++i)
              {
                  play.push_back (noteOn (60 + i % 3, 100, 1 + i % 16));
                  play.push_back (noteOff (60 + i % 5, 0, 1 + i % 16));
              }
              flush (play);
          } },
        { "a flood on a key that maps no chord, a release last",
          [this] (auto&, auto& play)
          {
              play = { noteOn (61) };
              flush (play);
              for (int i = 0; i < 5000; ++i)
              {
                  play.push_back (noteOn (70, 100, 1 + i % 16));
                  play.push_back (noteOff (70, 0, 1 + i % 16));
              }
              play.push_back (noteOff (61));
              flush (play);
          } },
        { "bypass on and off",
          [this] (auto&, auto& play)
          {
              play = { noteOn (60) };
              flush (play);
              bypassed = true;
              play = { noteOff (60), noteOn (61, 50, 2) };
              flush (play);
              bypassed = false;
              play = { noteOn (60) };
              flush (play);
          } },
        { "an on-screen release in the block in which the host strikes the same key",
          [this] (auto&, auto& play)
          {
              // The on-screen release goes first, so the host's strike holds the key until the
              // host releases it.
              EXPECT_TRUE (ui.addEvent (juce::MidiMessage::noteOff (1, 61)));
              play = { noteOn (61, 102) };
              flush (play);
          } },
        { "a note passed through without a bank, its key then striking on another channel",
          [this] (auto& bank, auto& play)
          {
              engine->setChordBank (nullptr);
              flush (play);
              play = { noteOn (60, 100, 2) };
              flush (play);
              engine->setChordBank (bank);
              play = { noteOff (60, 0, 1), noteOn (60) };
              flush (play);
              play = { noteOff (60, 0, 2) };
              flush (play);
          } },
        { "block sizes from 1 to 4096 samples",
          [this] (auto&, auto& play)
          {
              engine->strumDelayMs.store (40);
              for (const int size : { 1, 4096, 7, 513, 1, 2048, 33 })
              {
                  blockSize = size;
                  play = { noteOn (60 + size % 3), noteOff (60 + size % 2) };
                  flush (play);
              }
          } },
    };

    for (const auto& c : cases)
    {
        state.strumDelayMs = 10;
        engine = std::make_unique<MidiManager> (state);
        bypassed = false;
        blockSize = 441;
        auto bank = bankOf ({ { 60, { 60, 64, 67 } }, { 61, { 64, 67, 71 } }, { 62, { 62 } } });
        engine->setChordBank (bank);
        heard = {};
        hostKeys.clear();

        std::vector<Bytes> play;
        c.script (bank, play);

        // The host releases every key it still holds, and the queue runs dry.
        for (const auto& [channel, key] : std::set<std::pair<int, int>> (hostKeys))
            play.push_back (noteOff (key, 0, channel + 1));
        blockSize = 441;
        flush (play);
        for (int i = 0; i < 200 && engine->getNumPendingEvents() > 0; ++i)
            flush (play);

        EXPECT_EQ (heard.sounding, (std::set<std::pair<int, int>> {})) << c.name;
        EXPECT_EQ (engine->getNumPendingEvents(), 0u) << c.name;
    }
}

// Strum jitter is drawn for every note and multiplied by its place in the chord: the third note
// of a chord is due at 2 × (10 + j), an even delay from 10 to 28.
TEST_F (EngineTest, StrumJitterIsMultipliedByTheNotesPlace)
{
    sampleRate = 48000.0;
    blockSize = 48; // 1 ms: a delay of t ms goes out in block t, at its first sample
    strumSpacing (10);
    engine->strumHumanize.store (0.5);
    engine->setChordBank (bankOf ({ { 60, { 60, 72, 84 } } }));

    std::set<int> delays;
    for (int trial = 0; trial < 300; ++trial)
    {
        ASSERT_EQ (step ({ noteOn (60) }), (Block { on (60) }));
        for (int block = 1; block < 40; ++block)
        {
            const auto got = step();
            if (std::find (got.begin(), got.end(), on (84)) != got.end())
            {
                delays.insert (block);
                break;
            }
        }
        step ({ noteOff (60) });
    }

    EXPECT_EQ (delays, (std::set<int> { 10, 12, 14, 16, 18, 20, 22, 24, 26, 28 }));
}

TEST_F (EngineTest, AlternateFlipsAlsoOnAChordWithoutNotes)
{
    engine->strumDirection.store (StrumDirection::Alternate);
    engine->strumDescending.store (0);
    engine->setChordBank (bankOf ({ { 60, { 64, 60, 67 } }, { 61, {} } }));

    EXPECT_EQ (step ({ noteOn (60), noteOff (60) }), (Block { off (64), off (60), off (67) }));
    EXPECT_EQ (step ({ noteOn (61), noteOff (61) }), (Block {})) << "nothing to play, nothing to end";
    EXPECT_EQ (step ({ noteOn (60) }), (Block { on (60), on (64), on (67) }))
        << "the empty chord turned the order back";
}

} // namespace
