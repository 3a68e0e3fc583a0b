/*
 * Checks the chord data model against JSON: how a Chord, a ChordBank and a ChordPack are read from
 * parsed JSON, how each is written back, and how ChordBank keeps its trigger map consistent when
 * chords are added or read. The trigger map holds one entry per key, either -1 for no chord or an
 * index into the bank's chords. The table tests feed malformed and out-of-range input and state
 * exactly what each field ends up as. The helpers read triggerMap directly, so a test sees the map
 * itself and not what chordIndexForKey reports.
 */
#include "core/ChordModel.h"
#include "support/TestChords.h"

#include <gtest/gtest.h>

using vexlo::Chord;
using vexlo::ChordBank;
using vexlo::ChordPack;

using vexlo::test::makeChord;
using vexlo::test::notesOf;

namespace
{
// Reads UTF-8 JSON text into a var. JUCE gives a void var for text it cannot read, and the
// fromJson readers are handed that as it is.
juce::var parse (const char* text) { return juce::JSON::parse (juce::String::fromUTF8 (text)); }

// Passing true to JSON::toString gives the one-line form, with ", " and ": " separators, in which
// every byte-for-byte expectation below is written.
juce::String compact (const juce::var& v) { return juce::JSON::toString (v, true); }

// Keeps only keys whose entry is not negative, so a test compares the mapped part as key to chord
// index pairs and ignores the -1 entries.
std::map<int, int> mappedKeys (const ChordBank& bank)
{
    std::map<int, int> keys;
    for (int k = 0; k < ChordBank::numKeys; ++k)
        if (bank.triggerMap[(size_t) k] >= 0)
            keys[k] = bank.triggerMap[(size_t) k];
    return keys;
}

// Every entry must be -1 or a valid index into chords. Any other value, such as an index left over
// after chords shrank, fails here.
void expectInvariant (const ChordBank& bank)
{
    for (auto entry : bank.triggerMap)
        EXPECT_TRUE (entry == -1 || (entry >= 0 && (size_t) entry < bank.chords.size())) << entry;
}
} // namespace

TEST (ChordModel, ChordReadsNameNotesAndDefaults)
{
    const auto chord = Chord::fromJson (parse (R"({"name":"Cmaj7","notes":[60,64,67,71]})"));
    EXPECT_EQ (chord.name, "Cmaj7");
    EXPECT_EQ (notesOf (chord), (std::vector<int> { 60, 64, 67, 71 }));
    EXPECT_EQ (chord.numNotes, 4u);
    // A field missing from the JSON reads as 0 for transpose and as not favourite. transpose is
    // atomic, hence load().
    EXPECT_EQ (chord.transpose.load(), 0);
    EXPECT_FALSE (chord.favorited);
}

TEST (ChordModel, ChordReadingToleratesOddInput)
{
    struct Case
    {
        const char* json;
        std::vector<int> notes;
        int transpose;
    };
    // Each row gives the input, the notes expected and the transpose expected. Notes keep their
    // low 8 bits as a signed value, so 300 gives 44 and -129 gives 127. Transpose follows the same
    // rule, so 258 gives 2. Only the first ten notes are kept.
    const Case cases[] = {
        { R"([1,2,3])", {}, 0 },                                                               // not an object
        { R"({"name":"x"})", {}, 0 },                                                          // no notes
        { R"({"notes":"60 64"})", {}, 0 },                                                     // notes not an array
        { R"({"notes":[300,-1,128,-129]})", { 44, -1, -128, 127 }, 0 },                        // low 8 bits, signed
        { R"({"notes":[1,2,3,4,5,6,7,8,9,10,11,12]})", { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 }, 0 }, // first ten
        { R"({"notes":[1e300,-1e300,"62",null,true]})", { -1, 0, 62, 0, 1 }, 0 },              // no undefined casts
        { R"({"notes":[60],"transpose":258})", { 60 }, 2 },
        { R"({"notes":[60],"transpose":-3})", { 60 }, -3 },
    };

    // Wrong-typed texts read as empty, never as JUCE's "Object 0x..." with a memory address.
    EXPECT_EQ (Chord::fromJson (parse (R"({"name":{"a":1},"favorited":"99999999999999999999"})")).name, "");
    // The text "true" in favorited reads as true.
    EXPECT_TRUE (Chord::fromJson (parse (R"({"favorited":"true"})")).favorited);

    for (const auto& c : cases)
    {
        const auto chord = Chord::fromJson (parse (c.json));
        EXPECT_LE (chord.numNotes, 10u) << c.json;
        EXPECT_EQ (notesOf (chord), c.notes) << c.json;
        EXPECT_EQ (chord.transpose.load(), c.transpose) << c.json;
        // Slots past numNotes must stay 0 whatever the input held, so no stale note can be read
        // from the fixed array.
        for (auto i = chord.numNotes; i < 10; ++i)
            EXPECT_EQ (chord.notes[(size_t) i], 0) << c.json;
    }
}

