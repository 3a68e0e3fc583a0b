/*
 * Reads each outside address and request timeout from an environment variable of its own, falling
 * back to a compile-time macro value when the variable is empty or unusable. Addresses go through
 * setting and timeouts through milliseconds; nothing is cached, so each call reads the environment
 * again.
 */
#include "core/ServiceSettings.h"

#ifndef VEXLO_DEFAULT_CHORD_SERVICE_URL
#error "cmake/Settings.cmake defines the default addresses"
#endif

namespace vexlo::settings
{
namespace
{
juce::String setting (const char* name, const char* fallback)
{
    auto value = juce::SystemStats::getEnvironmentVariable (name, {}).trim();
    if (value.isEmpty())
        value = fallback;

    while (value.endsWithChar ('/'))
        value = value.dropLastCharacters (1);
    return value;
}

// A positive whole number of milliseconds from the environment, else the fallback.
int milliseconds (const char* name, int fallback)
{
    const auto value = juce::SystemStats::getEnvironmentVariable (name, {}).trim();
    // At most nine digits keeps getIntValue within int (999,999,999 fits); "-5", "1.5" or "10s"
    // fall back. "0" passes here but is refused below.
    if (value.isEmpty() || !value.containsOnly ("0123456789") || value.length() > 9)
        return fallback;
    const auto ms = value.getIntValue();
    return ms > 0 ? ms : fallback;
}
} // namespace

juce::String chordServiceUrl() { return setting ("VEXLO_CHORD_SERVICE_URL", VEXLO_DEFAULT_CHORD_SERVICE_URL); }

juce::String accountServiceUrl() { return setting ("VEXLO_ACCOUNT_SERVICE_URL", VEXLO_DEFAULT_ACCOUNT_SERVICE_URL); }

juce::String webSiteUrl() { return setting ("VEXLO_WEB_SITE_URL", VEXLO_DEFAULT_WEB_SITE_URL); }

juce::String communityInviteUrl() { return setting ("VEXLO_COMMUNITY_INVITE_URL", VEXLO_DEFAULT_COMMUNITY_INVITE_URL); }

juce::String surveyFormUrl() { return setting ("VEXLO_SURVEY_FORM_URL", VEXLO_DEFAULT_SURVEY_FORM_URL); }

// webSiteUrl has no trailing slash, so "/account" joins with exactly one slash.
juce::String webPageUrl (const juce::String& path) { return webSiteUrl() + path; }

RequestBounds chordRequestBounds()
{
    // Both bounds read the same connect variable; only the reply variable differs from
    // quickRequestBounds.
    return { milliseconds ("VEXLO_CONNECT_TIMEOUT_MS", 10000), milliseconds ("VEXLO_CHORD_REPLY_TIMEOUT_MS", 90000) };
}

RequestBounds quickRequestBounds()
{
    return { milliseconds ("VEXLO_CONNECT_TIMEOUT_MS", 10000), milliseconds ("VEXLO_REPLY_TIMEOUT_MS", 30000) };
}
} // namespace vexlo::settings
