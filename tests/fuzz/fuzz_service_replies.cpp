// Any bytes as a chord-service reply: the chord-bank parser, the pack-list reader and the report
// reader read them through the same bounded reader the client uses. None may crash, and what they
// give must keep the model's invariants.

#include "core/APIClient.h"
#include "core/SafeJson.h"

#include <cstdint>
#include <cstdlib>

namespace
{
void require (bool condition)
{
    if (!condition)
        std::abort();
}

void checkChords (const std::vector<vexlo::Chord>& chords)
{
    for (const auto& chord : chords)
    {
        require (chord.numNotes <= (juce::uint64) vexlo::Chord::maxNotes);
        for (auto i = (size_t) chord.numNotes; i < chord.notes.size(); ++i)
            require (chord.notes[i] == 0);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    const auto text = vexlo::readBoundedText (stream).value_or (juce::String());

    // The start key follows the input's length, so keys near and past the top of the map occur.
    const auto startKey = (juce::uint8) ((size * 37u) & 0xffu);
    const auto response = APIClient::parseChordBank (text, "Fuzz", startKey);
    if (response.statusCode == ChordBankStatus::success || response.statusCode == ChordBankStatus::generationFailed)
    {
        require (response.chords != nullptr && response.error.isEmpty());
        checkChords (response.chords->chords);
        for (auto index : response.chords->triggerMap)
            require (index == -1 || (index >= 0 && (size_t) index < response.chords->chords.size()));
        for (int key = 0; key < startKey && key < vexlo::ChordBank::numKeys; ++key)
            require (response.chords->triggerMap[(size_t) key] == -1);
    }
    else
    {
        require (response.statusCode == ChordBankStatus::unexpectedResponse && response.chords == nullptr);
    }

    if (const auto list = APIClient::parsePackList (text))
        for (const auto& pack : list->packs)
            for (const auto& bank : pack.chordBanks)
                checkChords (bank.chords);

    APIClient::parseTelemetryReply (text);
    return 0;
}