TEST (ChordModel, ChordFormsByteForByte)
{
    auto chord = makeChord ("Dm7", { 62, 65, 69, 72 });
    chord.favorited = true;
    chord.transpose = 2;

    // With false, favorited is written, and transpose is written as 0 even though it is 2 in
    // memory. With true, only name and notes are written.
    EXPECT_EQ (compact (chord.toJson (false)),
               R"({"name": "Dm7", "notes": [62, 65, 69, 72], "favorited": true, "transpose": 0})");
    EXPECT_EQ (compact (chord.toJson (true)), R"({"name": "Dm7", "notes": [62, 65, 69, 72]})");

    const auto back = Chord::fromJson (chord.toJson (false));
    EXPECT_TRUE (back.favorited);
    EXPECT_EQ (back.transpose.load(), 0);
    EXPECT_EQ (notesOf (back), notesOf (chord));

    // A negative note is written as it is, with no clamping on output.
    EXPECT_EQ (compact (makeChord ("low", { -5 }).toJson (true)), R"({"name": "low", "notes": [-5]})");
}

TEST (ChordModel, BankFormWritesTriggerMapInKeyOrder)
{
    ChordBank bank;
    bank.name = "neo-soul";
    bank.sessionId = "s-1";
    // Chords are added out of key order: A on 62, B on 60, C on 61. The written map is ordered by
    // key, so it reads 60 to 1, 61 to 2 and 62 to 0.
    bank.addChord (makeChord ("A", { 60 }), 62);
    bank.addChord (makeChord ("B", { 61 }), 60);
    bank.addChord (makeChord ("C", { 62 }), 61);

    const auto expected = juce::String (R"({"name": "neo-soul", "sessionId": "s-1", "chords": [)") +
                          R"({"name": "A", "notes": [60], "favorited": false, "transpose": 0}, )" +
                          R"({"name": "B", "notes": [61], "favorited": false, "transpose": 0}, )" +
                          R"({"name": "C", "notes": [62], "favorited": false, "transpose": 0}], )" +
                          R"("triggerMap": {"60": 1, "61": 2, "62": 0}})";
    EXPECT_EQ (compact (bank.toJson()), expected);

    ChordBank empty;
    // An empty bank still writes all four keys, with an empty array and an empty object.
    EXPECT_EQ (compact (empty.toJson()), R"({"name": "", "sessionId": "", "chords": [], "triggerMap": {}})");
}

TEST (ChordModel, BankRoundTripIsStableAndDropsTranspose)
{
    const auto source = parse (R"({"name":"b","sessionId":"id","chords":[
        {"name":"x","notes":[60,64],"favorited":true,"transpose":5},
        {"name":"y","notes":[62],"favorited":false,"transpose":0}],
        "triggerMap":{"60":0,"61":1}})");

    const auto bank = ChordBank::fromJson (source);
    // A transpose read from JSON is kept in memory, but toJson writes it as 0. That is why a
    // second write-read-write cycle gives the same text as the first.
    EXPECT_EQ (bank->chords[0].transpose.load(), 5); // kept in memory
    EXPECT_FALSE (bank->fromPack);

    const auto first = juce::JSON::toString (bank->toJson());
    const auto second = juce::JSON::toString (ChordBank::fromJson (juce::JSON::parse (first))->toJson());
    EXPECT_EQ (first, second);
    EXPECT_TRUE (first.contains ("\"transpose\": 0"));
    EXPECT_FALSE (first.contains ("\"transpose\": 5"));
}

