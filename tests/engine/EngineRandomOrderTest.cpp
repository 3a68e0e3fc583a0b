// The engine's one random generator: a seed fixes the random order of every chord it strikes.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/MidiManager.h"
#include "support/MidiBytes.h"

#include <vector>

namespace
{
using namespace vexlo::testing;

// The expected orders follow from the generator's definition alone: juce::Random steps its 48-bit
// seed as seed = (seed x 0x5DEECE66D + 11) mod 2^48, nextInt() is the seed's bits 16 to 47, and
// nextInt (n) = (unsigned) nextInt() x n / 2^32. The engine shuffles from the last place down, place
// i swapping with place nextInt (i + 1). From seed 42 the first draw is 1059025964525 >> 16 =
// 16159453, and nextInt (4) = 16159453 x 4 / 2^32 = 0: 71 and 60 swap places first. Worked on in
// the same way (outside this program) for the three draws of each of four strikes.
TEST (EngineRandomOrderTest, ASeedFixesEveryStrikesOrder)
{
    State state;
    useExactSettings (state);
    state.strumDirection = 0; // random
    MidiManager engine (state);
    engine.seedRandom (42);
    engine.setChordBank (bankOf ({ { 60, { 60, 64, 67, 71 } } }));

    EngineSteps step (engine);

    const std::vector<Block> expected {
        { on (71), on (64), on (67), on (60) },
        { on (60), on (71), on (64), on (67) },
        { on (71), on (64), on (67), on (60) },
        { on (71), on (60), on (67), on (64) },
    };
    for (size_t strike = 0; strike < expected.size(); ++strike)
    {
        EXPECT_EQ (step (noteOn (60)), expected[strike]) << "strike " << strike;
        step (noteOff (60));
    }
}
} // namespace
