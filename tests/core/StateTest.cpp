/*
 * Tests the State settings store: the defaults on a first start, the exact bytes it saves to
 * data.json, how it reads each key and converts or drops odd values, and how it keeps an
 * unreadable data.json aside instead of losing it. Other tests cover writes that survive being
 * killed midway, background writes that keep their order, and the API token moving between the
 * file and the credential store. Tests act through StateFixture's helpers (loadState, makeState,
 * writeDataFile, dataFileBytes, filesContaining, store). Some run a child process with a chosen
 * environment, so that no credential store can answer or so that it can be killed during a save.
 * Keyring tests skip or return early unless the Secret Service is reachable.
 */
#include "core/State.h"
#include "support/StateFixtures.h"
#include "support/TestChords.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

using vexlo::testing::installIdForm;
using vexlo::testing::runStateChild;
using vexlo::testing::secretServiceAvailable;
using vexlo::testing::StateFixture;

using vexlo::test::makeChord;
using vexlo::test::notesOf;

namespace
{
// Builds a shared bank holding one chord, added under trigger key `key`; in everyFieldFile the key
// 60 maps to chord index 0 ("triggerMap": {"60": 0}).
std::shared_ptr<vexlo::ChordBank> makeBank (const juce::String& name, const juce::String& sessionId,
                                            const vexlo::Chord& chord, int key)
{
    auto bank = std::make_shared<vexlo::ChordBank>();
    bank->name = name;
    bank->sessionId = sessionId;
    bank->addChord (chord, key);
    return bank;
}

// Every field away from its default, with one saved bank, one history record and one pack.
void fillEveryField (State& state)
{
    // Each value differs from the defaults that FirstStartHasDefaultsAndWritesNothing checks, so a
    // field that is not written or not read back shows up as a mismatch.
    state.username = "ann";
    state.credits = 12;
    state.updateHasNagged = true;
    state.lang = "de";
    state.velocityLevel = 100;
    state.strumDelayMs = 7;
    state.velocityHumanize = 3;
    state.strumDirection = 2;
    state.strumHumanize = 0.25;
    state.chordTriggerCount = 9;
    state.chordTriggerDeltaCount = 4;
    // A fixed id keeps the saved bytes equal to everyFieldFile; without it, loading or saving
    // would use a freshly generated id that differs on every run.
    state.installId = "0a1b-2c-43d-a4e-5f60718293a4";

    auto favourite = makeChord ("C", { 60, 64, 67 });
    favourite.favorited = true;
    favourite.transpose = 2;
    state.savedChordBanks.push_back (makeBank ("Fav", "s1", favourite, 60));

    ChordBankResponse record;
    record.statusCode = ChordBankStatus::success;
    record.credits = 11;
    record.rawResponse = "{\"ok\":true}";
    // everyFieldFile has no "error" key, and the round trip expects the error to be empty after
    // loading, so this text shows that the field is left out of the file.
    record.error = "not stored";
    record.chords = makeBank ("Night", "s2", makeChord ("Am", { 57, 60, 64 }), 61);
    state.chordBankHistory.push_back (record);

    vexlo::ChordPack pack;
    pack.packId = "p1";
    pack.name = "Pack";
    pack.artist = "Art";
    pack.artistUrl = "https://a.example";
    // A pack's bank is a name plus its chords; unlike a saved bank, its JSON in everyFieldFile
    // carries no triggerMap.
    pack.chordBanks.push_back ({ "B1", { makeChord ("D", { 62 }) } });
    state.chordPacks.push_back (pack);
}

// The file that fillEveryField saves, line by line (joined with CRLF below).
const char* const everyFieldFile = R"({
  "version": 1,
  "username": "ann",
  "credits": 12,
  "updateHasNagged": true,
  "lang": "de",
  "velocityLevel": 100,
  "strumDelayMs": 7,
  "velocityHumanize": 3,
  "strumDirection": 2,
  "strumHumanize": 0.25,
  "chordTriggerCount": 9,
  "chordTriggerDeltaCount": 4,
  "installId": "0a1b-2c-43d-a4e-5f60718293a4",
  "savedChordBanks": [
    {
      "name": "Fav",
      "sessionId": "s1",
      "chords": [
        {
          "name": "C",
          "notes": [
            60,
            64,
            67
          ],
          "favorited": true,
          "transpose": 0
        }
      ],
      "triggerMap": {
        "60": 0
      }
    }
  ],
  "chordBankHistory": [
    {
      "statusCode": 0,
      "credits": 11,
      "rawResponse": "{\"ok\":true}",
      "chords": {
        "name": "Night",
        "sessionId": "s2",
        "chords": [
          {
            "name": "Am",
            "notes": [
              57,
              60,
              64
            ],
            "favorited": false,
            "transpose": 0
          }
        ],
        "triggerMap": {
          "61": 0
        }
      }
    }
  ],
  "chord_packs": [
    {
      "packId": "p1",
      "name": "Pack",
      "artist": "Art",
      "artist_url": "https://a.example",
      "chord_banks": [
        {
          "name": "B1",
          "chords": [
            {
              "name": "D",
              "notes": [
                62
              ],
              "favorited": false,
              "transpose": 0
            }
          ]
        }
      ]
    }
  ]
})";

// Puts a carriage return before every line feed, so "a\nb" becomes "a\r\nb". A "\r\n" already in
// the input would become "\r\r\n", so it is only used on text with bare line feeds.
std::string withCrlf (const std::string& text)
{
    std::string out;

    for (auto c : text)
    {
        if (c == '\n')
            out += '\r';
        out += c;
    }

    return out;
}

// Compares banks by value through their one-line JSON text (the second argument asks for
// everything on one line).
std::string bankJson (const std::shared_ptr<vexlo::ChordBank>& bank)
{
    return juce::JSON::toString (bank->toJson(), true).toStdString();
}
} // namespace

using StateTest = StateFixture;

