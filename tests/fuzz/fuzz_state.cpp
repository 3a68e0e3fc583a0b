// Reads any bytes as the text of data.json. Nothing may crash; every bank read must keep its
// trigger map valid; and what was read must save to a file that reads back to the same file.
#include "core/State.h"

#include <cstdint>
#include <cstdlib>

namespace
{
bool isValidBank (const std::shared_ptr<vexlo::ChordBank>& bank)
{
    if (bank == nullptr)
        return false;

    for (const auto entry : bank->triggerMap)
        if (entry != -1 && (entry < 0 || (size_t) entry >= bank->chords.size()))
            return false;

    for (const auto& chord : bank->chords)
        if (chord.numNotes > (juce::uint64) vexlo::Chord::maxNotes)
            return false;

    return true;
}

void check (bool condition)
{
    if (!condition)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // The same decoding as loading the file (a byte-order mark is honoured).
    const auto text = juce::String::createStringFromData (data, (int) size);

    State state;
    state.loadFromText (text);

    for (const auto& bank : state.savedChordBanks)
        check (isValidBank (bank));

    for (const auto& record : state.chordBankHistory)
        check (isValidBank (record.chords));

    const auto written = state.toText();
    State reloaded;
    reloaded.loadFromText (written);
    check (reloaded.toText() == written);
    return 0;
}