TEST (ChordModel, BankReadingKeepsTheTriggerMapInvariant)
{
    struct Case
    {
        const char* json;
        std::map<int, int> keys;
    };
    // Each case gives the JSON and the keys that survive. A mapping is dropped if its index is
    // negative or past the chord count, if its key is outside 0 to 127, or if its value is not a
    // usable number such as 1e99. Text values are read as numbers, so "1" maps to chord 1. Keys
    // read as numbers too: "abc" and "-0" give key 0, and " 7" gives 7.
    const Case cases[] = {
        { R"("not an object")", {} },
        { R"({"chords":[{"notes":[60]}]})", {} },                                          // no map
        { R"({"chords":[{"notes":[60]}],"triggerMap":[0,0]})", {} },                       // map not an object
        { R"({"chords":[{"notes":[60]}],"triggerMap":{"60":-1,"61":0}})", { { 61, 0 } } }, // negative skipped
        { R"({"chords":[{"notes":[60]}],"triggerMap":{"60":1,"61":0}})", { { 61, 0 } } },  // index past chords
        { R"({"chords":[{"notes":[60]}],"triggerMap":{"128":0,"-1":0,"300":0,"5":0}})", { { 5, 0 } } },
        { R"({"chords":[{"notes":[60]}],"triggerMap":{"abc":0}})", { { 0, 0 } } }, // atoi of "abc" is key 0
        { R"({"chords":"x","triggerMap":{"60":0}})", {} },                         // no chords: nothing mapped
        { R"({"chords":[{},{}],"triggerMap":{"60":"1","61":1e99}})", { { 60, 1 } } },
        { R"({"chords":[{}],"triggerMap":{"99999999999999999999":0," 7":0,"-0":0}})", { { 7, 0 }, { 0, 0 } } },
    };

    for (const auto& c : cases)
    {
        const auto bank = ChordBank::fromJson (parse (c.json));
        ASSERT_NE (bank, nullptr);
        EXPECT_EQ (mappedKeys (*bank), c.keys) << c.json;
        expectInvariant (*bank);
    }
}

TEST (ChordModel, InsertRule)
{
    struct Case
    {
        const char* what;
        std::map<int, int> before; // key -> chord index, chords 0..n-1 already in the bank
        int key;
        std::map<int, int> after;
    };
    // Inserting on an occupied key moves that entry and every entry above it, free ones included,
    // up one key. For example, 60 to 0 and 62 to 1 with an insert on 60 give 60 to 2, 61 to 0, 62
    // free and 63 to 1. Whatever is pushed past 127 loses its key but keeps its place in chords. A
    // key outside 1 to 127 maps nothing, yet the chord is still added.
    const Case cases[] = {
        { "free key", {}, 60, { { 60, 0 } } },
        { "occupied key pushes the rest up",
          { { 60, 0 }, { 61, 1 }, { 62, 2 } },
          61,
          { { 60, 0 }, { 61, 3 }, { 62, 1 }, { 63, 2 } } },
        { "push over a gap moves free entries too", { { 60, 0 }, { 62, 1 } }, 60, { { 60, 2 }, { 61, 0 }, { 63, 1 } } },
        { "126 occupied with 127 occupied: the chord on 127 loses its key",
          { { 126, 0 }, { 127, 1 } },
          126,
          { { 126, 2 }, { 127, 0 } } },
        { "127 occupied is replaced", { { 127, 0 } }, 127, { { 127, 1 } } },
        { "key 0 maps nothing", { { 60, 0 } }, 0, { { 60, 0 } } },
        { "negative key maps nothing", {}, -4, {} },
        { "key above 127 maps nothing", {}, 128, {} },
        { "key 1 is a normal key", {}, 1, { { 1, 0 } } },
    };

    for (const auto& c : cases)
    {
        ChordBank bank;
        // The chords are default ones, just enough for the indexes in before to be valid. The map
        // entries are then set by hand, bypassing addChord.
        bank.chords.resize (c.before.size());
        for (auto [key, index] : c.before)
            bank.triggerMap[(size_t) key] = index;

        bank.addChord (makeChord ("new", { 1 }), c.key);

        EXPECT_EQ (bank.chords.size(), c.before.size() + 1) << c.what;
        EXPECT_EQ (bank.chords.back().name, "new") << c.what;
        EXPECT_EQ (mappedKeys (bank), c.after) << c.what;
        expectInvariant (bank);
    }
}