// With no data.json present, loading gives every default and a fresh install id, and it creates no
// folder on disk.
TEST_F (StateTest, FirstStartHasDefaultsAndWritesNothing)
{
    const auto state = loadState();

    EXPECT_TRUE (state->loaded);
    // The generated install id is the only change that loading makes; dirty makes the first save
    // write it so the next start finds the same id.
    EXPECT_TRUE (state->dirty) << "the new install id is to be kept from the first save on";
    EXPECT_EQ (state->velocityLevel, 80);
    EXPECT_EQ (state->strumDelayMs, 5);
    EXPECT_EQ (state->strumHumanize, 0.0);
    EXPECT_EQ (state->velocityHumanize, 0);
    EXPECT_EQ (state->strumDirection, 0);
    EXPECT_EQ (state->credits, 0);
    EXPECT_FALSE (state->updateHasNagged);
    EXPECT_TRUE (state->apiToken.isEmpty());
    EXPECT_TRUE (state->username.isEmpty());
    EXPECT_TRUE (state->lang.isEmpty());
    EXPECT_TRUE (state->savedChordBanks.empty());
    EXPECT_TRUE (state->chordBankHistory.empty());
    EXPECT_TRUE (state->chordPacks.empty());
    EXPECT_EQ (state->chordTriggerCount, 0);
    EXPECT_EQ (state->chordTriggerDeltaCount, 0);
    EXPECT_TRUE (std::regex_match (state->installId, installIdForm)) << state->installId;

    EXPECT_FALSE (dataFile().getParentDirectory().exists());
}

// The fixture's dataFile() and State's own path must agree, or every byte check below would read
// the wrong file.
TEST_F (StateTest, DataFileFollowsTheConfigurationFolder) { EXPECT_EQ (State::getDataFile(), dataFile()); }

// After the first load, the file changes to credits 4 and memory to 5. A second load() keeps 5, so
// only the first load reads the file.
TEST_F (StateTest, LoadsOncePerProcess)
{
    writeDataFile (R"({"credits": 3})");
    auto state = loadState();
    writeDataFile (R"({"credits": 4})");
    state->credits = 5;
    state->load();

    EXPECT_EQ (state->credits, 5);
}

// Two hundred ids, each 28 characters long and matching installIdForm; the set reaching 200 shows
// that none of them repeated.
TEST_F (StateTest, InstallIdsHaveTheFixedFormAndDiffer)
{
    std::set<std::string> seen;

    for (int i = 0; i < 200; ++i)
    {
        const auto id = State::generateInstallId();
        ASSERT_EQ (id.size(), 28u);
        ASSERT_TRUE (std::regex_match (id, installIdForm)) << id;
        seen.insert (id);
    }

    EXPECT_EQ (seen.size(), 200u);
}

// The token is set and dirty forced so that save really writes. The token must appear in no file,
// and only data.json may remain in the folder.
TEST_F (StateTest, SavedFileHasTheKeyOrderCrlfAndNoToken)
{
    auto state = makeState();
    fillEveryField (*state);
    state->apiToken = "tok-never-in-the-file";
    state->dirty = true;
    state->save();

    EXPECT_FALSE (state->dirty);
    // The saved text must equal everyFieldFile byte for byte, with every line ending in CRLF.
    EXPECT_EQ (dataFileBytes(), withCrlf (everyFieldFile));
    EXPECT_TRUE (filesContaining ("tok-never-in-the-file").isEmpty());
    const auto leftInFolder =
        dataFile().getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false);
    ASSERT_EQ (leftInFolder.size(), 1) << "no temporary file is left beside data.json";
    EXPECT_EQ (leftInFolder[0], dataFile());
}

// The file is written without building a tree of vars first; juce::JSON's own writer over such a
// tree is the reference, for text that needs escaping and for the empty and missing parts.
TEST_F (StateTest, AwkwardValuesAreWrittenAsJuceJsonWritesThem)
{
    // Empty text, non-ASCII UTF-8, a quote, a backslash and a slash, control characters, and the
    // DEL and 0x1f characters each run through the same checks once.
    const juce::String awkward[] = {
        "",
        juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x99\xaf \xf0\x9f\x8e\xb9"),
        "quote \" backslash \\ slash /",
        "tab\tline\nreturn\rbell\a",
        juce::String::charToString ((juce::juce_wchar) 0x7f) + juce::String::charToString ((juce::juce_wchar) 0x1f),
    };

    for (const auto& text : awkward)
    {
        SCOPED_TRACE (text.toStdString());
        auto state = makeState();
        state->username = text;
        state->lang = text;
        // Negative credits and a fraction that has no exact binary form make sure numbers are
        // written as JUCE's writer writes them.
        state->credits = -7;
        state->strumHumanize = 0.1;

        // Notes below 0 and at 127, plus trigger key 127, test the edges of the note and key
        // range.
        auto chord = makeChord (text, { -3, 0, 127 });
        chord.favorited = true;
        auto keyed = makeBank (text, text, chord, 127);
        auto empty = std::make_shared<vexlo::ChordBank>(); // no chords, an empty trigger map
        // A null bank between two real ones: the reference writes emptyBank in its place, so a
        // null entry is saved as a default bank and the array stays three long.
        state->savedChordBanks = { keyed, nullptr, empty };

        ChordBankResponse withBank;
        withBank.statusCode = ChordBankStatus::generationFailed;
        withBank.credits = -1;
        withBank.rawResponse = text;
        withBank.chords = keyed;
        ChordBankResponse withoutBank;
        // withoutBank has no chords, so its reference entry uses emptyBank; neither record's error
        // appears in the reference.
        withoutBank.rawResponse = text;
        state->chordBankHistory = { withBank, withoutBank };

        // The reference tree, key by key.
        const auto object = [] (std::initializer_list<std::pair<const char*, juce::var>> members)
        {
            auto* dynamic = new juce::DynamicObject();
            juce::var json (dynamic);
            for (const auto& [name, value] : members)
                dynamic->setProperty (name, value);
            return json;
        };
        const auto emptyBank = vexlo::ChordBank().toJson();
        const auto entry = [&] (const ChordBankResponse& record)
        {
            return object ({ { "statusCode", record.statusCode },
                             { "credits", record.credits },
                             { "rawResponse", record.rawResponse },
                             { "chords", record.chords != nullptr ? record.chords->toJson() : emptyBank } });
        };
        // The keys follow the same order as everyFieldFile; the defaults appear for every field
        // this loop leaves alone.
        const auto expected =
            object ({ { "version", 1 },
                      { "username", text },
                      { "credits", -7 },
                      { "updateHasNagged", false },
                      { "lang", text },
                      { "velocityLevel", 80 },
                      { "strumDelayMs", 5 },
                      { "velocityHumanize", 0 },
                      { "strumDirection", 0 },
                      { "strumHumanize", 0.1 },
                      { "chordTriggerCount", 0 },
                      { "chordTriggerDeltaCount", 0 },
                      { "installId", juce::String (state->installId) },
                      { "savedChordBanks", juce::Array<juce::var> { keyed->toJson(), emptyBank, empty->toJson() } },
                      { "chordBankHistory", juce::Array<juce::var> { entry (withBank), entry (withoutBank) } },
                      { "chord_packs", juce::Array<juce::var>() } });

        juce::MemoryOutputStream reference;
        // No single line and at most 15 decimal places, the same limits that
        // SmallHumanizeValuesAreWrittenWith15DecimalPlacesAndLoadBack checks.
        juce::JSON::writeToStream (reference, expected, false, 15);

        // Both the text from toText and the bytes on disk must match the reference, so the line
        // endings of the saved file match JUCE's own writer too.
        EXPECT_EQ (state->toText(), reference.toUTF8());
        state->save();
        EXPECT_EQ (dataFileBytes(), reference.toString().toStdString());
    }
}

