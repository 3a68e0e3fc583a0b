// Cost of one block of the chord engine (the body of processBlock), 512 samples at 48 kHz.
// The plain pass-through without a bank is the baseline the other figures are compared with.
// The engine's key and note changes go into its queue as in a host; the benchmark empties that
// queue every 1024 blocks with the clock stopped, as the message thread would.
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/State.h"
#include "engine/MidiManager.h"

#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Rig
{
    Rig()
    {
        state.strumDelayMs = 8;
        state.strumHumanize = 0.5;
        state.velocityHumanize = 20;
        state.velocityLevel = 90;
        state.strumDirection = 0; // random order
        engine = std::make_unique<MidiManager> (state);
        host.ensureSize (1 << 16);
    }

    void run (const std::vector<juce::MidiMessage>& input)
    {
        host.clear();
        for (const auto& message : input)
            host.addEvent (message, 0);
        engine->process (host, ui, output, sampleRate, blockSize);
        benchmark::DoNotOptimize (host.getNumEvents());
    }

    void block (benchmark::State& loop, const std::vector<juce::MidiMessage>& input)
    {
        run (input);

        if (++blocks % 1024 == 0)
        {
            loop.PauseTiming();
            engine->deliverChanges();
            loop.ResumeTiming();
        }
    }

    long blocks = 0;

    State state;
    std::unique_ptr<MidiManager> engine;
    vexlo::UiMidiQueue ui;
    juce::MidiBuffer host, output;
};

std::shared_ptr<vexlo::ChordBank> bankOfTenNoteChords (int firstKey, int lastKey)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    for (int key = firstKey; key <= lastKey; ++key)
    {
        vexlo::Chord chord;
        chord.numNotes = 10;
        for (int n = 0; n < 10; ++n)
            chord.notes[(size_t) n] = (juce::int8) juce::jlimit (0, 127, 30 + key % 40 + n * 5);
        bank->addChord (chord, key);
    }
    return bank;
}

void passThroughWithoutBank (benchmark::State& loop)
{
    Rig rig;
    const std::vector<juce::MidiMessage> input { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
                                                 juce::MidiMessage::controllerEvent (1, 64, 127) };
    for (auto _ : loop)
        rig.block (loop, input);
}

// One ten-note chord struck every 50 ms and released 30 ms later, strummed with timing and
// velocity jitter in random order.
void strummedChordEvery50Ms (benchmark::State& loop)
{
    Rig rig;
    rig.engine->setChordBank (bankOfTenNoteChords (60, 60));
    const std::vector<juce::MidiMessage> strike { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) };
    const std::vector<juce::MidiMessage> release { juce::MidiMessage::noteOff (1, 60) };
    const std::vector<juce::MidiMessage> none;

    const double blockMs = 1000.0 * blockSize / sampleRate;
    long block = 0;
    for (auto _ : loop)
    {
        const auto start = (long) (block * blockMs) / 50, end = (long) ((block + 1) * blockMs) / 50;
        const auto inCycle = (long) ((block + 1) * blockMs) % 50;
        rig.block (loop, start != end ? strike : (inCycle >= 30 && inCycle < 30 + blockMs ? release : none));
        ++block;
    }
}

// A 4-note chord strummed over 20 ms (notes at 0, 20, 40 and 60 ms), struck every 5 blocks: keys
// 60 and 62 in turn, each released 7 blocks after its strike, when all its notes have sounded.
// No jitter, ascending order.
void fourNoteChordEvery5Blocks (benchmark::State& loop)
{
    Rig rig;
    auto bank = std::make_shared<vexlo::ChordBank>();
    for (const int key : { 60, 62 })
    {
        vexlo::Chord chord;
        chord.numNotes = 4;
        for (int n = 0; n < 4; ++n)
            chord.notes[(size_t) n] = (juce::int8) (key + n * 4);
        bank->addChord (chord, key);
    }
    rig.engine->setChordBank (bank);
    rig.engine->strumDelayMs.store (20);
    rig.engine->strumHumanize.store (0.0);
    rig.engine->velocityHumanize.store (0);
    rig.engine->strumDirection.store (StrumDirection::Ascending);

    std::vector<std::vector<juce::MidiMessage>> cycle (10);
    cycle[0] = { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100) };
    cycle[2] = { juce::MidiMessage::noteOff (1, 62) };
    cycle[5] = { juce::MidiMessage::noteOn (1, 62, (juce::uint8) 100) };
    cycle[7] = { juce::MidiMessage::noteOff (1, 60) };

    size_t block = 0;
    for (auto _ : loop)
        rig.block (loop, cycle[block++ % cycle.size()]);
}

// All 128 trigger keys struck in one block, held, and released together, over and over
// (a cycle of 20 blocks: strike, 9 blocks held, release, 9 blocks idle).
void allTriggerKeysHeld (benchmark::State& loop)
{
    Rig rig;
    rig.engine->setChordBank (bankOfTenNoteChords (1, 127));
    std::vector<juce::MidiMessage> strike, release;
    for (int key = 0; key < 128; ++key)
    {
        strike.push_back (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100));
        release.push_back (juce::MidiMessage::noteOff (1, key));
    }
    const std::vector<juce::MidiMessage> none;

    long block = 0;
    for (auto _ : loop)
    {
        const auto phase = block++ % 20;
        rig.block (loop, phase == 0 ? strike : phase == 10 ? release : none);
    }
}

// A flood: one block of strikes and releases of ten-note chords on every key (each pair a strike
// of one key and the release of another), strummed over 8 ms; argument: the pairs in the block.
// The engine's per-message cost grows with its queue, so this is its worst block; the figure is
// that block alone, followed by the blocks that empty the queue again (not timed).
void floodBlock (benchmark::State& loop)
{
    Rig rig;
    rig.engine->setChordBank (bankOfTenNoteChords (1, 127));
    std::vector<juce::MidiMessage> flood;
    for (int i = 0; i < (int) loop.range (0); ++i)
    {
        flood.push_back (juce::MidiMessage::noteOn (1, 1 + (i * 7) % 127, (juce::uint8) 100));
        flood.push_back (juce::MidiMessage::noteOff (1, 1 + (i * 7 + 50) % 127));
    }
    std::vector<juce::MidiMessage> releaseAll;
    for (int key = 0; key < 128; ++key)
        releaseAll.push_back (juce::MidiMessage::noteOff (1, key));
    const std::vector<juce::MidiMessage> none;

    for (auto _ : loop)
    {
        // Only the engine is timed: filling a MidiBuffer one event at a time costs its square.
        loop.PauseTiming();
        rig.host.clear();
        for (const auto& message : flood)
            rig.host.addEvent (message, 0);
        loop.ResumeTiming();
        rig.engine->process (rig.host, rig.ui, rig.output, sampleRate, blockSize);
        benchmark::DoNotOptimize (rig.host.getNumEvents());

        loop.PauseTiming();
        rig.run (releaseAll);
        for (int i = 0; i < 100 && rig.engine->getNumPendingEvents() > 0; ++i)
            rig.run (none);
        rig.engine->deliverChanges();
        loop.ResumeTiming();
    }
}
} // namespace

BENCHMARK (passThroughWithoutBank);
BENCHMARK (strummedChordEvery50Ms);
BENCHMARK (fourNoteChordEvery5Blocks);
BENCHMARK (allTriggerKeysHeld);
BENCHMARK (floodBlock)->Arg (128)->Arg (1024)->Arg (8192)->Unit (benchmark::kMillisecond);
