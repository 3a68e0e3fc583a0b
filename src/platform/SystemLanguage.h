#pragma once

#include <JuceHeader.h>

namespace vexlo
{
// The user's language and region as codes: "fr" and "FR".
struct SystemLanguage
{
    juce::String language; // lowercase; "en" where the system names none
    juce::String region;   // uppercase; empty where the system names none
};

/** The operating system's user language and region.

    On Linux they come from the environment (LC_ALL, then LC_MESSAGES, then LANG, the first that
    is set and not empty), read without touching the process locale: the plug-in shares that
    locale with its host, and switching it would change how the host prints its numbers.
    Elsewhere the operating system's own codes, through juce::SystemStats.

    Threads: any thread but the audio thread.
*/
SystemLanguage systemLanguage();

/** The codes in a POSIX locale name ("fr_FR.UTF-8@euro" gives "fr" and "FR"). "C", "POSIX", an
    empty name and a name that is not of the form language[_REGION][.codeset][@modifier] give
    "en" and no region. */
SystemLanguage languageOfLocaleName (const juce::String& name);
} // namespace vexlo
