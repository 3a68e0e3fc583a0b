// What a dense passage costs the message thread with the two keyboards on the screen: 16 chords of
// 10 notes a second, each held for 30 ms, played by the real processor on a thread of its own in
// real time (10 ms blocks), while the message thread delivers the engine's key and note changes
// and paints the window. The time reported is the message thread's CPU time for one second of
// the passage; the counters say how many keys were drawn and how many paints it took.
// The second case makes every change repaint its whole keyboard, for comparison.
// Needs a display (tests/support/with-display).
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "support/PrivateHome.h"
#include "ui/CustomMidiKeyboardComponent.h"
#include "ui/Keyboard1Listener.h"
#include "ui/Keyboard2Listener.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>

namespace
{
constexpr int chordsPerSecond = 16;
constexpr int notesPerChord = 10;
// Each block stands for 10 ms, so the audio thread's deadlines of 10 ms per block make 100 blocks
// exactly one second of the passage.
constexpr int blocksPerSecond = 100; // 441 samples at 44.1 kHz
// A note-off comes three blocks after its note-on, so each chord is held for 30 ms.
constexpr int holdBlocks = 3;
constexpr int firstTriggerKey = 60;

// Measures only the CPU time of the calling thread, so the audio thread's work in processBlock is
// left out when it is called from the message thread.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The shipped keyboard, counting what it draws.
class CountingKeyboard final : public CustomMidiKeyboardComponent
{
public:
    // With repaintWhole false the constructor adds nothing and the base class reacts to changes
    // itself; with it true, every input or output change also repaints the whole component, and
    // the handle from the subscription is kept in subscription.
    CountingKeyboard (juce::MidiKeyboardState& s, DorvvexloAudioProcessor& p, bool isInput, bool repaintWhole)
        : CustomMidiKeyboardComponent (s, horizontalKeyboard, p, isInput)
    {
        if (!repaintWhole)
            return;
        if (isInput)
            subscription = p.midiManager.onInputChange (
                [this] (uint8_t note, bool on)
                {
                    handleInputChange (note, on);
                    repaint();
                });
        else
            subscription = p.midiManager.outputChanged.subscribe (
                [this] (unsigned char note, bool on)
                {
                    handleOutputChange (note, on);
                    repaint();
                });
    }

    void paint (juce::Graphics& g) override
    {
        ++paints;
        CustomMidiKeyboardComponent::paint (g);
    }

    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour line, juce::Colour text) override
    {
        // A key counts only when its rectangle meets the clip region, so keys the base class is
        // asked to draw outside a partial repaint are not counted.
        keysDrawn += g.clipRegionIntersects (area.getSmallestIntegerContainer()) ? 1 : 0;
        CustomMidiKeyboardComponent::drawWhiteNote (note, g, area, isDown, isOver, line, text);
    }

    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour fill) override
    {
        keysDrawn += g.clipRegionIntersects (area.getSmallestIntegerContainer()) ? 1 : 0;
        CustomMidiKeyboardComponent::drawBlackNote (note, g, area, isDown, isOver, fill);
    }

    int paints = 0;
    int keysDrawn = 0;
};

// Chord i has the notes 36 + i + 6n for n from 0 to 9 (chord 0: 36, 42, … 90; chord 15: 51 … 105)
// and is triggered by key 60 + i, so the 16 chords sit on keys 60 to 75.
std::shared_ptr<vexlo::ChordBank> denseBank()
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->sessionId = "bench";
    for (int i = 0; i < chordsPerSecond; ++i)
    {
        vexlo::Chord chord;
        chord.name = "chord " + juce::String (i);
        for (int n = 0; n < notesPerChord; ++n)
            chord.notes[(size_t) chord.numNotes++] = (juce::int8) (36 + i + 6 * n);
        bank->addChord (chord, firstTriggerKey + i);
    }
    return bank;
}

