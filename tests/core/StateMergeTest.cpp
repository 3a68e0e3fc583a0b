// Several processes on one data.json: each is a real child process (tests/support/StateChild.cpp,
// scripted mode) driven line by line, and the file is read back with juce's own JSON reader.
#include "support/Pump.h"
#include "support/ScriptedPeer.h"
#include "support/StateFixtures.h"
#include "support/TestChords.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using vexlo::testing::Peer;
using vexlo::testing::StateFixture;

namespace
{
// data.json as juce's reader sees it.
struct FileView
{
    std::vector<std::string> history;                // bank names, in order
    std::map<std::string, std::set<int>> favourites; // bank name: chords marked
    std::vector<std::string> packs;
    int velocityLevel = -1;
};

FileView viewOf (const juce::File& file)
{
    FileView view;
    const auto json = juce::JSON::parse (file.loadFileAsString());
    view.velocityLevel = json.hasProperty ("velocityLevel") ? (int) json["velocityLevel"] : -1;

    if (auto* history = json["chordBankHistory"].getArray())
    {
        for (const auto& entry : *history)
        {
            const auto name = entry["chords"]["name"].toString().toStdString();
            view.history.push_back (name);

            if (auto* chords = entry["chords"]["chords"].getArray())
                for (int c = 0; c < chords->size(); ++c)
                    if ((bool) (*chords)[c]["favorited"])
                        view.favourites[name].insert (c);
        }
    }

    if (auto* packs = json["chord_packs"].getArray())
        for (const auto& pack : *packs)
            view.packs.push_back (pack["packId"].toString().toStdString());

    return view;
}

using Names = std::vector<std::string>;

ChordBankResponse answerNamed (const juce::String& name)
{
    ChordBankResponse record;
    record.rawResponse = "answer for " + name;
    record.chords = std::make_shared<vexlo::ChordBank>();
    record.chords->name = name;
    record.chords->sessionId = "session-" + name;
    record.chords->addChord (vexlo::test::makeChord (name + " I", { 60, 64, 67 }), 60);
    record.chords->addChord (vexlo::test::makeChord (name + " V", { 67, 71, 74 }), 61);
    return record;
}

juce::var historyEntryJson (const ChordBankResponse& record)
{
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("statusCode", record.statusCode);
    entry->setProperty ("credits", record.credits);
    entry->setProperty ("rawResponse", record.rawResponse);
    entry->setProperty ("chords", record.chords->toJson());
    return entry;
}
} // namespace

using StateMergeTest = StateFixture;

// The road of the fault as a user met it, and each kind of change: the two processes save in
// turn, each from a memory that lacks what the other saved last.
TEST_F (StateMergeTest, InterleavedSavesOfTwoProcessesLoseNothing)
{
    Peer a (configHome, true); // writes on its writer thread, as the plug-in does
    ASSERT_EQ (a.ask ("append first"), "ok=0");
    a.saveAll();

    Peer b (configHome, false);
    ASSERT_EQ (a.ask ("append a1"), "ok=1");
    a.saveAll();
    ASSERT_EQ (viewOf (dataFile()).history, (Names { "first", "a1" }));

    // B's answer was handed index 1 before B knew of a1; the file keeps a1 there.
    ASSERT_EQ (b.ask ("append b1"), "ok=1");
    b.saveAll();
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "first", "a1", "b1" }));
    EXPECT_EQ (b.ask ("history"), "history=first,b1,a1") << "B's indices stay valid in B";

    ASSERT_EQ (a.ask ("favourite first 1"), "ok=first");
    ASSERT_EQ (a.ask ("velocity 100"), "ok=100");
    a.saveAll();
    EXPECT_EQ (a.ask ("history"), "history=first,a1,b1");

    ASSERT_EQ (b.ask ("packs p1,p2"), "ok=p1,p2");
    ASSERT_EQ (b.ask ("favourite a1 0"), "ok=a1");
    b.saveAll();

    auto view = viewOf (dataFile());
    EXPECT_EQ (view.velocityLevel, 100) << "B did not change it: A's setting stays";
    EXPECT_EQ (view.favourites, (std::map<std::string, std::set<int>> { { "first", { 1 } }, { "a1", { 0 } } }));
    EXPECT_EQ (view.packs, (Names { "p1", "p2" }));

    ASSERT_EQ (a.ask ("packs p3"), "ok=p3");
    ASSERT_EQ (a.ask ("append a2"), "ok=3");
    a.saveAll();
    ASSERT_EQ (b.ask ("velocity 90"), "ok=90");
    ASSERT_EQ (b.ask ("unfavourite a1 0"), "ok=a1");
    b.saveAll();

    view = viewOf (dataFile());
    EXPECT_EQ (view.history, (Names { "first", "a1", "b1", "a2" }));
    EXPECT_EQ (view.favourites, (std::map<std::string, std::set<int>> { { "first", { 1 } } }))
        << "a mark cleared where it was set stays cleared";
    EXPECT_EQ (view.velocityLevel, 90) << "changed by both: the last saver's";
    EXPECT_EQ (std::set<std::string> (view.packs.begin(), view.packs.end()),
               (std::set<std::string> { "p1", "p2", "p3" }));
    EXPECT_EQ (b.ask ("history"), "history=first,b1,a1,a2");

    // A fresh process reads it all; nothing is lost by processes that only load and save.
    Peer c (configHome, false);
    EXPECT_EQ (c.ask ("history"), "history=first,a1,b1,a2");
    EXPECT_TRUE (a.quit());
    EXPECT_TRUE (b.quit());
    c.saveAll();
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "first", "a1", "b1", "a2" }));
}

