#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/InstanceLifetime.h"
#include "core/VexloApp.h"
#include "core/VexloBroadcaster.h"
#include "engine/MidiManager.h"
#include "engine/SpscQueue.h"
#include "engine/TransportWatch.h"

#include <atomic>
#include <memory>

// What the top byte of a bank reference names.
enum class BankRefKind : juce::uint8
{
    None = 0,
    History = 1, // bits 0 to 55: index in State::chordBankHistory
    Pack = 2     // bits 40 to 55: index in State::chordPacks; bits 0 to 39: bank in that pack
};

// The plug-in instance the host creates: a MIDI effect without audio that owns the chord engine and
// the instance's bank selection, saved in the host's project as an 8-byte bank reference.
//
// Threads: the host's audio thread calls processBlock and processBlockBypassed only (never allocating, locking or
// waiting); everything else runs on the message thread, except getStateInformation, which a host may call from another
// thread and which reads only the atomic bank reference.
class DorvvexloAudioProcessor final : public juce::AudioProcessor
{
public:
    static constexpr int startupDelayMs = 3000;
    static constexpr int firstPackBankKey = 48;

    DorvvexloAudioProcessor();
    ~DorvvexloAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's bypass: its MIDI passes through, and the chords the engine was sounding end.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // Bank selection; message thread. Out-of-range indexes, and a history entry without a bank,
    // select nothing and keep the current selection.
    void selectHistoryBank (unsigned long index);
    void selectLatestBank();
    void selectPackBank (unsigned long packIndex, unsigned long bankIndex);

    // One incoming message for the engine, at its sample in the block: processBlock hands it each
    // on-screen message, then each of the host's. Audio thread, during processBlock only.
    void triggerChord (juce::MidiMessageMetadata message) noexcept;

    juce::uint64 getBankRef() const noexcept { return bankRef.load(); }

    juce::MidiKeyboardState keyboard1State; // output keyboard of the main view
    juce::MidiKeyboardState keyboard2State; // on-screen trigger keyboard
    VexloApp& app;
    std::shared_ptr<vexlo::ChordBank> currentBank; // message thread only; null when none is selected
    std::atomic<juce::uint64> bankRef { 0 };       // the selection as saved in the host's project
    VexloBroadcaster<std::shared_ptr<vexlo::ChordBank>, unsigned long long> chordBankChanged;
    juce::MidiBuffer outputMidi;
    vexlo::UiMidiQueue uiMidi; // appended by the on-screen keyboard, taken by the audio thread
    MidiManager midiManager;
    juce::PluginHostType hostType;

private:
    void select (std::shared_ptr<vexlo::ChordBank> bank, juce::uint64 reference);
    // Audio thread, LV2 only: a jump of the host's timeline while it rolled ends what sounds, as a
    // deactivation does (JUCE's LV2 wrapper never passes one on).
    void followTransport (int numSamples) noexcept;

    vexlo::TransportWatch transportWatch; // audio thread only

    // Expires with the processor, so the start-up task it scheduled knows to do nothing.
    std::shared_ptr<int> alive = std::make_shared<int> (0);

    // The last instance to go stops the background work before the host can unload the library.
    vexlo::InstanceLifetime lifetime;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DorvvexloAudioProcessor)
};

namespace vexlo
{
// Runs the task on the message thread after the delay, unless the token has expired by then.
void callAfterDelayWhileAlive (int milliseconds, std::weak_ptr<void> token, std::function<void()> task);
} // namespace vexlo
