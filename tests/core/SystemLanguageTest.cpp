// The user's language and region as codes, read from the environment on Linux.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "platform/SystemLanguage.h"
#include "support/StateFixtures.h"

#include <clocale>
#include <string>

using vexlo::testing::ScopedEnv;

// Each case pairs a locale name with the codes it should give: the language is lowercased, the
// region uppercased, and text after '.' or '@' is dropped, so "pt_BR.ISO-8859-1@latin" gives pt
// and BR.
TEST (SystemLanguage, CodesOfLocaleNames)
{
    struct Case
    {
        const char* name;
        const char* language;
        const char* region;
    };

    // A name with no usable language (C, POSIX, empty, a path, digits or non-ASCII letters) falls
    // back to "en" with no region; an unusable region such as "FRANCE" is dropped alone.
    const Case cases[] = {
        { "fr_FR.UTF-8", "fr", "FR" },
        { "de_DE@euro", "de", "DE" },
        { "pt_BR.ISO-8859-1@latin", "pt", "BR" },
        { "ja_JP.eucJP", "ja", "JP" },
        { "es_419.UTF-8", "es", "419" },
        { "ast_ES.UTF-8", "ast", "ES" },
        { "it", "it", "" },
        { "EN_gb", "en", "GB" },
        { "C", "en", "" },
        { "C.UTF-8", "en", "" },
        { "POSIX", "en", "" },
        { "", "en", "" },
        { "../../etc/passwd", "en", "" },
        { "fr_FRANCE", "fr", "" },
        { "f1_FR", "en", "" },
        { "français_FR", "en", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // fromUTF8 keeps the letters of "français_FR" intact, so that case rejects the non-ASCII
        // letter and not broken bytes.
        const auto codes = vexlo::languageOfLocaleName (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (codes.language, c.language);
        EXPECT_EQ (codes.region, c.region);
    }
}

#if JUCE_LINUX
// LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty variable counts as unset.
TEST (SystemLanguage, FirstSetVariableOfTheEnvironmentWins)
{
    struct Case
    {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* region;
    };

    const Case cases[] = {
        { nullptr, nullptr, "fr_FR.UTF-8", "fr", "FR" },
        { nullptr, "de_AT.UTF-8", "fr_FR.UTF-8", "de", "AT" },
        { "it_CH.UTF-8", "de_AT.UTF-8", "fr_FR.UTF-8", "it", "CH" },
        { "", "", "ru_RU.UTF-8", "ru", "RU" },
        { "C", nullptr, "fr_FR.UTF-8", "en", "" },
        { nullptr, nullptr, nullptr, "en", "" },
    };

    // Saving the process locale here and comparing it at the end shows that reading the
    // environment leaves the C library's locale unchanged.
    const auto localeBefore = std::string (std::setlocale (LC_ALL, nullptr));

    for (const auto& c : cases)
    {
        const auto shown = [] (const char* value) { return std::string (value != nullptr ? value : "(unset)"); };
        SCOPED_TRACE (shown (c.lcAll) + " | " + shown (c.lcMessages) + " | " + shown (c.lang));
        // The three variables take this case's values for the iteration; a null value leaves the
        // variable unset, as the trace labels it.
        const ScopedEnv all ("LC_ALL", c.lcAll), messages ("LC_MESSAGES", c.lcMessages), lang ("LANG", c.lang);
        const auto codes = vexlo::systemLanguage();
        EXPECT_EQ (codes.language, c.language);
        EXPECT_EQ (codes.region, c.region);
    }

    EXPECT_EQ (std::string (std::setlocale (LC_ALL, nullptr)), localeBefore);
}
#endif
