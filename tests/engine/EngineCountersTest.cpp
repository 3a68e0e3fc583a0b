// What the engine is given at construction: the settings it starts from and the counters it bumps,
// without a State of its own.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/MidiManager.h"
#include "support/MidiBytes.h"

#include <atomic>

namespace
{
using namespace vexlo::testing;

TEST (EngineCountersTest, OnlyAStruckChordBumpsTheCountersItWasGiven)
{
    std::atomic<juce::int32> total { 5 }, sinceReport { 2 };
    std::atomic<bool> dirty { false };
    vexlo::EngineSettings settings;
    settings.velocityLevel = 90;
    settings.strumDirection = 2; // descending
    MidiManager engine (settings, { total, sinceReport, dirty });
    engine.setChordBank (bankOf ({ { 60, { 60, 64, 67 } } }));

    EngineSteps step (engine);

    EXPECT_EQ (step (noteOn (61)), (Block { on (61, 90) })) << "a key without a chord plays itself";
    EXPECT_EQ (total.load(), 5);
    EXPECT_FALSE (dirty.load());

    EXPECT_EQ (step (noteOn (60)), (Block { on (67, 90), on (64, 90), on (60, 90) }));
    EXPECT_EQ (total.load(), 6);
    EXPECT_EQ (sinceReport.load(), 3);
    EXPECT_TRUE (dirty.load());
}

// The direction control's stored index, as the engine maps it: the mode, and the order the
// alternate mode starts from (kept from before for random and alternate).
TEST (EngineCountersTest, DirectionIndexSetsModeAndAlternateStart)
{
    State state;
    MidiManager engine (state);
    struct Case
    {
        juce::int64 index;
        StrumDirection mode;
        juce::int32 descendingAfter;
    };
    engine.strumDescending.store (1);
    for (const auto& c : { Case { 3, StrumDirection::Alternate, 1 }, Case { 1, StrumDirection::Ascending, 0 },
                           Case { 0, StrumDirection::Random, 0 }, Case { 2, StrumDirection::Descending, 1 },
                           Case { 9, StrumDirection::Random, 1 }, Case { -2, StrumDirection::Random, 1 } })
    {
        engine.setDirectionIndex (c.index);
        EXPECT_EQ (engine.strumDirection.load(), c.mode) << c.index;
        EXPECT_EQ (engine.strumDescending.load(), c.descendingAfter) << c.index;
    }
}
} // namespace
