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

// How long a request may take, in milliseconds: to connect and send itself, and then to go without
// receiving data (the wait for the reply included).
struct RequestBounds
{
    int connectMs = 10000;
    int replyMs = 30000;
};

// Chord requests (new session, modify), whose reply may take tens of seconds to generate: 10 s to
// connect, 90 s without data. VEXLO_CONNECT_TIMEOUT_MS and VEXLO_CHORD_REPLY_TIMEOUT_MS override them.
RequestBounds chordRequestBounds();
// Pack lists and the usage report: 10 s to connect, 30 s without data. VEXLO_CONNECT_TIMEOUT_MS and
// VEXLO_REPLY_TIMEOUT_MS override them. (The account login keeps a bound of its own.)
RequestBounds quickRequestBounds();
} // namespace vexlo::settings
