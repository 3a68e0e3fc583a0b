/*
 * Runs the plug-in that the host loads. It is a MIDI effect that silences its audio buffer and, on
 * each block, hands the host's MIDI and the on-screen keyboard's queued messages to MidiManager,
 * which calls triggerChord once per message. The selected chord bank is saved in the host's
 * project as an 8-byte reference: the kind sits in the top byte and the indexes sit below it.
 * setStateInformation decodes that reference and routes it to the selector for its kind. Every
 * selection ends in select, which stores the bank and its reference, gives the bank to the engine
 * and announces it. The constructor schedules the app's startup task, which is skipped if this
 * processor is already gone.
 */
#include "engine/PluginProcessor.h"

#include "platform/SystemLanguage.h"
#include "ui/PluginEditor.h"

namespace
{
// The top byte of a saved reference holds its BankRefKind, so shifting a reference right by 56
// yields the kind.
constexpr int kindShift = 56;
// In a pack reference, the pack index sits in bits 40 to 55, above the 40 bits of the bank index.
constexpr int packShift = 40;
// (1 << 56) - 1 = 0x00FFFFFFFFFFFFFF, which covers every bit below the kind byte.
constexpr juce::uint64 historyIndexMask = (juce::uint64 (1) << kindShift) - 1;
// 0x000000FFFFFFFFFF: the 40 bits that hold a pack's bank index.
constexpr juce::uint64 packBankIndexMask = (juce::uint64 (1) << packShift) - 1;
// A reference is saved as exactly eight bytes. setStateInformation treats any other size as having
// no saved selection.
constexpr int stateSize = 8;

// Room for the largest block the engine writes (JUCE stores each 3-byte message in 9 bytes), so
// writing the output never allocates.
constexpr int outputMidiBytes = MidiManager::maxMessagesPerBlock * 16;

// Callers mask lowerBits first so that nothing spills into the kind byte. For example, history
// index 3 gives 0x0100000000000003.
juce::uint64 referenceOf (BankRefKind kind, juce::uint64 lowerBits)
{
    return (juce::uint64 (kind) << kindShift) | lowerBits;
}
} // namespace

void vexlo::callAfterDelayWhileAlive (int milliseconds, std::weak_ptr<void> token, std::function<void()> task)
{
    // The token is checked only when the timer fires on the message thread. Once every shared_ptr
    // that owns it is gone, lock() yields null and the task is skipped.
    juce::Timer::callAfterDelay (milliseconds,
                                 [token = std::move (token), task = std::move (task)]
                                 {
                                     if (token.lock() != nullptr && task != nullptr)
                                         task();
                                 });
}

DorvvexloAudioProcessor::DorvvexloAudioProcessor()
    : juce::AudioProcessor (BusesProperties())
    , app (VexloApp::getInstance())
    , midiManager (vexlo::EngineSettings::of (app.state), vexlo::TriggerCounters::of (app.state))
{
    // The buffer is reserved once here, on the message thread, so the audio thread finds room for
    // a full block without allocating.
    outputMidi.ensureSize ((size_t) outputMidiBytes);

    // The engine starts without a bank. The host's saved state, or a later selection, supplies one
    // through select.
    midiManager.setChordBank (nullptr);

    app.pluginHostDesc = hostType.getHostDescription();

    auto& controller = app;
    // The lambda captures the app, not the processor. The alive token skips the task if this
    // processor is destroyed within startupDelayMs (3000 ms).
    vexlo::callAfterDelayWhileAlive (startupDelayMs, alive, [&controller] { controller.startupTask(); });

    // A saved language wins. An empty one falls back to the system's language.
    auto language = app.state.lang;
    if (language.isEmpty())
        language = vexlo::systemLanguage().language;
    app.setLang (language);
}

// Writes the app's state only if something in it changed.
DorvvexloAudioProcessor::~DorvvexloAudioProcessor() { app.state.saveIfChanged(); }

const juce::String DorvvexloAudioProcessor::getName() const { return "DorvVexlo"; }

// A host that deactivates the plug-in may drop the releases of the keys held meanwhile (and no
// longer call it at all): the first block after it ends whatever the engine left sounding.
void DorvvexloAudioProcessor::prepareToPlay (double, int) { midiManager.endAllNotes(); }

void DorvvexloAudioProcessor::releaseResources() { midiManager.endAllNotes(); }

void DorvvexloAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    // The plug-in makes no sound, so every block leaves with silent audio.
    buffer.clear();
    // This runs before the engine, so notes left sounding by a jump end before this block's input
    // is handled.
    followTransport (buffer.getNumSamples());
    midiManager.process (midi, uiMidi, outputMidi, getSampleRate(), buffer.getNumSamples(),
                         [this] (const juce::MidiMessageMetadata& message) noexcept { triggerChord (message); });
}

void DorvvexloAudioProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    juce::ScopedNoDenormals noDenormals;
    buffer.clear();
    followTransport (buffer.getNumSamples());
    // Same order as processBlock, but the engine gets no triggerChord callback, so incoming keys
    // start no chords.
    midiManager.processBypassed (midi, uiMidi, outputMidi, buffer.getNumSamples());
}

void DorvvexloAudioProcessor::followTransport (int numSamples) noexcept
{
    // The other wrappers pass a deactivation on as releaseResources.
    if (wrapperType != wrapperType_LV2)
        return;

    // Without a play head, nothing is checked. TransportWatch itself treats a block without a
    // position as no jump.
    if (auto* host = getPlayHead())
        if (transportWatch.jumped (host->getPosition(), numSamples))
            midiManager.endAllNotes();
}

