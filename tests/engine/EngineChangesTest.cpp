// The engine's key and note changes on their way to the interface: posted by the audio thread into
// a queue, delivered on the message thread by a timer. Also run under ThreadSanitizer.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/MidiManager.h"
#include "support/MidiBytes.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace
{
using namespace vexlo::testing;

// One delivery as a subscriber saw it: 'i' for inputChanged, 'o' for outputChanged.
struct Seen
{
    char channel;
    int note;
    bool on;
    bool operator== (const Seen& other) const
    {
        return channel == other.channel && note == other.note && on == other.on;
    }
};

std::ostream& operator<< (std::ostream& out, const Seen& s) { return out << s.channel << s.note << (s.on ? "+" : "-"); }

class EngineChangesTest : public ::testing::Test
{
protected:
    EngineChangesTest()
    {
        useExactSettings (state);
        engine = std::make_unique<MidiManager> (state);
        host.ensureSize (1 << 18);
        subscribe();
    }

    void subscribe()
    {
        inputToken = engine->onInputChange ([this] (uint8_t key, bool down) { seen.push_back ({ 'i', key, down }); });
        outputToken = engine->outputChanged.subscribe (
            [this] (uint8_t note, bool on) {
                seen.push_back ({ 'o', note, on });
            });
    }

    Block step (const std::vector<Bytes>& input = {})
    {
        fill (host, input);
        engine->process (host, ui, output, 44100.0, 441);
        return blockOf (host);
    }

    // The subscribers' last value for every key ('i') and note ('o'); absent means never told.
    std::map<std::pair<char, int>, bool> lastValues() const
    {
        std::map<std::pair<char, int>, bool> last;
        for (const auto& s : seen)
            last[{ s.channel, s.note }] = s.on;
        return last;
    }

    State state;
    std::unique_ptr<MidiManager> engine;
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer host, output;
    std::vector<Seen> seen;
    vexlo::Subscription inputToken, outputToken;
};

// The changes a block's output bytes stand for, when no note is struck while it sounds.
std::vector<Seen> outputChangesOf (const Block& block)
{
    std::vector<Seen> changes;
    for (const auto& message : block)
    {
        const auto status = std::stoi (message.substr (0, 2), nullptr, 16);
        const auto note = std::stoi (message.substr (3, 2), nullptr, 16);
        if (status == 0x90 || status == 0x80)
            changes.push_back ({ 'o', note, status == 0x90 });
    }
    return changes;
}

TEST_F (EngineChangesTest, TheTimerDeliversOnTheMessageThreadInPostingOrder)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64, 67 } } }));
    engine->strumDelayMs.store (10);

    EXPECT_EQ (step ({ noteOn (60), noteOn (61) }), (Block { on (60), on (61) }));
    EXPECT_EQ (step(), (Block { on (64) }));
    EXPECT_EQ (step ({ noteOff (61) }), (Block { on (67), off (61) }));
    EXPECT_EQ (step ({ noteOff (60) }), (Block { off (60), off (64), off (67) }));
    EXPECT_TRUE (seen.empty()) << "nothing is delivered while the audio thread posts";

    // Only the message loop runs from here: the engine's own timer delivers.
    for (int i = 0; i < 200 && seen.size() < 12; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    const std::vector<Seen> expected { { 'i', 60, true },  { 'i', 61, true },  { 'o', 60, true },  { 'o', 61, true },
                                       { 'o', 64, true },  { 'i', 61, false }, { 'o', 67, true },  { 'o', 61, false },
                                       { 'i', 60, false }, { 'o', 60, false }, { 'o', 64, false }, { 'o', 67, false } };
    EXPECT_EQ (seen, expected);
}

