#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cstdlib>

int main (int argc, char** argv)
{
    // Never touch the user's own data.json: every run gets a private configuration folder,
    // unless the caller chose one.
    const auto configHome = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getNonexistentChildFile ("vexlo-tests-config", "", false);
    configHome.createDirectory();
    setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 0);

    int result = 0;
    {
        // One message manager for the whole run; tests that need posted callbacks pump it with
        // runDispatchLoopUntil. Component snapshots need no display.
        juce::ScopedJuceInitialiser_GUI juceInit;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    configHome.deleteRecursively();
    return result;
}