// Another program's layout (here all on one line, as an editor or an older writer may leave it)
// holds the same entries: they are recognised by their content, not duplicated. An entry removed
// from the file stays out unless this process changes it.
TEST_F (StateMergeTest, EntriesAreTheirContentWhateverTheFilesLayout)
{
    auto state = loadState();
    state->chordBankHistory = { answerNamed ("x"), answerNamed ("y") };
    state->save();

    // The file as another program rewrote it: y removed, z added, a favourite marked on x.
    auto json = juce::JSON::parse (dataFile());
    auto* history = json["chordBankHistory"].getArray();
    ASSERT_NE (history, nullptr);
    history->remove (1);
    history->add (historyEntryJson (answerNamed ("z")));
    (*history)[0]["chords"]["chords"][0].getDynamicObject()->setProperty ("favorited", true);
    ASSERT_TRUE (dataFile().replaceWithText (juce::JSON::toString (json, true)));

    state->credits = 3;
    state->save();

    auto view = viewOf (dataFile());
    EXPECT_EQ (view.history, (Names { "x", "z" }));
    EXPECT_EQ (view.favourites, (std::map<std::string, std::set<int>> { { "x", { 0 } } }));
    EXPECT_EQ ((int) juce::JSON::parse (dataFile())["credits"], 3);
    ASSERT_EQ (state->chordBankHistory.size(), 3u) << "z taken in, y kept in memory (its index stays valid)";
    EXPECT_EQ (state->chordBankHistory[2].chords->name, "z");

    state->save();
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "x", "z" })) << "y does not come back by itself";

    state->chordBankHistory[1].chords->chords[1].favorited = true;
    state->save();
    view = viewOf (dataFile());
    EXPECT_EQ (view.history, (Names { "x", "z", "y" })) << "changed here: it comes back";
    EXPECT_EQ (view.favourites, (std::map<std::string, std::set<int>> { { "x", { 0 } }, { "y", { 1 } } }));

    // And the file is again exactly what a single process writes of these values.
    auto reloaded = loadState();
    const auto bytes = dataFileBytes();
    reloaded->save();
    EXPECT_EQ (dataFileBytes(), bytes);
}

// In the plug-in the writer thread merges; what it found reaches the lists on the message thread
// by itself, before any other save, so that the history shows it.
TEST_F (StateMergeTest, MergedEntriesReachTheMessageThreadWithoutAnotherSave)
{
    auto state = loadState();
    state->writeInBackground = true;
    state->chordBankHistory = { answerNamed ("mine") };

    Peer other (configHome, false);
    ASSERT_EQ (other.ask ("append theirs"), "ok=0");
    other.saveAll();

    state->save();
    EXPECT_TRUE (vexlo::test::pumpUntil ([&] { return state->chordBankHistory.size() == 2; }));
    ASSERT_EQ (state->chordBankHistory.size(), 2u);
    EXPECT_EQ (state->chordBankHistory[0].chords->name, "mine");
    EXPECT_EQ (state->chordBankHistory[1].chords->name, "theirs");
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "theirs", "mine" }));

    // Its next save neither loses nor repeats anything.
    state->save();
    state->waitForWrites();
    EXPECT_EQ (state->chordBankHistory.size(), 2u);
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "theirs", "mine" }));
}