// Saving twice without a change must give the same bytes, and so must saving again from the state
// that loaded them.
TEST_F (StateTest, EveryFieldSurvivesARoundTripAndSavingTwiceGivesTheSameFile)
{
    auto first = makeState();
    fillEveryField (*first);
    // A negative direction and 0.125, which has an exact binary form, let EXPECT_EQ compare the
    // reloaded doubles exactly.
    first->strumDirection = -3;
    first->strumHumanize = 0.125;
    first->save();
    const auto firstBytes = dataFileBytes();
    first->save();
    EXPECT_EQ (dataFileBytes(), firstBytes);

    const auto second = loadState();
    EXPECT_EQ (second->username, "ann");
    EXPECT_EQ (second->credits, 12);
    EXPECT_TRUE (second->updateHasNagged);
    EXPECT_EQ (second->lang, "de");
    EXPECT_EQ (second->velocityLevel, 100);
    EXPECT_EQ (second->strumDelayMs, 7);
    EXPECT_EQ (second->velocityHumanize, 3);
    EXPECT_EQ (second->strumDirection, -3);
    EXPECT_EQ (second->strumHumanize, 0.125);
    EXPECT_EQ (second->chordTriggerCount, 9);
    EXPECT_EQ (second->chordTriggerDeltaCount, 4);
    EXPECT_EQ (second->installId, "0a1b-2c-43d-a4e-5f60718293a4");

    ASSERT_EQ (second->savedChordBanks.size(), 1u);
    EXPECT_EQ (bankJson (second->savedChordBanks[0]), bankJson (first->savedChordBanks[0]));
    EXPECT_TRUE (second->savedChordBanks[0]->chords[0].favorited);

    ASSERT_EQ (second->chordBankHistory.size(), 1u);
    const auto& record = second->chordBankHistory[0];
    EXPECT_EQ (record.statusCode, ChordBankStatus::success);
    EXPECT_EQ (record.credits, 11);
    EXPECT_EQ (record.rawResponse, "{\"ok\":true}");
    // The error text set in fillEveryField is not saved, so it comes back empty.
    EXPECT_TRUE (record.error.isEmpty());
    ASSERT_NE (record.chords, nullptr);
    EXPECT_EQ (bankJson (record.chords), bankJson (first->chordBankHistory[0].chords));

    ASSERT_EQ (second->chordPacks.size(), 1u);
    EXPECT_EQ (juce::JSON::toString (second->chordPacks[0].toJson()),
               juce::JSON::toString (first->chordPacks[0].toJson()));

    // Loading and saving again without a change must give exactly the first bytes: the reader and
    // the writer lose nothing and add nothing between them.
    second->save();
    EXPECT_EQ (dataFileBytes(), firstBytes);
}

TEST_F (StateTest, WideValuesAreWrittenInTheirFieldWidth)
{
    auto state = makeState();
    // 0x1'0000'0002 is 4294967298; its low 32 bits are 0x00000002, so the file holds 2.
    state->strumDirection = (juce::int64) 0x1'0000'0002LL; // only the low 32 bits are written
    // The largest int32 must survive unchanged, so clamping or wrapping applies only to values
    // beyond the field's width.
    state->chordTriggerCount = std::numeric_limits<juce::int32>::max();
    state->save();

    const auto json = juce::JSON::parse (dataFile());
    EXPECT_EQ (static_cast<juce::int64> (json["strumDirection"]), 2);
    EXPECT_EQ (static_cast<juce::int64> (json["chordTriggerCount"]), std::numeric_limits<juce::int32>::max());
}

// JUCE writes up to 20 decimal places for small numbers; a run of digits that long would make the
// bounded reader refuse the whole file on the next start, history and all.
TEST_F (StateTest, SmallHumanizeValuesAreWrittenWith15DecimalPlacesAndLoadBack)
{
    auto state = makeState();
    fillEveryField (*state);
    // 1/3000 with 15 decimal places is 0.000333333333333: three zeros, then twelve threes.
    state->strumHumanize = 1.0 / 3000.0;
    state->save();

    EXPECT_NE (dataFileBytes().find ("\"strumHumanize\": 0.000333333333333,"), std::string::npos);

    const auto loaded = loadState();
    // The rounding cuts about 3.3e-16, which is within the 1e-15 tolerance.
    EXPECT_NEAR (loaded->strumHumanize, 1.0 / 3000.0, 1.0e-15);
    // The history and the username loading back show that the whole file was accepted, not only
    // the number.
    EXPECT_EQ (loaded->chordBankHistory.size(), 1u);
    EXPECT_EQ (loaded->username, "ann");
}

