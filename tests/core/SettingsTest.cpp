// Outside addresses: build-time defaults that environment variables of the same name override.

#include "core/ServiceSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// Sets an environment variable for the life of the object, then restores what was there.
class ScopedEnv
{
public:
    // Records whether the variable existed and its old value before overwriting it, so the
    // destructor can put back exactly what was there.
    ScopedEnv (const char* nameToUse, const char* value)
        : name (nameToUse)
    {
        if (const char* old = std::getenv (name))
            previous = old;
        // Kept apart from previous because an empty previous cannot tell a variable set to nothing
        // from one that was absent.
        hadValue = std::getenv (name) != nullptr;
        ::setenv (name, value, 1);
    }

    ~ScopedEnv()
    {
        if (hadValue)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; every caller here passes a
    // string literal.
    const char* name;
    juce::String previous;
    bool hadValue = false;
};
} // namespace

TEST (ServiceSettings, EnvironmentOverridesEachDefault)
{
    struct Case
    {
        const char* variable;
        const char* fallback;
        // The settings function under test, read again after each change to the environment, so
        // the tests expect it to look at the environment on every call.
        std::function<juce::String()> read;
    };
    const Case cases[] = {
        { "VEXLO_CHORD_SERVICE_URL", VEXLO_DEFAULT_CHORD_SERVICE_URL, vexlo::settings::chordServiceUrl },
        { "VEXLO_ACCOUNT_SERVICE_URL", VEXLO_DEFAULT_ACCOUNT_SERVICE_URL, vexlo::settings::accountServiceUrl },
        { "VEXLO_WEB_SITE_URL", VEXLO_DEFAULT_WEB_SITE_URL, vexlo::settings::webSiteUrl },
        { "VEXLO_COMMUNITY_INVITE_URL", VEXLO_DEFAULT_COMMUNITY_INVITE_URL, vexlo::settings::communityInviteUrl },
        { "VEXLO_SURVEY_FORM_URL", VEXLO_DEFAULT_SURVEY_FORM_URL, vexlo::settings::surveyFormUrl },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.variable);
        {
            ScopedEnv unset (c.variable, "");
            EXPECT_EQ (c.read(), c.fallback); // an empty variable counts as unset
        }
        {
            // The value ends in two slashes, and the expected result drops both, so the setting
            // removes every trailing slash and not just one.
            ScopedEnv set (c.variable, "http://127.0.0.1:8765/api//");
            EXPECT_EQ (c.read(), "http://127.0.0.1:8765/api");
        }
    }
}

TEST (ServiceSettings, DefaultsAreHttpsAndTheChordServicePathEndsInApi)
{
    EXPECT_TRUE (juce::String (VEXLO_DEFAULT_CHORD_SERVICE_URL).startsWith ("https://"));
    EXPECT_TRUE (juce::String (VEXLO_DEFAULT_CHORD_SERVICE_URL).endsWith ("/api"));
    EXPECT_TRUE (juce::String (VEXLO_DEFAULT_ACCOUNT_SERVICE_URL).startsWith ("https://"));

    ScopedEnv site ("VEXLO_WEB_SITE_URL", "https://site.example/");
    EXPECT_EQ (vexlo::settings::webPageUrl ("/account"), "https://site.example/account");
}