TEST_F (EngineChangesTest, AnAudioThreadsChangesArriveInOrderWithTheirValues)
{
    // Distinct notes for every key, so each output message is exactly one change.
    std::vector<std::pair<int, std::vector<int>>> chords;
    for (int key = 0; key < 16; ++key)
        chords.push_back ({ key, { 20 + key * 6, 21 + key * 6, 22 + key * 6 } });
    engine->setChordBank (bankOf (chords));
    engine->strumDelayMs.store (7);

    std::vector<Seen> expected;
    std::atomic<bool> done { false };
    std::thread audio (
        [&]
        {
            juce::Random random (3);
            std::array<bool, 16> held {};
            for (int block = 0; block < 3000; ++block)
            {
                std::vector<Bytes> input;
                const int key = random.nextInt (16);
                input.push_back (held[(size_t) key] ? noteOff (key) : noteOn (key));
                expected.push_back ({ 'i', key, !held[(size_t) key] });
                held[(size_t) key] = !held[(size_t) key];

                const auto out = step (input);
                // Within a block the key's change is posted before the notes that go out.
                for (const auto& change : outputChangesOf (out))
                    expected.push_back (change);

                // A block every 0.1 ms at most: well within the queue between two deliveries.
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            }
            done = true;
        });

    while (!done)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
    audio.join();
    engine->deliverChanges();

    ASSERT_EQ (seen.size(), expected.size());
    EXPECT_EQ (seen, expected);
}

TEST_F (EngineChangesTest, AfterAFullQueueTheInterfaceStillEndsWithEveryKeyAndNoteOff)
{
    // 128 keys of ten-note chords: each strike or release of all keys posts up to 1408 changes.
    std::vector<std::pair<int, std::vector<int>>> chords;
    for (int key = 0; key < 128; ++key)
    {
        std::vector<int> notes;
        for (int n = 0; n < 10; ++n)
            notes.push_back ((key + n * 13) % 128);
        chords.push_back ({ key, notes });
    }
    engine->setChordBank (bankOf (chords));

    std::vector<Bytes> strike, release;
    for (int key = 0; key < 128; ++key)
    {
        strike.push_back (noteOn (key));
        release.push_back (noteOff (key));
    }

    // No delivery in between. Each strike posts 128 key changes and its note-ons, each release 128
    // key changes and the note-offs (every note is in ten chords): four rounds overflow the queue,
    // and the last release finds it full, so none of its changes is queued.
    const auto flood = [&]
    {
        long postings = 0;
        for (const auto* input : { &strike, &release, &strike, &release, &strike, &release, &strike, &release })
        {
            postings += (long) input->size();
            for (const auto& message : step (*input))
                postings += message.rfind ("90", 0) == 0 ? 1 : 0;
        }
        return postings;
    };
    const auto postings = flood();
    ASSERT_GT (postings, (long) vexlo::NoteChangeQueue::capacity) << "the flood must overflow the queue";

    engine->deliverChanges();
    EXPECT_LT ((long) seen.size(), postings) << "what did not fit was dropped";

    const auto last = lastValues();
    for (const auto channel : { 'i', 'o' })
        for (int note = 0; note < 128; ++note)
        {
            const auto it = last.find ({ channel, note });
            ASSERT_NE (it, last.end()) << channel << note << " was never delivered";
            EXPECT_FALSE (it->second) << channel << note << " is left on";
        }

    // And the other way: a chord struck while the queue is full ends up shown as on.
    flood();
    step ({ noteOn (5) });
    seen.clear();
    engine->deliverChanges();
    const auto held = lastValues();
    EXPECT_EQ (held.count ({ 'i', 5 }) ? held.at ({ 'i', 5 }) : false, true);
    for (const auto note : chords[5].second)
        EXPECT_EQ (held.count ({ 'o', note }) ? held.at ({ 'o', note }) : false, true) << note;
    for (const auto& [which, on] : held)
        EXPECT_EQ (on, which.first == 'i'
                           ? which.second == 5
                           : std::count (chords[5].second.begin(), chords[5].second.end(), which.second) > 0)
            << which.first << which.second;

    // The next change after the resend is delivered as it was posted.
    step ({ noteOff (5) });
    seen.clear();
    engine->deliverChanges();
    ASSERT_FALSE (seen.empty());
    EXPECT_EQ (seen.front(), (Seen { 'i', 5, false }));
}

TEST_F (EngineChangesTest, NothingReachesADestroyedEngine)
{
    engine->setChordBank (bankOf ({ { 60, { 60, 64 } } }));
    step ({ noteOn (60) });

    // The subscriber's token outlives the engine, whose queued changes are never delivered.
    engine.reset();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3 * MidiManager::deliveryIntervalMs + 20);
    EXPECT_TRUE (seen.empty());
    inputToken.reset();
    outputToken.reset();
}
} // namespace
