// Cost of one block of the chord engine (the body of processBlock), 512 samples at 48 kHz.
// The plain pass-through without a bank is the baseline the other figures are compared with.
// No message thread runs here, so each posting of a key or note change costs its allocation
// and its release but waits in no queue.
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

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

    void block (const std::vector<juce::MidiMessage>& input)
    {
        host.clear();
        for (const auto& message : input)
            host.addEvent (message, 0);
        engine->process (host, ui, output, sampleRate, blockSize);
        benchmark::DoNotOptimize (host.getNumEvents());
    }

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
        rig.block (input);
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
        rig.block (start != end ? strike : (inCycle >= 30 && inCycle < 30 + blockMs ? release : none));
        ++block;
    }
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
        rig.block (phase == 0 ? strike : phase == 10 ? release : none);
    }
}
} // namespace

BENCHMARK (passThroughWithoutBank);
BENCHMARK (strummedChordEvery50Ms);
BENCHMARK (allTriggerKeysHeld);
