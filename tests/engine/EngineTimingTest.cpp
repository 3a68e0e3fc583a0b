// The engine's timing promise, checked on whole performances: the same messages at the same samples
// however the host cuts time into blocks, and every chord note at its key's sample plus its strum
// delay.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "support/EngineScript.h"
#include "support/MidiBytes.h"

#include <random>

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

        const auto wrongTime = checkChordTimes (script, reference.played);
        EXPECT_FALSE (wrongTime.has_value()) << "seed " << seed << ": " << wrongTime.value_or ("");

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
}

// The oracle itself: a chord note one sample off its place, and a cutting that moves a message, are
// both caught.
TEST (EngineTiming, TheChecksCatchANoteOffItsPlace)
{
    Script script;
    script.rate = 48000.0;
    script.spacingMs = 20;
    script.events.push_back ({ 700, ScriptEvent::Kind::host, { 0x90, 60, 100 } });
    script.length = 5000;

    const auto played = playScript (script, fixed (1024)).played;
    ASSERT_EQ (played,
               (Played { { 700, on (70, 90) }, { 1660, on (71, 90) }, { 2620, on (72, 90) }, { 3580, on (73, 90) } }));
    EXPECT_FALSE (checkChordTimes (script, played).has_value());

    auto late = played;
    late[2].first += 2;
    EXPECT_TRUE (checkChordTimes (script, late).has_value());
    EXPECT_TRUE (firstDifference (played, late).has_value());
}
