// Points HOME and XDG_CONFIG_HOME at a fresh temporary folder for as long as it lives, and the
// session bus nowhere, so that a processor's save on destruction never reaches the user's files or
// keyring. The shared controller's credential store gets a service name of its own as well.
#pragma once

#include <JuceHeader.h>

#include "core/VexloApp.h"

#include <cstdlib>

namespace vexlo::testing
{
class PrivateHome final
{
public:
    PrivateHome()
    {
        remember ("HOME", previousHome, hadHome);
        remember ("XDG_CONFIG_HOME", previousConfigHome, hadConfigHome);
        remember ("DBUS_SESSION_BUS_ADDRESS", previousBus, hadBus);
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        setenv ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
        setenv ("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/vexlo-bus", 1);

        vexlo::CredentialStore::Options options;
        options.service = "dorv-vexlo-engine-tests";
        options.timeoutMs = 200;
        VexloApp::getInstance().state.credentialStore = vexlo::CredentialStore (options);
    }

    ~PrivateHome()
    {
        VexloApp::getInstance().state.waitForWrites(); // into this folder, not a deleted one
        restore ("HOME", previousHome, hadHome);
        restore ("XDG_CONFIG_HOME", previousConfigHome, hadConfigHome);
        restore ("DBUS_SESSION_BUS_ADDRESS", previousBus, hadBus);
        folder.deleteRecursively();
    }

    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("vexlo-home", "", false);

private:
    static void remember (const char* name, juce::String& value, bool& had)
    {
        const auto* current = std::getenv (name);
        had = current != nullptr;
        value = had ? juce::String (current) : juce::String();
    }

    static void restore (const char* name, const juce::String& value, bool had)
    {
        if (had)
            setenv (name, value.toRawUTF8(), 1);
        else
            unsetenv (name);
    }

    juce::String previousHome, previousConfigHome, previousBus;
    bool hadHome = false, hadConfigHome = false, hadBus = false;

    JUCE_DECLARE_NON_COPYABLE (PrivateHome)
};
} // namespace vexlo::testing