void DorvvexloAudioProcessor::triggerChord (juce::MidiMessageMetadata message) noexcept
{
    // Passes the raw bytes and the sample offset within the block on unchanged.
    midiManager.handleMessage (message.data, message.numBytes, message.samplePosition);
}

double DorvvexloAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool DorvvexloAudioProcessor::acceptsMidi() const { return true; }
bool DorvvexloAudioProcessor::producesMidi() const { return true; }
// A MIDI effect: it takes MIDI in and sends MIDI out, has no audio, and has no tail once input
// stops.
bool DorvvexloAudioProcessor::isMidiEffect() const { return true; }

juce::AudioProcessorEditor* DorvvexloAudioProcessor::createEditor()
{
    // A new editor is made each time the host asks, and the host owns and deletes it.
    return new DorvvexloAudioProcessorEditor (*this);
}
bool DorvvexloAudioProcessor::hasEditor() const { return true; }

// There is one unnamed program, and the host's program calls change nothing.
int DorvvexloAudioProcessor::getNumPrograms() { return 1; }
int DorvvexloAudioProcessor::getCurrentProgram() { return 0; }
void DorvvexloAudioProcessor::setCurrentProgram (int) {}
const juce::String DorvvexloAudioProcessor::getProgramName (int) { return {}; }
void DorvvexloAudioProcessor::changeProgramName (int, const juce::String&) {}

void DorvvexloAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A single load, so all eight bytes come from the same reference. The bytes are little-endian:
    // pack 1, bank 5 (0x0200010000000005) is written as 05 00 00 00 00 01 00 02.
    const auto reference = bankRef.load();
    juce::uint8 bytes[stateSize];
    for (int i = 0; i < stateSize; ++i)
        bytes[i] = (juce::uint8) (reference >> (8 * i));
    destData.append (bytes, sizeof (bytes));
}

void DorvvexloAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Any other size, including the empty state of a new instance, selects the newest successful
    // history bank. If there is none, the current selection stays.
    if (sizeInBytes != stateSize || data == nullptr)
    {
        selectLatestBank();
        return;
    }

    const auto* bytes = static_cast<const juce::uint8*> (data);
    juce::uint64 value = 0;
    for (int i = 0; i < stateSize; ++i)
        value |= juce::uint64 (bytes[i]) << (8 * i);

    // The top byte chooses the kind. An unknown kind clears the selection, the same as None.
    switch (static_cast<BankRefKind> (value >> kindShift))
    {
        case BankRefKind::Pack:
            // Bits 40 to 55 hold the pack index and the low 40 bits hold the bank index.
            // Out-of-range indexes leave the current selection unchanged.
            selectPackBank ((unsigned long) ((value >> packShift) & 0xffff),
                            (unsigned long) (value & packBankIndexMask));
            break;
        case BankRefKind::History:
            selectHistoryBank ((unsigned long) (value & historyIndexMask));
            break;
        case BankRefKind::None:
        default:
            // Clears the engine's bank and stores reference 0.
            select (nullptr, 0);
            break;
    }
}

bool DorvvexloAudioProcessor::isBusesLayoutSupported (const BusesLayout&) const { return true; }

// Every selection passes through here. The bank and its reference are stored first, then handed to
// the engine, then announced asynchronously along with the reference.
void DorvvexloAudioProcessor::select (std::shared_ptr<vexlo::ChordBank> bank, juce::uint64 reference)
{
    currentBank = std::move (bank);
    bankRef.store (reference);
    midiManager.setChordBank (currentBank);
    chordBankChanged.sendAsync (currentBank, (unsigned long long) reference);
}

void DorvvexloAudioProcessor::selectHistoryBank (unsigned long index)
{
    const auto& history = app.state.chordBankHistory;
    if (index >= history.size() || history[index].chords == nullptr)
        return;

    // The index is kept to 56 bits so that it fits below the kind byte.
    select (history[index].chords, referenceOf (BankRefKind::History, (juce::uint64) index & historyIndexMask));
}

void DorvvexloAudioProcessor::selectLatestBank()
{
    const auto& history = app.state.chordBankHistory;
    // Walks from the newest entry backwards. The post-decrement lets the body see size-1 down to
    // 0, and the loop never runs on an empty history.
    for (auto index = history.size(); index-- > 0;)
    {
        // Only an entry marked success counts. If none is marked success, nothing is selected.
        if (history[index].statusCode == ChordBankStatus::success)
        {
            selectHistoryBank ((unsigned long) index);
            return;
        }
    }
}

void DorvvexloAudioProcessor::selectPackBank (unsigned long packIndex, unsigned long bankIndex)
{
    const auto& packs = app.state.chordPacks;
    if (packIndex >= packs.size() || bankIndex >= packs[packIndex].chordBanks.size())
        return;

    const auto& pack = packs[packIndex];
    const auto& packBank = pack.chordBanks[bankIndex];

    // A fresh bank is built from the pack on every selection, so restoring a project rebuilds the
    // bank from the current chordPacks.
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->name = pack.name + " - " + packBank.name;
    bank->sessionId = "pack";
    bank->fromPack = true;

    // Keys run out at 127: from the 81st chord on, chords stay in the bank without a key.
    for (size_t i = 0; i < packBank.chords.size(); ++i)
        bank->addChord (packBank.chords[i], firstPackBankKey + (int) juce::jmin (i, (size_t) 1000));

    // Only the low 16 bits of the pack index and the low 40 bits of the bank index are saved.
    const auto reference = referenceOf (BankRefKind::Pack, (((juce::uint64) packIndex & 0xffff) << packShift) |
                                                               ((juce::uint64) bankIndex & packBankIndexMask));
    select (std::move (bank), reference);
}

// JUCE's factory function: it makes one new processor for each plug-in instance the host opens.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new DorvvexloAudioProcessor(); }
