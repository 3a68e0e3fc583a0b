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

    // Nor the developer's own keyring: outside the private keyring session that tests/support/
    // with-keyring starts, the credential store finds no session bus.
    const auto* secretService = std::getenv ("VEXLO_SECRET_SERVICE");
    if (secretService == nullptr || juce::String (secretService) != "1")
    {
        setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-no-bus", 1);
        setenv ("XDG_RUNTIME_DIR", configHome.getFullPathName().toRawUTF8(), 1);
    }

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
