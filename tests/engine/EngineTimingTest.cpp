// The engine's timing promise, checked on whole performances: the same messages at the same samples
// however the host cuts time into blocks, every chord note at its key's sample plus its strum delay,
// and every chord ending at its release, bank change, bypass or deactivation.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/EngineScript.h"
#include "support/MidiBytes.h"

#include <algorithm>
#include <random>
#include <set>

namespace
{
using namespace vexlo::testing;

std::function<int()> fixed (int size)
{
    return [size] { return size; };
}

std::function<int()> changing (unsigned seed)
{
    auto generator = std::make_shared<std::mt19937> (seed);
    return [generator]
    {
        // Mostly small blocks, now and then one up to 8192 samples.
        const auto roll = (*generator)() % 8;
        return (int) (roll == 0 ? 1 + (*generator)() % 8192 : 1 + (*generator)() % 700);
    };
}

Script seededScript (unsigned seed, int events)
{
    std::mt19937 generator (seed);
    return makeScript ([&generator] { return (int) (generator() & 0xff); }, events, 64);
}
} // namespace

TEST (EngineTiming, EveryCuttingIntoBlocksPlaysTheSameMessagesAtTheSameSamples)
{
    struct Cutting
    {
        const char* name;
        std::function<int()> sizes;
    };

    // How the scripts' chords ended, over all seeds: the oracle must have met every kind of end.
    std::set<ChordEnd> ends;

    for (unsigned seed = 1; seed <= 12; ++seed)
    {
        auto script = seededScript (seed, 160);
        // The first scripts cover the settings the oracle reads exactly: no jitter, then jitter.
        if (seed <= 2)
        {
            script.direction = StrumDirection::Ascending;
            script.strumHumanize = seed == 1 ? 0.0 : 0.5;
            script.spacingMs = 20;
        }

        const auto reference = playScript (script, fixed (441));
        ASSERT_LT (reference.mostMessagesInABlock, MidiManager::maxMessagesPerBlock - 2)
            << "the script must not reach the bound on messages per block, where cutting matters";

        size_t noteOns = 0;
        for (const auto& [sample, text] : reference.played)
            noteOns += text.compare (0, 1, "9") == 0 ? 1 : 0;
        ASSERT_GT (noteOns, 20u) << "seed " << seed << ": the script should play";

        const auto wrongTime = checkChordTimes (script, reference);
        EXPECT_FALSE (wrongTime.has_value()) << "seed " << seed << ": " << wrongTime.value_or ("");

        ScriptModel model;
        ASSERT_FALSE (modelScript (script, model).has_value());
        for (const auto& strike : model.strikes)
            ends.insert (strike.end);

        for (const auto& cutting : std::vector<Cutting> {
                 { "1", fixed (1) },
                 { "64", fixed (64) },
                 { "8192", fixed (8192) },
                 { "changing", changing (seed) },
             })
        {
            const auto other = playScript (script, cutting.sizes);
            const auto difference = firstDifference (reference.played, other.played);
            EXPECT_FALSE (difference.has_value())
                << "seed " << seed << ", blocks of " << cutting.name << " against 441 (" << other.blocks
                << " blocks): " << difference.value_or ("");
        }
    }

    for (const auto end : { ChordEnd::release, ChordEnd::bankChange, ChordEnd::bypass, ChordEnd::deactivation })
        EXPECT_EQ (ends.count (end), 1u) << "no script's chord ended by end " << (int) end;
}

