// The engine under two threads at once, as a host runs it: an audio thread plays block after block
// while the message thread changes banks, settings and transposes, feeds the on-screen keyboard and
// delivers the engine's postings. Run under ThreadSanitizer and AddressSanitizer by scripts/test.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/PluginProcessor.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"

#include <atomic>
#include <thread>

namespace
{
using namespace vexlo::testing;

// Every message the engine may write while a bank is selected: note-on and note-off on channel 1
// with a note below 128, a note-on velocity of 1 to 127, and the two controller messages.
bool isEngineMessage (const juce::MidiMessageMetadata& m)
{
    if (m.numBytes != 3)
        return false;
    const auto status = m.data[0];
    if (status == 0xb0)
        return (m.data[1] == 123 || m.data[1] == 120) && m.data[2] == 0;
    if (status == 0x90)
        return m.data[1] < 128 && m.data[2] >= 1 && m.data[2] <= 127;
    if (status == 0x80)
        return m.data[1] < 128 && m.data[2] <= 127;
    return false;
}

TEST (EngineStressTest, MessageThreadChangesEverythingWhileAnAudioThreadPlays)
{
    PrivateHome home;
    auto& state = VexloApp::getInstance().state;

    state.chordBankHistory.clear();
    for (int b = 0; b < 4; ++b)
    {
        std::vector<std::pair<int, std::vector<int>>> chords;
        for (int key = 40; key < 90; ++key)
            chords.push_back ({ key, { key, key + 3 + b, key + 7, key + 10 + b, key + 14 } });
        ChordBankResponse entry;
        entry.statusCode = ChordBankStatus::success;
        entry.chords = bankOf (chords);
        state.chordBankHistory.push_back (entry);
    }
    vexlo::ChordPack pack;
    pack.name = "Pack";
    pack.chordBanks.push_back ({ "Bank", state.chordBankHistory[0].chords->chords });
    state.chordPacks = { pack };

    auto processor = std::make_unique<DorvvexloAudioProcessor>();
    processor->setRateAndBufferSizeDetails (48000.0, 64);
    processor->selectHistoryBank (0);

    std::atomic<int> delivered { 0 };
    auto inputToken = processor->midiManager.onInputChange (
        [&] (uint8_t, bool)
        {
            // The input keyboard reads the last trigger key while the audio thread writes it.
            if (processor->midiManager.lastTriggerNote.load().has_value())
                ++delivered;
        });
    auto outputToken = processor->midiManager.outputChanged.subscribe ([&] (uint8_t, bool) { ++delivered; });
    auto bankToken = processor->chordBankChanged.subscribe ([&] (auto, auto) { ++delivered; });

    std::atomic<bool> stop { false };
    std::atomic<int> badMessages { 0 }, blocksWithBank { 0 }, blocks { 0 };

    std::thread audioThread (
        [&]
        {
            juce::Random random (7);
            juce::AudioBuffer<float> audio (0, 64);
            juce::MidiBuffer midi;
            midi.ensureSize (1 << 16);

            int block = 0;
            for (; !stop; ++block)
            {
                midi.clear();
                for (int i = random.nextInt (3); --i >= 0;)
                {
                    const auto message =
                        random.nextBool() ? noteOn (40 + random.nextInt (50), 90) : noteOff (40 + random.nextInt (50));
                    midi.addEvent (message.data(), 3, 0);
                }

                {
                    const juce::ScopedLock callbackLock (processor->getCallbackLock());
                    processor->processBlock (audio, midi);
                }

                bool allFromEngine = true;
                for (const auto metadata : midi)
                    allFromEngine = allFromEngine && isEngineMessage (metadata);
                if (processor->midiManager.getNumPendingEvents() > 0 || !midi.isEmpty())
                    ++blocksWithBank;
                if (!allFromEngine)
                    ++badMessages;

                // Roughly the pace of a real audio thread, so the postings can be delivered.
                std::this_thread::sleep_for (std::chrono::microseconds (100));

                // A host's autosave may ask for the state from any thread.
                if (block % 97 == 0)
                {
                    juce::MemoryBlock saved;
                    processor->getStateInformation (saved);
                    if (saved.getSize() != 8)
                        ++badMessages;
                }
            }
            blocks = block;
        });

    juce::Random random (11);
    for (int change = 0; change < 3000; ++change)
    {
        auto& engine = processor->midiManager;
        switch (random.nextInt (8))
        {
            case 0:
                processor->selectHistoryBank ((unsigned long) random.nextInt (4));
                break;
            case 1:
                processor->selectPackBank (0, 0);
                break;
            case 2:
                engine.strumDelayMs.store (random.nextInt (40));
                engine.strumHumanize.store (random.nextDouble());
                engine.velocityLevel.store ((juce::uint8) (1 + random.nextInt (127)));
                engine.velocityHumanize.store ((juce::uint8) random.nextInt (71));
                engine.strumDirection.store ((StrumDirection) random.nextInt (4));
                engine.strumDescending.store (random.nextInt (2));
                break;
            case 3:
                if (processor->currentBank != nullptr)
                    processor->currentBank->chords[(size_t) random.nextInt (50)].transpose.store (
                        (juce::int8) (random.nextInt (25) - 12));
                break;
            case 4:
                processor->uiMidi.addEvent (juce::MidiMessage::noteOn (1, 40 + random.nextInt (50), (juce::uint8) 102));
                processor->uiMidi.addEvent (juce::MidiMessage::noteOff (1, 40 + random.nextInt (50)));
                break;
            case 5:
                processor->setStateInformation ("\0\0\0\0\0\0\0\0", 8); // no bank for a while
                break;
            default:
                break;
        }
        if (change % 4 == 0)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }
    stop = true;
    audioThread.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (badMessages.load(), 0);
    EXPECT_GT (blocks.load(), 1000);
    EXPECT_GT (blocksWithBank.load(), blocks.load() / 10);
    EXPECT_GT (delivered.load(), 0);

    inputToken.reset();
    outputToken.reset();
    bankToken.reset();
    processor.reset();
    state.chordBankHistory.clear();
    state.chordPacks.clear();
}
} // namespace