// Each file is loaded into a fresh state and checked field by field.
TEST_F (StateTest, KeysAreReadWithTheirConversions)
{
    // One data.json text paired with the checks to run on the state loaded from it.
    struct Case
    {
        const char* file;
        std::function<void (const State&)> check;
    };

    // Each case isolates one rule of the reader: a missing key takes its default, numbers wrap to
    // their field width or clamp, text is converted to a number, and a value of the wrong kind
    // comes back empty.
    const Case cases[] = {
        { R"({})",
          [] (const State& s)
          {
              EXPECT_EQ (s.velocityLevel, 80);
              EXPECT_EQ (s.strumDelayMs, 5);
              EXPECT_EQ (s.credits, 0);
              EXPECT_TRUE (s.lang.isEmpty());
              EXPECT_TRUE (std::regex_match (s.installId, installIdForm)) << "a missing id gets a new one";
          } },
        { R"({"velocityLevel": 300, "velocityHumanize": -1})",
          [] (const State& s)
          {
              // 300 mod 256 is 44, and -1 reads as 255, so these two fields behave as unsigned
              // 8-bit values.
              EXPECT_EQ (s.velocityLevel, 44);
              EXPECT_EQ (s.velocityHumanize, 255);
          } },
        { R"({"strumDirection": 4294967295})", [] (const State& s) { EXPECT_EQ (s.strumDirection, -1); } },
        { R"({"strumDirection": -2, "strumDelayMs": 12})",
          [] (const State& s)
          {
              EXPECT_EQ (s.strumDirection, -2);
              EXPECT_EQ (s.strumDelayMs, 12);
          } },
        { R"({"strumHumanize": 0.25})", [] (const State& s) { EXPECT_EQ (s.strumHumanize, 0.25); } },
        { R"({"strumHumanize": 1e999})", [] (const State& s) { EXPECT_EQ (s.strumHumanize, 0.0); } },
        { R"({"strumHumanize": 1.7976931348623157e308})", [] (const State& s) { EXPECT_EQ (s.strumHumanize, 0.0); } },
        { R"({"installId": ""})", [] (const State& s) { EXPECT_EQ (s.installId, ""); } },
        { R"({"installId": "kept as it is \u00e9"})",
          [] (const State& s) { EXPECT_EQ (s.installId, "kept as it is \xc3\xa9"); } },
        { R"({"credits": "17", "updateHasNagged": "yes", "chordTriggerCount": 2.9})",
          [] (const State& s)
          {
              EXPECT_EQ (s.credits, 17);
              EXPECT_TRUE (s.updateHasNagged);
              EXPECT_EQ (s.chordTriggerCount, 2);
          } },
        { R"({"credits": 1e300, "chordTriggerDeltaCount": -1e300})",
          [] (const State& s)
          {
              EXPECT_EQ (s.credits, std::numeric_limits<juce::int32>::max());
              EXPECT_EQ (s.chordTriggerDeltaCount, std::numeric_limits<juce::int32>::min());
          } },
        { R"({"username": {"a": 1}, "lang": [1], "installId": {}})",
          [] (const State& s)
          {
              EXPECT_EQ (s.username, "");
              EXPECT_EQ (s.lang, "");
              EXPECT_EQ (s.installId, "");
          } },
        { R"({"savedChordBanks": {}, "chordBankHistory": "x", "chord_packs": 3})",
          [] (const State& s)
          {
              EXPECT_TRUE (s.savedChordBanks.empty());
              EXPECT_TRUE (s.chordBankHistory.empty());
              EXPECT_TRUE (s.chordPacks.empty());
          } },
        { R"({"savedChordBanks": [null, 4, {"name": "x", "triggerMap": {"60": 0}}]})",
          [] (const State& s)
          {
              ASSERT_EQ (s.savedChordBanks.size(), 3u);
              for (const auto& bank : s.savedChordBanks)
                  ASSERT_NE (bank, nullptr);
              EXPECT_EQ (s.savedChordBanks[2]->name, "x");
              EXPECT_EQ (s.savedChordBanks[2]->triggerMap[60], -1) << "no chord 0 to map";
          } },
        { R"({"chord_packs": [{"packId": "only-id"}]})",
          [] (const State& s)
          {
              ASSERT_EQ (s.chordPacks.size(), 1u);
              EXPECT_EQ (s.chordPacks[0].packId, "only-id");
              EXPECT_TRUE (s.chordPacks[0].chordBanks.empty());
          } },
    };

    // Every case writes its own file before loading, so no case sees the data of the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        writeDataFile (c.file);
        const auto state = loadState();
        EXPECT_TRUE (state->loaded);
        c.check (*state);
    }
}

// Each text must give the defaults and a new install id. The cases are an array, free text, an
// empty file, null, a number, a string, a truncated object, a lone UTF-8 byte-order mark, and
// 100,000 nested brackets.
TEST_F (StateTest, FilesThatAreNotAnObjectLoadDefaultsWithANewInstallId)
{
    // Nesting this deep would overflow the stack of a recursive parser.
    const auto deep = "{\"credits\": 4, \"savedChordBanks\": " + juce::String::repeatedString ("[", 100000) +
                      juce::String::repeatedString ("]", 100000) + "}";

    // The default-constructed juce::String is the empty-file case.
    for (const auto& text : { juce::String ("[1, 2, 3]"), juce::String ("this is not JSON"), juce::String(),
                              juce::String ("null"), juce::String ("42"), juce::String ("\"text\""),
                              juce::String ("{\"credits\": 4"), juce::String::fromUTF8 ("\xef\xbb\xbf"), deep })
    {
        SCOPED_TRACE (text.substring (0, 40));
        writeDataFile (text);
        const auto state = loadState();

        EXPECT_TRUE (state->loaded);
        EXPECT_EQ (state->credits, 0);
        EXPECT_EQ (state->velocityLevel, 80);
        EXPECT_TRUE (std::regex_match (state->installId, installIdForm)) << state->installId;
    }

    // A folder in data.json's place is no file either; the next save then fails silently.
    dataFile().deleteFile();
    // A directory in data.json's place can be neither read nor replaced.
    dataFile().createDirectory();
    auto state = loadState();
    EXPECT_TRUE (std::regex_match (state->installId, installIdForm));
    state->dirty = true;
    state->credits = 9;
    state->save();
    // The failed save still clears dirty and keeps credits 9 in memory; the directory remains
    // where it was.
    EXPECT_FALSE (state->dirty);
    EXPECT_EQ (state->credits, 9);
    EXPECT_TRUE (dataFile().isDirectory());
}

// Five scalar or array entries lie between two objects; only the two objects become records.
TEST_F (StateTest, HistoryElementsThatAreNotObjectsAreSkipped)
{
    writeDataFile (R"({"chordBankHistory": [
        {"statusCode": 1, "credits": 3, "rawResponse": "r", "chords": {"name": "kept", "chords": [{"name": "A"}],
                                                                      "triggerMap": {"60": 0}}},
        5, "x", [], null, true,
        {}
    ]})");
    const auto state = loadState();

    ASSERT_EQ (state->chordBankHistory.size(), 2u);
    EXPECT_EQ (state->chordBankHistory[0].statusCode, 1);
    EXPECT_EQ (state->chordBankHistory[0].credits, 3);
    EXPECT_EQ (state->chordBankHistory[0].rawResponse, "r");
    ASSERT_NE (state->chordBankHistory[0].chords, nullptr);
    EXPECT_EQ (state->chordBankHistory[0].chords->name, "kept");
    // Here chord 0 exists, so key 60 keeps its mapping to it; compare the -1 in
    // KeysAreReadWithTheirConversions.
    EXPECT_EQ (state->chordBankHistory[0].chords->triggerMap[60], 0);

    // An object without "chords" still gets a bank, and its numbers default to 0.
    const auto& bare = state->chordBankHistory[1];
    EXPECT_EQ (bare.statusCode, 0);
    EXPECT_EQ (bare.credits, 0);
    ASSERT_NE (bare.chords, nullptr);
    EXPECT_TRUE (bare.chords->chords.empty());
}

