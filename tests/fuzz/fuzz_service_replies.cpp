// Any bytes as a chord-service reply: the chord-bank parser, the pack-list reader and the report
// reader read them through the same bounded reader the client uses; the same bytes as a reply's
// header lines, whose Location the request code resolves and follows within its origin. None may
// crash, and what they give must keep the model's invariants.

#include "core/APIClient.h"
#include "core/AddressRules.h"
#include "core/HttpExchange.h"
#include "core/HttpRequest.h"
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
// Each line as a Location, and the header block's own Location, resolved against a request's address:
// a target is empty or an address with a scheme, holds no byte an address cannot (blanks, controls,
// non-ASCII are encoded), and one found to keep the origin names the same scheme, host and port.
void checkRedirects (const juce::String& text)
{
    static const juce::String address ("https://chords.example:8443/api/telemetry?x=1");
    const auto lines = juce::StringArray::fromLines (text);

    auto locations = lines;
    if (const auto location = vexlo::http::detail::headerValue (lines, "Location"))
        locations.add (*location);

    for (const auto& location : locations)
    {
        const auto target = vexlo::http::redirectTarget (address, location);
        if (target.isEmpty())
            continue;

        for (auto p = target.getCharPointer(); !p.isEmpty();)
        {
            const auto c = p.getAndAdvance();
            require (c > 0x20 && c < 0x7f);
        }
        require (target.indexOfChar (':') > 0);

        // Read here without the origin parser: "https://chords.example:8443" in any letter case (the
        // port's digits may have leading zeros, as many as written), then the path, the query, the
        // fragment or nothing.
        if (vexlo::http::sameOrigin (address, target))
        {
            const auto lower = target.toLowerCase();
            require (lower.startsWith ("https://chords.example:"));
            const auto rest = lower.fromFirstOccurrenceOf ("https://chords.example:", false, false);
            const auto digits = rest.initialSectionContainingOnly ("0123456789");
            require (digits.trimCharactersAtStart ("0") == "8443");
            const auto after = rest.substring (digits.length());
            require (after.isEmpty() || after[0] == '/' || after[0] == '?' || after[0] == '#');
        }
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
    checkRedirects (text);
    return 0;
}