TEST (ChordModel, FillingFromKey60WithSeventyChords)
{
    ChordBank bank;
    // Chord i is added on key 60 + i, so chords 0 to 67 land on keys 60 to 127. Chords 68 and 69
    // ask for keys 128 and 129, map nothing, and are still stored.
    for (int i = 0; i < 70; ++i)
        bank.addChord (makeChord ("c" + juce::String (i), { i }), 60 + i);

    ASSERT_EQ (bank.chords.size(), 70u);
    for (int i = 0; i < 68; ++i)
        EXPECT_EQ (bank.triggerMap[(size_t) (60 + i)], i);
    EXPECT_EQ (bank.chordIndexForKey (127), 67);
    EXPECT_EQ (bank.chordIndexForKey (59), -1);
    EXPECT_EQ (bank.chordIndexForKey (-1), -1);
    EXPECT_EQ (bank.chordIndexForKey (128), -1);
    expectInvariant (bank);
}

TEST (ChordModel, PackForms)
{
    // A pack holding only an id leaves every text empty and has no banks.
    const auto idOnly = ChordPack::fromJson (parse (R"({"packId":"p-7"})"));
    EXPECT_EQ (idOnly.packId, "p-7");
    EXPECT_TRUE (idOnly.name.isEmpty() && idOnly.artist.isEmpty() && idOnly.artistUrl.isEmpty());
    EXPECT_TRUE (idOnly.chordBanks.empty());

    // Pack keys use underscores (artist_url, chord_banks). A bank entry that is not an object,
    // here 7, becomes an empty bank with no name, and a "chords" value that is not an array gives
    // no chords. Every entry still takes its place in chordBanks.
    const auto full = ChordPack::fromJson (parse (R"({"packId":"p1","name":"Night","artist":"Ana",
        "artist_url":"https://a.example","chord_banks":[{"name":"Verse","chords":[{"name":"Am","notes":[57,60,64]}]},
        7, {"name":"Empty","chords":{}}]})"));
    ASSERT_EQ (full.chordBanks.size(), 3u);
    EXPECT_EQ (full.chordBanks[0].name, "Verse");
    EXPECT_EQ (notesOf (full.chordBanks[0].chords.at (0)), (std::vector<int> { 57, 60, 64 }));
    EXPECT_TRUE (full.chordBanks[1].chords.empty() && full.chordBanks[1].name.isEmpty());
    EXPECT_TRUE (full.chordBanks[2].chords.empty());

    // Writing, reading and writing again must give the same text.
    EXPECT_EQ (compact (ChordPack::fromJson (full.toJson()).toJson()), compact (full.toJson()));
    EXPECT_TRUE (compact (full.toJson())
                     .startsWith (R"({"packId": "p1", "name": "Night", "artist": "Ana", "artist_url": )"
                                  R"("https://a.example", "chord_banks": [{"name": "Verse", "chords": [)"));

    // A root that is not an object gives a pack with an empty id and no error.
    EXPECT_TRUE (ChordPack::fromJson (parse ("[]")).packId.isEmpty());
}
