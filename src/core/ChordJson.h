#pragma once

#include <JuceHeader.h>

#include "core/ChordBankResponse.h"
#include "core/ChordModel.h"

#include <array>
#include <utility>
#include <vector>

// The JSON forms of the chord model and of a history entry, each written by one function for every
// output: a tree of juce::vars (VarWriter: the model's toJson, the service's requests) or data.json's
// text written straight to a stream (vexlo::stateText::JsonTextWriter), whose bytes the merge of
// data.json hashes to tell entries apart. Only core includes it.
//
// An output has beginObject, endObject, beginArray, endArray, key (name) and element () (each
// returning the output, whose value follows), value (int, bool, double or text) and mark (bool),
// the value of a chord's "favorited" (the one value in which two copies of one entry may differ).
//
// Threads: functions of their arguments only; any thread but the audio thread (they allocate).
namespace vexlo::jsonKeys
{
// The key names of these forms, and of the history entry of data.json.
inline const juce::Identifier name ("name"), notes ("notes"), favorited ("favorited"), transpose ("transpose"),
    sessionId ("sessionId"), chords ("chords"), triggerMap ("triggerMap"), packId ("packId"), artist ("artist"),
    artistUrl ("artist_url"), chordBanks ("chord_banks"), statusCode ("statusCode"), credits ("credits"),
    rawResponse ("rawResponse");
} // namespace vexlo::jsonKeys

namespace vexlo::chordJson
{
// A trigger map's keys as text, made once.
inline const std::array<juce::String, ChordBank::numKeys>& triggerKeyNames()
{
    static const auto names = []
    {
        std::array<juce::String, ChordBank::numKeys> made;
        for (int key = 0; key < ChordBank::numKeys; ++key)
            made[(size_t) key] = juce::String (key);
        return made;
    }();
    return names;
}

// The request form (name, notes) or the storage form (name, notes, favorited, transpose 0).
template <typename Json>
void writeChord (Json& json, const Chord& chord, bool requestOnly)
{
    json.beginObject();
    json.key (jsonKeys::name).value (chord.name);
    json.key (jsonKeys::notes).beginArray();

    for (size_t i = 0; i < (size_t) juce::jmin<juce::uint64> (chord.numNotes, Chord::maxNotes); ++i)
        json.element().value ((int) chord.notes[i]);

    json.endArray();

    if (!requestOnly)
    {
        json.key (jsonKeys::favorited).mark (chord.favorited);
        json.key (jsonKeys::transpose).value (0); // a transposition is never saved
    }

    json.endObject();
}

template <typename Json>
void writeChords (Json& json, const std::vector<Chord>& chords)
{
    json.key (jsonKeys::chords).beginArray();

    for (const auto& chord : chords)
        writeChord (json.element(), chord, false);

    json.endArray();
}

template <typename Json>
void writeBank (Json& json, const ChordBank& bank)
{
    const auto& keyNames = triggerKeyNames();

    json.beginObject();
    json.key (jsonKeys::name).value (bank.name);
    json.key (jsonKeys::sessionId).value (bank.sessionId);
    writeChords (json, bank.chords);
    json.key (jsonKeys::triggerMap).beginObject();

    for (int key = 0; key < ChordBank::numKeys; ++key)
        if (bank.triggerMap[(size_t) key] >= 0)
            json.key (keyNames[(size_t) key]).value (bank.triggerMap[(size_t) key]);

    json.endObject();
    json.endObject();
}

// A missing bank is written as an empty one (a history entry always holds a bank).
template <typename Json>
void writeBankOrEmpty (Json& json, const ChordBank* bank)
{
    if (bank != nullptr)
        writeBank (json, *bank);
    else
        writeBank (json, ChordBank());
}

template <typename Json>
void writePackBank (Json& json, const ChordPackBank& bank)
{
    json.beginObject();
    json.key (jsonKeys::name).value (bank.name);
    writeChords (json, bank.chords);
    json.endObject();
}

template <typename Json>
void writePack (Json& json, const ChordPack& pack)
{
    json.beginObject();
    json.key (jsonKeys::packId).value (pack.packId);
    json.key (jsonKeys::name).value (pack.name);
    json.key (jsonKeys::artist).value (pack.artist);
    json.key (jsonKeys::artistUrl).value (pack.artistUrl);
    json.key (jsonKeys::chordBanks).beginArray();

    for (const auto& bank : pack.chordBanks)
        writePackBank (json.element(), bank);

    json.endArray();
    json.endObject();
}

// An entry of data.json's history; the record's error text is not stored.
template <typename Json>
void writeHistoryEntry (Json& json, const ChordBankResponse& record)
{
    json.beginObject();
    json.key (jsonKeys::statusCode).value (record.statusCode);
    json.key (jsonKeys::credits).value (record.credits);
    json.key (jsonKeys::rawResponse).value (record.rawResponse);
    writeBankOrEmpty (json.key (jsonKeys::chords), record.chords.get());
    json.endObject();
}

// Builds a tree of juce::vars, the objects' properties in the order they were written.
class VarWriter final
{
public:
    // The tree, once its outermost object or array has ended.
    juce::var result;

    void beginObject() { open.push_back ({ juce::var (new juce::DynamicObject()), takeKey() }); }
    void beginArray() { open.push_back ({ juce::var (juce::Array<juce::var>()), takeKey() }); }
    void endObject() { close(); }
    void endArray() { close(); }

    VarWriter& key (const juce::Identifier& name)
    {
        pendingKey = name;
        return *this;
    }

    VarWriter& key (const juce::String& name) { return key (juce::Identifier (name)); }

    VarWriter& element() { return *this; }

    void value (int number) { place (number, takeKey()); }
    void value (bool flag) { place (flag, takeKey()); }
    void value (double number) { place (number, takeKey()); }
    void value (const juce::String& text) { place (text, takeKey()); }
    void mark (bool flag) { value (flag); }

private:
    struct Open
    {
        juce::var container;
        juce::Identifier key; // its name in the object around it
    };

    juce::Identifier takeKey() { return std::exchange (pendingKey, {}); }

    void close()
    {
        auto done = std::move (open.back());
        open.pop_back();
        place (std::move (done.container), done.key);
    }

    void place (juce::var item, const juce::Identifier& name)
    {
        if (open.empty())
            result = std::move (item);
        else if (auto* array = open.back().container.getArray())
            array->add (std::move (item));
        else
            open.back().container.getDynamicObject()->setProperty (name, std::move (item));
    }

    std::vector<Open> open;
    juce::Identifier pendingKey;
};

template <typename Write>
juce::var asVar (Write&& write)
{
    VarWriter json;
    write (json);
    return std::move (json.result);
}
} // namespace vexlo::chordJson