// The oracle itself, on a short script whose output is known message for message: a chord released
// while it strums, one cut by a bank change, one by the bypass and one by a deactivation. Each
// fault below, made in the output, must be caught.
TEST (EngineTiming, TheOracleCatchesEveryChordNotePlayedOrEndedOutOfPlace)
{
    Script script;
    script.rate = 48000.0;
    script.spacingMs = 20; // 960 samples a step
    script.events = {
        { 700, ScriptEvent::Kind::host, { 0x90, 60, 100 } },  { 2000, ScriptEvent::Kind::host, { 0x80, 60, 0 } },
        { 2100, ScriptEvent::Kind::host, { 0x90, 61, 100 } }, { 4096, ScriptEvent::Kind::bank, {}, 1 },
        { 5000, ScriptEvent::Kind::host, { 0x80, 61, 0 } },   { 5100, ScriptEvent::Kind::host, { 0x90, 62, 100 } },
        { 6144, ScriptEvent::Kind::bypass, {}, 0, true },     { 8192, ScriptEvent::Kind::bypass, {}, 0, false },
        { 8300, ScriptEvent::Kind::host, { 0x90, 63, 100 } }, { 10240, ScriptEvent::Kind::deactivate },
    };
    script.length = 12000;

    const auto result = playScript (script, fixed (1024));
    const auto& played = result.played;
    // Key 60's notes 70-73 are due at 700, 1660, 2620, 3580; its release at 2000 ends the first two
    // (the engine sends a note-off for all four). Key 61 (75-78, from 2100) loses its last to the bank
    // change at 4096, key 62 (80-83, from 5100) its last two to the bypass at 6144, and key 63
    // (85-88, from 8300) its last to the deactivation at 10240.
    ASSERT_EQ (played, (Played {
                           { 700, on (70, 90) },  { 1660, on (71, 90) },  { 2000, off (73) },    { 2000, off (72) },
                           { 2000, off (71) },    { 2000, off (70) },     { 2100, on (75, 90) }, { 3060, on (76, 90) },
                           { 4020, on (77, 90) }, { 4096, allNotesOff },  { 4096, allSoundOff }, { 5100, on (80, 90) },
                           { 6060, on (81, 90) }, { 6144, off (80) },     { 6144, off (81) },    { 8300, on (85, 90) },
                           { 9260, on (86, 90) }, { 10220, on (87, 90) }, { 10240, off (85) },   { 10240, off (86) },
                           { 10240, off (87) },
                       }));
    EXPECT_EQ (checkChordTimes (script, result), std::nullopt);

    const auto at = [&played] (juce::int64 sample, const std::string& text) {
        return (size_t) (std::find (played.begin(), played.end(), Played::value_type { sample, text }) -
                         played.begin());
    };

    struct Fault
    {
        const char* name;
        std::function<void (Played&)> make;
    };
    for (const auto& fault :
         std::vector<Fault> {
             { "the last note of the chord cut by a deactivation dropped",
               [&] (Played& p) { p.erase (p.begin() + (std::ptrdiff_t) at (10220, on (87, 90))); } },
             { "the last note of a released chord dropped",
               [&] (Played& p) { p.erase (p.begin() + (std::ptrdiff_t) at (1660, on (71, 90))); } },
             { "a note-on one sample late", [&] (Played& p) { p[at (1660, on (71, 90))].first += 1; } },
             { "a note-on one sample early", [&] (Played& p) { p[at (3060, on (76, 90))].first -= 1; } },
             { "a note-off one sample late", [&] (Played& p) { p[at (2000, off (71))].first += 1; } },
             { "a release's note-offs at its block's start",
               [&] (Played& p)
               {
                   for (auto& message : p)
                       if (message.first == 2000)
                           message.first = 1024;
               } },
             { "a sounding note left without its note-off",
               [&] (Played& p) { p.erase (p.begin() + (std::ptrdiff_t) at (2000, off (70))); } },
             { "a note the bypass leaves sounding",
               [&] (Played& p) { p.erase (p.begin() + (std::ptrdiff_t) at (6144, off (81))); } },
             { "a deactivation's note-off one sample late", [&] (Played& p) { p[at (10240, off (86))].first += 1; } },
             { "a note due after its release sounds",
               [&] (Played& p) {
                   p.insert (p.begin() + (std::ptrdiff_t) at (3060, on (76, 90)), { 2620, on (72, 90) });
               } },
             { "a note due after a bank change sounds",
               [&] (Played& p) {
                   p.push_back ({ 4980, on (78, 90) });
               } },
             { "a bank change without All Sound Off",
               [&] (Played& p) { p.erase (p.begin() + (std::ptrdiff_t) at (4096, allSoundOff)); } },
             { "a bank change's controllers a block late",
               [&] (Played& p)
               {
                   p[at (4096, allNotesOff)].first = 5120;
                   p[at (4096, allSoundOff)].first = 5120;
               } },
             { "a chord note on channel 2", [&] (Played& p) { p[at (2100, on (75, 90))].second = "91 4B 5A"; } },
             { "a chord note at another velocity",
               [&] (Played& p) { p[at (2100, on (75, 90))].second = on (75, 91); } },
         })
    {
        auto faulty = result;
        fault.make (faulty.played);
        ASSERT_NE (faulty.played, played) << fault.name;
        EXPECT_TRUE (checkChordTimes (script, faulty).has_value()) << fault.name;
    }
}
