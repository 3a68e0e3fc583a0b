#include "core/ChordModel.h"

#include "core/JsonValues.h"

namespace vexlo
{
namespace
{
const juce::Identifier nameId ("name"), notesId ("notes"), favoritedId ("favorited"), transposeId ("transpose"),
    sessionIdId ("sessionId"), chordsId ("chords"), triggerMapId ("triggerMap"), packIdId ("packId"),
    artistId ("artist"), artistUrlId ("artist_url"), chordBanksId ("chord_banks");

const juce::var& property (const juce::var& object, const juce::Identifier& key)
{
    if (auto* dynamic = object.getDynamicObject())
        return dynamic->getProperty (key);
    static const juce::var none;
    return none;
}

juce::String stringOf (const juce::var& object, const juce::Identifier& key)
{
    return varToText (property (object, key));
}

juce::var chordList (const std::vector<Chord>& chords)
{
    juce::Array<juce::var> list;
    for (const auto& chord : chords)
        list.add (chord.toJson (false));
    return list;
}

std::vector<Chord> chordsOf (const juce::var& object)
{
    std::vector<Chord> chords;
    forEachElement (property (object, chordsId),
                    [&] (const juce::var& element) { chords.push_back (Chord::fromJson (element)); });
    return chords;
}
} // namespace

Chord Chord::fromJson (const juce::var& json)
{
    Chord chord;
    if (!json.isObject())
        return chord;

    chord.name = stringOf (json, nameId);

    if (auto* notes = property (json, notesId).getArray())
    {
        const auto count = juce::jmin (notes->size(), maxNotes);
        for (int i = 0; i < count; ++i)
            chord.notes[(size_t) i] = lowByteSigned (varToInt64 (notes->getReference (i)));
        chord.numNotes = (juce::uint64) count;
    }

    chord.favorited = varToBool (property (json, favoritedId));
    chord.transpose = lowByteSigned (varToInt64 (property (json, transposeId)));
    return chord;
}

juce::var Chord::toJson (bool requestOnly) const
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);

    juce::Array<juce::var> noteList;
    for (size_t i = 0; i < (size_t) juce::jmin<juce::uint64> (numNotes, maxNotes); ++i)
        noteList.add ((int) notes[i]);

    object->setProperty (nameId, name);
    object->setProperty (notesId, noteList);

    if (!requestOnly)
    {
        object->setProperty (favoritedId, favorited);
        object->setProperty (transposeId, 0); // a transposition is never saved
    }
    return json;
}

ChordBank::ChordBank() { triggerMap.fill (-1); }

std::shared_ptr<ChordBank> ChordBank::fromJson (const juce::var& json)
{
    auto bank = std::make_shared<ChordBank>();
    if (!json.isObject())
        return bank;

    bank->name = stringOf (json, nameId);
    bank->sessionId = stringOf (json, sessionIdId);
    bank->chords = chordsOf (json);

    if (auto* map = property (json, triggerMapId).getDynamicObject())
    {
        for (const auto& entry : map->getProperties())
        {
            const auto index = varToInt64 (entry.value);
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
    auto* object = new juce::DynamicObject();
    juce::var json (object);

    auto* map = new juce::DynamicObject();
    for (int key = 0; key < numKeys; ++key)
        if (triggerMap[(size_t) key] >= 0)
            map->setProperty (juce::String (key), triggerMap[(size_t) key]);

    object->setProperty (nameId, name);
    object->setProperty (sessionIdId, sessionId);
    object->setProperty (chordsId, chordList (chords));
    object->setProperty (triggerMapId, juce::var (map));
    return json;
}

void ChordBank::addChord (const Chord& chord, int key)
{
    const auto index = (int) chords.size();
    chords.push_back (chord);

    if (key <= 0 || key >= numKeys)
        return;

    auto& entry = triggerMap[(size_t) key];
    if (entry < 0 || key == numKeys - 1)
    {
        entry = index;
        return;
    }

    // Push the entries from the key upward by one; the one on the last key falls off the map.
    for (int k = numKeys - 1; k > key; --k)
        triggerMap[(size_t) k] = triggerMap[(size_t) (k - 1)];
    entry = index;
}

int ChordBank::chordIndexForKey (int key) const noexcept
{
    if (key < 0 || key >= numKeys)
        return -1;
    const auto index = triggerMap[(size_t) key];
    return index >= 0 && (size_t) index < chords.size() ? index : -1;
}

ChordPackBank ChordPackBank::fromJson (const juce::var& json)
{
    ChordPackBank bank;
    if (!json.isObject())
        return bank;

    bank.name = stringOf (json, nameId);
    bank.chords = chordsOf (json);
    return bank;
}

juce::var ChordPackBank::toJson() const
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);
    object->setProperty (nameId, name);
    object->setProperty (chordsId, chordList (chords));
    return json;
}

ChordPack ChordPack::fromJson (const juce::var& json)
{
    ChordPack pack;
    if (!json.isObject())
        return pack;

    pack.packId = stringOf (json, packIdId);
    pack.name = stringOf (json, nameId);
    pack.artist = stringOf (json, artistId);
    pack.artistUrl = stringOf (json, artistUrlId);
    forEachElement (property (json, chordBanksId),
                    [&] (const juce::var& element) { pack.chordBanks.push_back (ChordPackBank::fromJson (element)); });
    return pack;
}

juce::var ChordPack::toJson() const
{
    auto* object = new juce::DynamicObject();
    juce::var json (object);

    juce::Array<juce::var> banks;
    for (const auto& bank : chordBanks)
        banks.add (bank.toJson());

    object->setProperty (packIdId, packId);
    object->setProperty (nameId, name);
    object->setProperty (artistId, artist);
    object->setProperty (artistUrlId, artistUrl);
    object->setProperty (chordBanksId, banks);
    return json;
}
} // namespace vexlo
