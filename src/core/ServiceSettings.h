#pragma once

#include <JuceHeader.h>

// Every outside address the system uses. Each has a build-time default (a CMake cache variable of
// the same name, see cmake/Settings.cmake) that an environment variable of the same name overrides
// at run time, e.g. VEXLO_CHORD_SERVICE_URL=http://127.0.0.1:8765/api for the stand-in services.
// An empty variable counts as unset; trailing slashes are dropped so paths can be appended as text.
//
// Threads: any thread but the audio thread (they read the environment and allocate).
namespace vexlo::settings
{
// The chord service; its path ends in "/api" and request paths ("/sessions", ...) follow it.
juce::String chordServiceUrl();
// The account service; the login path "/api/v1/login" follows it.
juce::String accountServiceUrl();
// The web site; every page path ("/account", "/pricing", ...) follows it.
juce::String webSiteUrl();
// The community invite link, used as it stands.
juce::String communityInviteUrl();
// The survey form, used as it stands.
juce::String surveyFormUrl();

// The web site's address followed by a page path, which should start with "/".
juce::String webPageUrl (const juce::String& path);
} // namespace vexlo::settings