// The first save has to create the folder itself, since loading creates none.
TEST_F (StateTest, SaveCreatesTheFolderAndFailsSilentlyWhereItCannot)
{
    auto state = makeState();
    state->credits = 2;
    state->save();
    EXPECT_TRUE (dataFile().existsAsFile());

    // A file where the folder should be: nothing can be written, and nothing breaks.
    dataFile().getParentDirectory().deleteRecursively();
    // A plain file where the folder should be makes the save fail; the file keeps its text, while
    // memory keeps credits 2 and loses the dirty mark.
    dataFile().getParentDirectory().replaceWithText ("in the way");
    state->dirty = true;
    state->save();
    EXPECT_FALSE (state->dirty);
    EXPECT_EQ (state->credits, 2);
    EXPECT_EQ (dataFile().getParentDirectory().loadFileAsString(), "in the way");
}

// Both leftovers use the ".data.json." prefix of the temporary files. Only the one aged an hour by
// its modification time is removed on the next save.
TEST_F (StateTest, SaveRemovesTemporariesThatACrashLeftLongAgo)
{
    auto state = makeState();
    state->save();

    const auto folder = dataFile().getParentDirectory();
    const auto old = folder.getChildFile (".data.json.Ab12Cd");
    const auto fresh = folder.getChildFile (".data.json.Ef34Gh");
    old.replaceWithText ("{");
    fresh.replaceWithText ("{");
    old.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (1));

    state->save();

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (fresh.exists()) << "another process may still be writing it";
}

// A child process saves two different states in a loop and is killed at random moments, every
// other time just after a new temporary file shows up (inside a write); each time, data.json
// must be exactly one of the two complete files.
TEST_F (StateTest, KilledDuringSavesLeavesACompleteFile)
{
    // The data.json left after each kill is compared with these two files, which hold the complete
    // texts of the two states.
    const auto folder = dataFile().getParentDirectory();
    const auto expected1 = configHome.getChildFile ("expected-1.json");
    const auto expected2 = configHome.getChildFile ("expected-2.json");
    std::mt19937 random (std::random_device {}());

    // Lists the temporary files now in the folder by name, so the test can tell when a new write
    // has begun.
    const auto temporaries = [&folder]
    {
        std::set<juce::String> names;
        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, ".data.json.*"))
            names.insert (file.getFileName());
        return names;
    };

    // Thirty kills. The even ones land at a random moment within 80 ms. The odd ones wait for a
    // new temporary file and then up to 2 ms more, so they tend to strike inside a write.
    for (int kill = 0; kill < 30; ++kill)
    {
        juce::ChildProcess child;
        // The bus address points nowhere, so the child reaches no session bus. Every third child
        // saves on its background writer.
        ASSERT_TRUE (
            child.start (juce::StringArray { "/usr/bin/env", "XDG_CONFIG_HOME=" + configHome.getFullPathName(),
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
                                             // every third child writes on its writer thread, as the plug-in does
                                             kill % 3 == 2 ? "VEXLO_WRITE_IN_BACKGROUND=1" : "VEXLO_UNUSED=1",
                                             VEXLO_STATE_CHILD, "save-loop" },
                         juce::ChildProcess::wantStdOut));

        char ready[16] = {};
        // Blocks until the child prints something, so no kill arrives before the save loop has
        // started.
        ASSERT_GT (child.readProcessOutput (ready, 9), 0) << "the child never started saving";

        if (kill % 2 == 1)
        {
            const auto before = temporaries();
            const auto giveUp = juce::Time::getMillisecondCounter() + 5000;

            // Spins until a new temporary name appears, or 5 seconds pass so a stalled child
            // cannot hang the test.
            while (temporaries() == before && juce::Time::getMillisecondCounter() < giveUp)
                continue;

            std::this_thread::sleep_for (
                std::chrono::microseconds (std::uniform_int_distribution<int> (0, 2000) (random)));
        }
        else
        {
            std::this_thread::sleep_for (
                std::chrono::microseconds (std::uniform_int_distribution<int> (0, 80000) (random)));
        }

        ASSERT_TRUE (child.kill());
        // The file is checked only after the process has ended, so no write can still be in
        // progress.
        ASSERT_TRUE (child.waitForProcessToFinish (10000));

        const auto bytes = dataFileBytes();
        ASSERT_TRUE (bytes == expected1.loadFileAsString().toStdString() ||
                     bytes == expected2.loadFileAsString().toStdString())
            << "kill " << kill << " left " << bytes.size() << " bytes";
    }

    // A temporary file left behind shows that a kill landed inside a write.
    EXPECT_FALSE (temporaries().empty()) << "no kill landed inside a write";
}