// A process stopped with the file read, merged and the lock held: the others wait a second and
// write nothing; once it is killed the file is as before, whole, and the next save writes it all.
TEST_F (StateMergeTest, AProcessKilledBetweenReadAndRenameLosesNothingSavedBefore)
{
    Peer a (configHome, true);
    Peer b (configHome, false);
    ASSERT_EQ (a.ask ("append a1"), "ok=0");
    a.saveAll();
    const auto before = dataFileBytes();

    ASSERT_EQ (b.ask ("append b1"), "ok=0");
    ASSERT_EQ (b.ask ("hold"), "ok=hold");
    b.send ("save");
    ASSERT_EQ (b.readLine(), "holding=1");

    ASSERT_EQ (a.ask ("append a2"), "ok=1");
    ASSERT_EQ (a.ask ("save"), "ok=saved");
    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_EQ (a.ask ("wait"), "ok dirty=1") << "the lock is held: nothing written, still to save";
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) State::lockWaitMs - 50);
    EXPECT_EQ (dataFileBytes(), before);

    b.kill();
    EXPECT_EQ (dataFileBytes(), before);
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "a1" }));

    a.saveAll();
    EXPECT_EQ (viewOf (dataFile()).history, (Names { "a1", "a2" }));
    EXPECT_TRUE (dataFile().getParentDirectory().findChildFiles (juce::File::findFiles, false, ".data.json.*").size() <=
                 1)
        << "at most the killed process's temporary file";
}

// Many random interleavings of two or three processes, with background and foreground writers
// saving while the others work: every entry any of them added is in the final file exactly once,
// with every favourite mark set on it and no other.
TEST_F (StateMergeTest, RandomInterleavingsKeepEveryEntryOfEveryProcess)
{
    // VEXLO_MERGE_SEED=N replays the rounds of a run that printed "seed N".
    const auto* seedFromEnvironment = std::getenv ("VEXLO_MERGE_SEED");
    const auto seed = seedFromEnvironment != nullptr ? (std::mt19937::result_type) std::stoul (seedFromEnvironment)
                                                     : std::mt19937::result_type (std::random_device {}());
    std::mt19937 random (seed);
    std::cout << "StateMergeTest random rounds: seed " << seed << " (VEXLO_MERGE_SEED=" << seed << " replays them)"
              << std::endl;
    RecordProperty ("seed", std::to_string (seed));
    SCOPED_TRACE ("seed " + std::to_string (seed) + " (replay with VEXLO_MERGE_SEED=" + std::to_string (seed) + ")");

    for (int round = 0; round < 12; ++round)
    {
        SCOPED_TRACE ("round " + std::to_string (round));
        dataFile().getParentDirectory().deleteRecursively();

        const auto count = 2 + (int) (random() % 2);
        std::vector<std::unique_ptr<Peer>> peers;
        for (int p = 0; p < count; ++p)
            peers.push_back (std::make_unique<Peer> (configHome, random() % 2 == 0));

        std::vector<std::string> added;
        std::map<std::string, std::set<int>> marked;

        for (int step = 0; step < 80; ++step)
        {
            const auto p = (int) (random() % (unsigned) count);
            auto& peer = *peers[(size_t) p];

            switch (random() % 5)
            {
                case 0:
                case 1:
                {
                    const auto name = "p" + std::to_string (p) + "-" + std::to_string (step);
                    ASSERT_EQ (peer.ask ("append " + name).substr (0, 3), "ok=");
                    added.push_back (name);
                    break;
                }
                case 2:
                {
                    if (added.empty())
                        break;
                    const auto& name = added[random() % added.size()];
                    const auto chord = (int) (random() % 3);
                    // Only where this process holds the entry (it may not have merged it yet).
                    if (peer.ask ("favourite " + name + " " + std::to_string (chord)) == "ok=" + name)
                        marked[name].insert (chord);
                    break;
                }
                case 3:
                    ASSERT_EQ (peer.ask ("save"), "ok=saved");
                    break;
                default:
                    ASSERT_EQ (peer.ask ("wait").substr (0, 9), "ok dirty=");
                    break;
            }
        }

        for (auto& peer : peers)
            peer->saveAll();

        const auto view = viewOf (dataFile());
        std::map<std::string, int> seen;
        for (const auto& name : view.history)
            ++seen[name];

        for (const auto& name : added)
            EXPECT_EQ (seen[name], 1) << name;
        EXPECT_EQ (view.history.size(), added.size());

        for (const auto& [name, chords] : marked)
            for (const auto chord : chords)
                EXPECT_EQ (view.favourites.count (name) > 0 ? view.favourites.at (name).count (chord) : 0u, 1u)
                    << name << " chord " << chord;

        // Marks are only ever set here, so the file holds exactly the marks set: no entry and no
        // chord that no process marked comes out of the merge marked.
        for (const auto& name : view.history)
        {
            const auto found = view.favourites.find (name);
            const auto wanted = marked.find (name);
            EXPECT_EQ (found != view.favourites.end() ? found->second : std::set<int> {},
                       wanted != marked.end() ? wanted->second : std::set<int> {})
                << name << (wanted == marked.end() ? ": no process marked it" : "");
        }

        for (auto& peer : peers)
            EXPECT_TRUE (peer->quit());
    }
}
