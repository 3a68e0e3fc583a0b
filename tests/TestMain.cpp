#include <JuceHeader.h>
#include <gtest/gtest.h>

int main (int argc, char** argv)
{
    // One message manager for the whole run; tests that need posted callbacks pump it with
    // runDispatchLoopUntil. Component snapshots need no display.
    juce::ScopedJuceInitialiser_GUI juceInit;
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