TEST_F (StateTest, WithoutAnyCredentialStoreTheTokenLivesInMemoryOnly)
{
    const auto runtime = configHome.getChildFile ("runtime");
    runtime.createDirectory();

    // With no bus, display or Wayland variables and an empty runtime folder, the child has no
    // credential store to reach.
    const auto run = runStateChild ({ "-u", "DBUS_SESSION_BUS_ADDRESS", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY",
                                      "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                      "XDG_CONFIG_HOME=" + configHome.getFullPathName() },
                                    "without-store");

    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (run.values["token-at-start"], "");
    EXPECT_EQ (run.values["token-in-session"], "tok-in-memory-7f3a");
    // The token set during the session is gone after the restart, but the username saved to the
    // file remains.
    EXPECT_EQ (run.values["token-after-restart"], "");
    EXPECT_EQ (run.values["username-after-restart"], "ann");
    // A missing store must be noticed at once: the whole child run has to finish in under 2
    // seconds.
    EXPECT_LT (run.values["elapsed-ms"].getIntValue(), 2000) << "no store must answer at once, not at a deadline";
    EXPECT_TRUE (dataFile().existsAsFile());
    // The token must never reach the disk, data.json included.
    EXPECT_TRUE (filesContaining ("tok-in-memory-7f3a").isEmpty());
}

//==============================================================================
// Against the real Secret Service of the test run.

// What loading itself changed must reach the file even when nothing else changes: a token the file
// carried (it moves into the keyring) and an install id made because the file had none. A file that
// needs neither leaves the state unchanged, so an instance that changed nothing writes nothing.
TEST_F (StateTest, WhatLoadingChangesIsMarkedAndSavedOnce)
{
    // Runs only when the fixture reports that the keyring is checked; otherwise the test passes
    // without checking anything.
    if (!vexlo::testing::keyringIsChecked())
        return;

    struct Case
    {
        const char* file; // nullptr: no data.json
        bool changedAtLoad;
        const char* installId; // what the file keeps; nullptr: a new one, made at the first load
    };
    // A file with an id and no token needs no change; so does one whose id is empty. A missing id,
    // a missing or unreadable file, or any apiToken key, even an empty one, marks the state dirty.
    const Case cases[] = {
        { R"({"installId": "id-kept", "lang": "de"})", false, "id-kept" },
        { R"({"installId": "", "lang": "de"})", false, "" },
        { R"({"lang": "de"})", true, nullptr },
        { nullptr, true, nullptr },
        { "{\"installId\": \"id-kept\", \"cut off", true, nullptr },
        { R"({"installId": "id-kept", "apiToken": "tok-loaded-4c7"})", true, "id-kept" },
        { R"({"installId": "id-kept", "apiToken": ""})", true, "id-kept" },
        { R"({"apiToken": "tok-loaded-4c7"})", true, nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file != nullptr ? c.file : "no data.json");
        // Each case starts with an empty stored token and no folder, so the keyring and disk hold
        // nothing from the case before.
        ASSERT_TRUE (store().write ({}));
        dataFile().getParentDirectory().deleteRecursively();
        if (c.file != nullptr)
            writeDataFile (c.file);

        // Only the cases whose file holds the token expect it after loading; every other case
        // expects an empty token.
        const auto token = juce::String (c.file).contains ("tok-loaded-4c7") ? "tok-loaded-4c7" : "";
        auto first = loadState();
        EXPECT_EQ (first->dirty.load(), c.changedAtLoad);
        EXPECT_EQ (first->apiToken, token);
        const auto madeId = first->installId;

        // As the processor does when it goes: saved only when changed.
        if (first->dirty)
            first->save();

        const auto written = juce::JSON::parse (dataFile());
        if (c.changedAtLoad)
        {
            ASSERT_TRUE (written.isObject());
            EXPECT_FALSE (written.hasProperty ("apiToken"));
            EXPECT_EQ (written["installId"].toString().toStdString(), c.installId != nullptr ? c.installId : madeId);
            if (c.installId == nullptr)
            {
                EXPECT_TRUE (std::regex_match (madeId, installIdForm)) << madeId;
            }
        }
        else
        {
            // When loading changed nothing, nothing is saved, so the file must still hold exactly
            // the text the case wrote.
            EXPECT_EQ (dataFile().loadFileAsString(), c.file) << "a file that needs no change is not written";
        }
        EXPECT_TRUE (filesContaining ("tok-loaded-4c7").isEmpty());

        // The next start finds nothing more to change, and the same install id and token.
        const auto second = loadState();
        // The second start finds the id already in the file and the token already in the keyring,
        // so it is not dirty.
        EXPECT_FALSE (second->dirty);
        EXPECT_EQ (second->installId, c.installId != nullptr ? std::string (c.installId) : madeId);
        EXPECT_EQ (second->apiToken, token);
    }
}

TEST_F (StateTest, LegacyTokenMovesFromTheFileIntoTheKeyring)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    // The keyring already holds a different token, yet the token from the file must win.
    ASSERT_TRUE (store().write ("tok-from-keyring"));
    writeDataFile (R"({"apiToken": "tok-legacy-91c", "username": "ann"})");

    auto first = loadState();
    EXPECT_EQ (first->apiToken, "tok-legacy-91c") << "the file's token wins; the keyring is not consulted";
    first->save();

    EXPECT_FALSE (dataFileBytes().find ("apiToken") != std::string::npos);
    EXPECT_TRUE (filesContaining ("tok-legacy-91c").isEmpty());
    // After the save, the keyring holds exactly one item, and its secret is the file's token.
    const auto items = vexlo::testing::keyringItems (service);
    ASSERT_EQ (items.size(), 1u);
    EXPECT_EQ (items[0].secret, "tok-legacy-91c");

    const auto second = loadState();
    EXPECT_EQ (second->apiToken, "tok-legacy-91c");
    EXPECT_EQ (second->username, "ann");
}

// An empty apiToken in the file removes the token already in the keyring instead of leaving it
// there.
TEST_F (StateTest, AnEmptyLegacyTokenIsTakenAsSignedOut)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    ASSERT_TRUE (store().write ("tok-stale"));
    writeDataFile (R"({"apiToken": ""})");

    auto state = loadState();
    EXPECT_EQ (state->apiToken, "");
    state->save();

    EXPECT_TRUE (vexlo::testing::keyringItems (service).empty());
}

// Signing in stores one keyring item; clearing the token and saving removes it, and no file ever
// holds it.
TEST_F (StateTest, LogoutLeavesNoTokenInTheKeyring)
{
    if (!secretServiceAvailable())
        GTEST_SKIP() << "needs the Secret Service (run under tests/support/with-keyring)";

    auto state = loadState();
    state->apiToken = "tok-login-5d2";
    state->save();
    ASSERT_EQ (vexlo::testing::keyringItems (service).size(), 1u);
    EXPECT_EQ (loadState()->apiToken, "tok-login-5d2");

    state->apiToken = {};
    state->save();
    EXPECT_TRUE (vexlo::testing::keyringItems (service).empty());
    EXPECT_EQ (loadState()->apiToken, "");
    EXPECT_TRUE (filesContaining ("tok-login-5d2").isEmpty());
}

//==============================================================================
// A data.json that exists but cannot be read is kept, never lost to the next save.

namespace
{
// While an instance exists it is JUCE's current logger and collects every message; its destructor
// restores no logger.
class CapturedLog final : public juce::Logger
{
public:
    CapturedLog() { juce::Logger::setCurrentLogger (this); }
    ~CapturedLog() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

// Reads up to count bytes from the start of the file, so a kept file with a sparse tail can be
// compared with only the bytes written into it.
std::string firstBytesOf (const juce::File& file, int count)
{
    juce::FileInputStream in (file);
    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, count);
    return bytes.toString().toStdString();
}
} // namespace

