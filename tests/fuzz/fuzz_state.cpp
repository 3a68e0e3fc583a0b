// Reads any bytes as the text of data.json. Nothing may crash; every bank read must keep its
// trigger map valid; and what was read must save to a file that reads back to the same file.
// The same bytes as another process's file found by a save: the lists' elements and favourite
// marks found must lie within the bytes, in order.
#include "core/State.h"
#include "core/StateMerge.h"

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

void checkScanned (const std::optional<std::vector<vexlo::stateMerge::ScannedElement>>& list, std::size_t size,
                   const char* data)
{
    if (!list.has_value())
        return;

    std::size_t after = 0;

    for (const auto& element : *list)
    {
        check (element.span.begin >= after && element.span.begin < element.span.end && element.span.end <= size);
        check (element.marks.size() == element.markLiterals.size());
        auto inside = element.span.begin;

        for (const auto& literal : element.markLiterals)
        {
            check (literal.begin >= inside && literal.begin < literal.end && literal.end <= element.span.end);
            inside = literal.end;
        }

        vexlo::stateMerge::hashWithoutMarks (data, element.span, element.markLiterals);
        after = element.span.end;
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto* bytes = reinterpret_cast<const char*> (data);
    if (const auto scanned = vexlo::stateMerge::scanStateFile (bytes, size))
    {
        checkScanned (scanned->savedChordBanks, size, bytes);
        checkScanned (scanned->chordBankHistory, size, bytes);
        checkScanned (scanned->chordPacks, size, bytes);

        for (const auto& member : scanned->otherMembers)
            check (member.begin < member.end && member.end <= size);
    }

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
