/*
 * Converts chords, chord banks and chord packs between parsed JSON values and these structs. Each
 * fromJson reads fields through property, which gives an empty var for a non-object or a missing
 * key, so malformed input yields default fields rather than failing. Serialisation goes through
 * chordJson writers wrapped by asVar. ChordBank also keeps a 128-entry triggerMap from MIDI key to
 * chord index; fromJson and addChord write only -1 or valid indexes, and chordIndexForKey checks
 * again on read.
 */
#include "core/ChordModel.h"

#include "core/ChordJson.h"
#include "core/JsonValues.h"

namespace vexlo
{
namespace
{
const juce::var& property (const juce::var& object, const juce::Identifier& key)
{
    if (auto* dynamic = object.getDynamicObject())
        return dynamic->getProperty (key);
    // A static empty var, so the returned reference stays valid after the call returns.
    static const juce::var none;
    return none;
}

juce::String stringOf (const juce::var& object, const juce::Identifier& key)
{
    return varToText (property (object, key));
}

std::vector<Chord> chordsOf (const juce::var& object)
{
    std::vector<Chord> chords;
    forEachElement (property (object, jsonKeys::chords),
                    [&] (const juce::var& element) { chords.push_back (Chord::fromJson (element)); });
    return chords;
}
} // namespace

Chord Chord::fromJson (const juce::var& json)
{
    Chord chord;
    if (!json.isObject())
        return chord;

    chord.name = stringOf (json, jsonKeys::name);

    if (auto* notes = property (json, jsonKeys::notes).getArray())
    {
        // Caps the copy at maxNotes: a 12-element array fills 10 notes and sets numNotes to 10.
        const auto count = juce::jmin (notes->size(), maxNotes);
        for (int i = 0; i < count; ++i)
            chord.notes[(size_t) i] = lowByteSigned (varToInt64 (notes->getReference (i)));
        chord.numNotes = (juce::uint64) count;
    }

    chord.favorited = varToBool (property (json, jsonKeys::favorited));
    chord.transpose = lowByteSigned (varToInt64 (property (json, jsonKeys::transpose)));
    return chord;
}

juce::var Chord::toJson (bool requestOnly) const
{
    return chordJson::asVar ([&] (auto& json) { chordJson::writeChord (json, *this, requestOnly); });
}

// The array has no initialiser, so -1 is what marks every key free.
ChordBank::ChordBank() { triggerMap.fill (-1); }

std::shared_ptr<ChordBank> ChordBank::fromJson (const juce::var& json)
{
    auto bank = std::make_shared<ChordBank>();
    if (!json.isObject())
        return bank;

    bank->name = stringOf (json, jsonKeys::name);
    bank->sessionId = stringOf (json, jsonKeys::sessionId);
    // Chords are read before the trigger map because each map index is checked against
    // chords.size().
    bank->chords = chordsOf (json);

    if (auto* map = property (json, jsonKeys::triggerMap).getDynamicObject())
    {
        for (const auto& entry : map->getProperties())
        {
            const auto index = varToInt64 (entry.value);
            // The key comes from the property name, since JSON object keys are strings.
            const auto key = leadingInt (entry.name.toString());

            // Entries that would break the invariant (a key outside the map, an index past the
            // chords) are ignored rather than trusted.
            if (index < 0 || index >= (juce::int64) bank->chords.size() || key < 0 || key >= numKeys)
                continue;

            bank->triggerMap[(size_t) key] = (int) index;
        }
    }
    return bank;
}

juce::var ChordBank::toJson() const
{
    return chordJson::asVar ([this] (auto& json) { chordJson::writeBank (json, *this); });
}

void ChordBank::addChord (const Chord& chord, int key)
{
    const auto index = (int) chords.size();
    chords.push_back (chord);

    // Key 0 never takes a chord here, although chordIndexForKey accepts it.
    if (key <= 0 || key >= numKeys)
        return;

    auto& entry = triggerMap[(size_t) key];
    // The last key has nothing above it to shift into, so it is simply overwritten.
    if (entry < 0 || key == numKeys - 1)
    {
        entry = index;
        return;
    }

    // Push the entries from the key upward by one; the one on the last key falls off the map.
    for (int k = numKeys - 1; k > key; --k)
        triggerMap[(size_t) k] = triggerMap[(size_t) (k - 1)];
    // For example, with key 60 occupied, keys 61 to 127 take the old entries of 60 to 126, the old
    // 127 entry is dropped, and key 60 gets the new index.
    entry = index;
}

int ChordBank::chordIndexForKey (int key) const noexcept
{
    if (key < 0 || key >= numKeys)
        return -1;
    const auto index = triggerMap[(size_t) key];
    // Chords is a public vector that can shrink after the map was built, so a stale entry reads as
    // no chord.
    return index >= 0 && (size_t) index < chords.size() ? index : -1;
}

ChordPackBank ChordPackBank::fromJson (const juce::var& json)
{
    ChordPackBank bank;
    if (!json.isObject())
        return bank;

    bank.name = stringOf (json, jsonKeys::name);
    bank.chords = chordsOf (json);
    return bank;
}

juce::var ChordPackBank::toJson() const
{
    return chordJson::asVar ([this] (auto& json) { chordJson::writePackBank (json, *this); });
}

ChordPack ChordPack::fromJson (const juce::var& json)
{
    ChordPack pack;
    if (!json.isObject())
        return pack;

    pack.packId = stringOf (json, jsonKeys::packId);
    pack.name = stringOf (json, jsonKeys::name);
    pack.artist = stringOf (json, jsonKeys::artist);
    pack.artistUrl = stringOf (json, jsonKeys::artistUrl);
    forEachElement (property (json, jsonKeys::chordBanks),
                    [&] (const juce::var& element) { pack.chordBanks.push_back (ChordPackBank::fromJson (element)); });
    return pack;
}

juce::var ChordPack::toJson() const
{
    return chordJson::asVar ([this] (auto& json) { chordJson::writePack (json, *this); });
}
} // namespace vexlo