// Four ways a data.json cannot be read. In each, loading gives defaults, and the first save moves
// the old file aside under a timestamped name before writing the new one.
TEST_F (StateTest, UnreadableFileIsKeptAsideBeforeTheFirstSave)
{
    auto full = makeState();
    fillEveryField (*full);
    const auto savedText = full->toText().toStdString();

    struct Case
    {
        const char* name;
        std::string bytes;
        juce::int64 extendTo; // a sparse tail of zero bytes up to this size; 0 for none
    };

    // The last case is a whole valid file padded with zero bytes until it is one byte over
    // maxDataFileBytes.
    const Case cases[] = {
        { "cut off mid-file", savedText.substr (0, savedText.size() / 2), 0 },
        { "not an object", "[1, 2, 3]", 0 },
        { "not JSON", "this is not JSON", 0 },
        { "over the read bound", savedText, (juce::int64) State::maxDataFileBytes + 1 },
    };

    const std::regex keptName (R"(^data\.json\.unreadable-\d{8}T\d{6}Z$)");
    const auto folder = dataFile().getParentDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        folder.deleteRecursively();
        // Creates the folder and an empty data.json. The stream below would otherwise append, so
        // it rewinds and truncates before writing the raw bytes.
        writeDataFile (juce::String());
        {
            juce::FileOutputStream out (dataFile());
            out.setPosition (0);
            out.truncate();
            out.write (c.bytes.data(), c.bytes.size());
        }
        if (c.extendTo > 0)
        {
            // Extending with truncate adds a sparse zero tail, so the file is over the bound
            // without writing that many bytes.
            ASSERT_EQ (::truncate (dataFile().getFullPathName().toRawUTF8(), (off_t) c.extendTo), 0);
        }
        const auto originalSize = dataFile().getSize();

        CapturedLog log;
        auto state = loadState();
        EXPECT_EQ (state->credits, 0);
        EXPECT_TRUE (state->chordBankHistory.empty());
        // Loading alone keeps the unreadable file where it was; only a save moves it aside.
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), 1) << "loading alone moves nothing";

        state->credits = 7;
        state->save();

        const auto kept = folder.findChildFiles (juce::File::findFiles, false, "data.json.unreadable-*");
        ASSERT_EQ (kept.size(), 1);
        EXPECT_TRUE (std::regex_match (kept[0].getFileName().toStdString(), keptName)) << kept[0].getFileName();
        // The kept file has the same size as the original and begins with the same bytes, so it
        // was moved intact, tail included.
        EXPECT_EQ (kept[0].getSize(), originalSize);
        EXPECT_EQ (firstBytesOf (kept[0], (int) c.bytes.size()), c.bytes) << "the user's bytes, history and all";
        EXPECT_EQ ((int) juce::JSON::parse (dataFile())["credits"], 7);
        ASSERT_EQ (log.lines.size(), 1);
        // Exactly one log line, naming the kept file's full path.
        EXPECT_TRUE (log.lines[0].contains (kept[0].getFullPathName())) << log.lines[0];

        // Kept once: later saves replace the new file as usual.
        state->credits = 8;
        state->save();
        EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "data.json.unreadable-*").size(), 1);
        EXPECT_EQ ((int) juce::JSON::parse (dataFile())["credits"], 8);
        EXPECT_EQ (log.lines.size(), 1);
    }
}

namespace
{
// Whether this process may read any file whatever its permissions (root's CAP_DAC_OVERRIDE or
// CAP_DAC_READ_SEARCH in its effective set).
bool readsAnyFile()
{
    // CapEff is the effective capability mask in hexadecimal. Bit 1 is DAC override and bit 2 is
    // DAC read-search, so 000001ffffffffff gives true and 0000000000000000 gives false.
    const auto status = juce::File ("/proc/self/status").loadFileAsString();
    const auto line = status.fromFirstOccurrenceOf ("CapEff:", false, false).upToFirstOccurrenceOf ("\n", false, false);
    const auto effective = (juce::uint64) line.trim().getHexValue64();
    constexpr juce::uint64 dacOverride = 1u << 1, dacReadSearch = 1u << 2;
    return (effective & (dacOverride | dacReadSearch)) != 0;
}
} // namespace

TEST_F (StateTest, FileThatCannotBeOpenedIsKeptAside)
{
    // Root (as CI runs) reads any file: there the case runs again in a child of this runner whose
    // capabilities to do so are dropped (setpriv takes them from its bounding and inheritable sets,
    // so the runner it starts has them nowhere), as a user's process meets the file.
    if (readsAnyFile())
    {
        // The child sets this variable. If the child still reads any file, it fails here instead
        // of starting yet another child.
        ASSERT_EQ (juce::SystemStats::getEnvironmentVariable ("VEXLO_DROPPED_FILE_CAPS", {}), "")
            << "setpriv ran the child with the capabilities to read any file still in effect";

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        juce::ChildProcess child;
        // The child runs only this test, with both capabilities removed from its inheritable and
        // bounding sets.
        ASSERT_TRUE (child.start (juce::StringArray { "/usr/bin/env", "VEXLO_DROPPED_FILE_CAPS=1", "/usr/bin/setpriv",
                                                      "--inh-caps=-dac_override,-dac_read_search",
                                                      "--bounding-set=-dac_override,-dac_read_search", self,
                                                      "--gtest_filter=StateTest.FileThatCannotBeOpenedIsKeptAside" }))
            << "setpriv (util-linux, see scripts/setup) could not be started";
        const auto output = child.readAllProcessOutput();
        EXPECT_EQ (child.getExitCode(), 0u) << output;
        // The exit code alone does not show that the test ran, so the output must report this
        // single test as passed.
        EXPECT_TRUE (output.contains ("[  PASSED  ] 1 test.")) << output;
        return;
    }

    writeDataFile (R"({"credits": 4})");
    // Mode 0 denies all access, so the process can open the file only without those capabilities.
    ASSERT_EQ (::chmod (dataFile().getFullPathName().toRawUTF8(), 0), 0);

    auto state = loadState();
    EXPECT_EQ (state->credits, 0);
    state->save();

    const auto kept =
        dataFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, "data.json.unreadable-*");
    ASSERT_EQ (kept.size(), 1);
    ::chmod (kept[0].getFullPathName().toRawUTF8(), 0600);
    EXPECT_EQ (kept[0].loadFileAsString(), R"({"credits": 4})");
}