void densePassage (benchmark::State& loop, bool repaintWhole, bool play = true)
{
    const auto* display = std::getenv ("DISPLAY");
    // An unset or empty DISPLAY skips the case with an error instead of failing inside the GUI
    // set-up.
    if (display == nullptr || *display == 0)
    {
        loop.SkipWithError ("needs a display: run under tests/support/with-display");
        return;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    vexlo::testing::PrivateHome home;
    auto& state = VexloApp::getInstance().state;
    state.strumDelayMs = 0;
    state.strumHumanize = 0.0;
    state.velocityHumanize = 0;
    // The history holds this one entry, which the processor then picks up through
    // selectLatestBank.
    state.chordBankHistory = { []
                               {
                                   ChordBankResponse entry;
                                   entry.statusCode = 0;
                                   entry.chords = denseBank();
                                   return entry;
                               }() };

    auto processor = std::make_unique<DorvvexloAudioProcessor>();
    // The rate and block size match the 441-sample buffer the audio thread passes to processBlock.
    processor->setRateAndBufferSizeDetails (44100.0, 441);
    processor->selectLatestBank();

    Keyboard1Listener listener1;
    Keyboard2Listener listener2 (*processor);
    processor->keyboard1State.addListener (&listener1);
    processor->keyboard2State.addListener (&listener2);

    {
        // The main view's two keyboards at their places, in a window of the main view's size.
        juce::Component window;
        window.setSize (830, 733);
        CountingKeyboard output (processor->keyboard1State, *processor, false, repaintWhole);
        CountingKeyboard input (processor->keyboard2State, *processor, true, repaintWhole);
        output.hideChordMarkers = true;
        output.mouseEnabled = false;
        output.setBounds (35, 237, 760, 60);
        input.setBounds (35, 414, 760, 60);
        for (auto* k : { &output, &input })
        {
            k->setLowestVisibleKey (23);
            k->setBank (processor->currentBank);
            window.addAndMakeVisible (*k);
        }
        window.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        window.setVisible (true);
        // Gives the window 300 ms to appear and paint for the first time, so those paints fall
        // before the counters are reset.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (300);

        double cpu = 0.0;
        int keysDrawn = 0, paints = 0, seconds = 0;

        for (auto _ : loop)
        {
            // The counters are reset for each iteration, so what they hold afterwards belongs to
            // that one second.
            output.paints = input.paints = output.keysDrawn = input.keysDrawn = 0;
            std::atomic<bool> done { false };

            // One second of the passage on its own thread, in real time, as a host's audio thread.
            std::thread audio (
                [&]
                {
                    juce::AudioBuffer<float> buffer (0, 441);
                    juce::MidiBuffer midi;
                    const auto start = std::chrono::steady_clock::now();
                    for (int block = 0; block < blocksPerSecond; ++block)
                    {
                        midi.clear();
                        for (int chord = 0; play && chord < chordsPerSecond; ++chord)
                        {
                            // The chords are spread evenly over the second: chord 1 starts at
                            // block 6 and chord 15 at block 93, and that chord's note-off at block
                            // 96 still falls within the 100 blocks, so every note is released.
                            const int onBlock = chord * blocksPerSecond / chordsPerSecond;
                            const auto key = firstTriggerKey + chord;
                            if (block == onBlock)
                                midi.addEvent (juce::MidiMessage::noteOn (1, key, (juce::uint8) 100), 0);
                            if (block == onBlock + holdBlocks)
                                midi.addEvent (juce::MidiMessage::noteOff (1, key), 0);
                        }
                        processor->processBlock (buffer, midi);
                        // Sleeping until deadlines measured from start, rather than for 10 ms each
                        // time, stops processing time from adding up into drift.
                        std::this_thread::sleep_until (start + std::chrono::milliseconds (10 * (block + 1)));
                    }
                    done = true;
                });

            // The CPU clock starts after the audio thread has been launched, and it covers the
            // dispatch loop in 5 ms slices plus a 50 ms tail.
            const auto before = threadCpuSeconds();
            while (!done)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            // The last changes and the paint after them.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
            const auto spent = threadCpuSeconds() - before;
            audio.join();

            // The iteration time is this thread's CPU time, not wall time, which is why the cases
            // are registered with UseManualTime.
            loop.SetIterationTime (spent);
            cpu += spent;
            keysDrawn += output.keysDrawn + input.keysDrawn;
            paints += output.paints + input.paints;
            ++seconds;
        }

        // seconds counts the iterations, so each counter is an average per second of the passage.
        loop.counters["cpu_ms_per_s"] = 1000.0 * cpu / seconds;
        loop.counters["keys_drawn_per_s"] = (double) keysDrawn / seconds;
        loop.counters["paints_per_s"] = (double) paints / seconds;
        window.removeFromDesktop();
    }

    // The listeners are detached from the processor's keyboard states before the processor is
    // destroyed.
    processor->keyboard1State.removeListener (&listener1);
    processor->keyboard2State.removeListener (&listener2);
    processor.reset();
    // The shared app state is cleared so the next case starts from the same settings.
    state.chordBankHistory.clear();
    state.dirty = false;
}

void keyboardsRepaintChangedKeys (benchmark::State& loop) { densePassage (loop, false); }
void keyboardsRepaintWhole (benchmark::State& loop) { densePassage (loop, true); }
// With play false no notes are sent, so this case measures the message thread with the keyboards
// shown and nothing changing.
void keyboardsIdle (benchmark::State& loop) { densePassage (loop, false, false); }
} // namespace

// Five one-second iterations per case, with the manual CPU time reported in milliseconds.
BENCHMARK (keyboardsIdle)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (keyboardsRepaintChangedKeys)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (keyboardsRepaintWhole)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);