TEST_F (StateTest, OnlyTheNewestUnreadableFilesAreKept)
{
    writeDataFile ("{\"cut off");
    const auto folder = dataFile().getParentDirectory();
    for (int i = 1; i <= 6; ++i)
        folder.getChildFile ("data.json.unreadable-2020010" + juce::String (i) + "T000000Z").replaceWithText ("{");

    auto state = loadState();
    state->save();

    juce::StringArray names;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "data.json.unreadable-*"))
        names.add (file.getFileName());
    // An ascending, case-sensitive sort: the timestamps sort by date, and today's file comes last,
    // at index 4.
    names.sort (false);

    // Five are kept out of seven: the two oldest, dated the 1st and the 2nd, are removed.
    ASSERT_EQ (names.size(), State::unreadableFilesKept);
    EXPECT_EQ (names.joinIntoString (",").replace (names[4], "new"),
               "data.json.unreadable-20200103T000000Z,data.json.unreadable-20200104T000000Z,"
               "data.json.unreadable-20200105T000000Z,data.json.unreadable-20200106T000000Z,new");
    EXPECT_EQ (folder.getChildFile (names[4]).loadFileAsString(), "{\"cut off");
}

// Two processes found the same unreadable file; the first kept it and saved. The second must not
// take that good file for the unreadable one.
TEST_F (StateTest, AFileReplacedSinceLoadingIsNotMovedAside)
{
    writeDataFile ("not JSON");
    auto state = loadState();

    auto other = makeState();
    other->credits = 5;
    other->chordBankHistory.resize (1);
    other->save();
    // The replaced file's modification time is moved 5 seconds ahead, so it is clearly later than
    // the time seen at load.
    ASSERT_TRUE (dataFile().setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (5)));

    state->credits = 6;
    state->save();
    EXPECT_TRUE (dataFile()
                     .getParentDirectory()
                     .findChildFiles (juce::File::findFiles, false, "data.json.unreadable-*")
                     .isEmpty());
    // The save still writes this state's credits over the other process's file; only the moving
    // aside is skipped.
    EXPECT_EQ ((int) juce::JSON::parse (dataFile())["credits"], 6) << "a setting changed here is this process's";
}

// About 4 KB per answer: a history of 5,000 answers is some 20 MB, beyond the former 16 MiB bound.
TEST_F (StateTest, AHeavyUsersHistoryLoads)
{
    auto writer = makeState();
    // Each reply is 200 copies of a 19-character text: 3,800 characters, and more once its quotes
    // are escaped on writing.
    const auto reply = juce::String::repeatedString ("{\"chord\": \"Cmaj7\"} ", 200);

    for (int i = 0; i < 5000; ++i)
    {
        ChordBankResponse record;
        record.credits = i;
        record.rawResponse = reply;
        record.chords =
            makeBank ("Bank " + juce::String (i), "s" + juce::String (i), makeChord ("Am", { 57, 60, 64 }), 60);
        writer->chordBankHistory.push_back (record);
    }

    writer->save();
    // The file must be over 16 MiB, or the test would not reach the size it is meant to check.
    ASSERT_GT (dataFile().getSize(), 16 * 1024 * 1024);

    const auto state = loadState();
    // All 5,000 records must load, and the last one must keep its credits, bank name and full
    // reply.
    ASSERT_EQ (state->chordBankHistory.size(), 5000u);
    EXPECT_EQ (state->chordBankHistory[4999].credits, 4999);
    EXPECT_EQ (state->chordBankHistory[4999].chords->name, "Bank 4999");
    EXPECT_EQ (state->chordBankHistory[4999].rawResponse, reply);
}

// Without a credential store that takes the token, a token that data.json carries stays there: the
// user stays signed in. A token the file never held is not written to it.
TEST_F (StateTest, LegacyTokenStaysInTheFileWhileTheStoreRefusesIt)
{
    const auto runtime = configHome.getChildFile ("runtime");
    runtime.createDirectory();
    // The same environment without a store as in
    // WithoutAnyCredentialStoreTheTokenLivesInMemoryOnly, kept for three child runs.
    const juce::StringArray noStore { "-u",
                                      "DBUS_SESSION_BUS_ADDRESS",
                                      "-u",
                                      "DISPLAY",
                                      "-u",
                                      "WAYLAND_DISPLAY",
                                      "XDG_RUNTIME_DIR=" + runtime.getFullPathName(),
                                      "XDG_CONFIG_HOME=" + configHome.getFullPathName() };

    writeDataFile (R"({"apiToken": "tok-legacy-3e1", "username": "ann"})");

    // Two starts in a row: each finds the legacy token, and each of its saves keeps that token in
    // the file.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE (start);
        const auto run = runStateChild (noStore, "load-save");
        ASSERT_TRUE (run.finished) << run.output;
        EXPECT_EQ (run.values["token-at-start"], "tok-legacy-3e1");
        EXPECT_EQ (juce::JSON::parse (dataFile())["apiToken"].toString(), "tok-legacy-3e1");
        EXPECT_EQ (juce::JSON::parse (dataFile())["username"].toString(), "ann");
    }

    // A new sign-in that the store cannot take lives in memory only; the old token leaves the file.
    auto run = runStateChild (noStore, "load-login-save");
    ASSERT_TRUE (run.finished) << run.output;
    EXPECT_EQ (juce::JSON::parse (dataFile())["apiToken"].toString(), "");
    EXPECT_TRUE (filesContaining ("tok-new-login-8b0").isEmpty());
    EXPECT_TRUE (filesContaining ("tok-legacy-3e1").isEmpty());

    run = runStateChild (noStore, "load-save");
    ASSERT_TRUE (run.finished) << run.output;
    // The next start finds no token: the new one lived in memory only, and the old one has left
    // the file.
    EXPECT_EQ (run.values["token-at-start"], "");
}

// The plug-in's state writes on a thread of its own: saves in quick succession end with the last
// one on the disk, and the folder holds nothing else.
TEST_F (StateTest, BackgroundSavesKeepTheirOrder)
{
    auto state = makeState();
    state->writeInBackground = true;
    fillEveryField (*state);

    for (int i = 1; i <= 200; ++i)
    {
        state->credits = i;
        // Every seventh save carries 300 history records and the rest carry one, so long and short
        // writes overlap on the writer thread.
        state->chordBankHistory.resize ((size_t) (i % 7 == 0 ? 300 : 1)); // long and short writes
        state->save();
    }

    // The text is taken before waiting, from memory that no longer changes, so it is the last of
    // the 200 saves.
    const auto expected = state->toText().toStdString();
    state->waitForWrites();
    EXPECT_EQ (dataFileBytes(), expected);
    // Only data.json remains: no temporary file from any of the 200 writes is left behind.
    EXPECT_EQ (dataFile().getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);

    // Destroying the state writes what is still waiting.
    state->credits = 201;
    state->save();
    const auto last = state->toText().toStdString();
    // Destroying the state must finish the pending write before its thread ends, so the file holds
    // credits 201.
    state.reset();
    EXPECT_EQ (dataFileBytes(), last);
}
