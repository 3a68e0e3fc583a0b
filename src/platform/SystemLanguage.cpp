#include "platform/SystemLanguage.h"

#include <cstdlib>

namespace vexlo
{
namespace
{
bool isAsciiLetters (const juce::String& text)
{
    return text.isNotEmpty() && text.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}
} // namespace

SystemLanguage languageOfLocaleName (const juce::String& name)
{
    const auto withoutModifier = name.upToFirstOccurrenceOf ("@", false, false);
    const auto withoutCodeset = withoutModifier.upToFirstOccurrenceOf (".", false, false);
    const auto language = withoutCodeset.upToFirstOccurrenceOf ("_", false, false);
    const auto region = withoutCodeset.fromFirstOccurrenceOf ("_", false, false);

    if (language.length() < 2 || language.length() > 3 || !isAsciiLetters (language))
        return { "en", {} };

    // Two letters, or three digits for a wider area ("es_419").
    const auto regionIsCode = (region.length() == 2 && isAsciiLetters (region)) ||
                              (region.length() == 3 && region.containsOnly ("0123456789"));

    return { language.toLowerCase(), regionIsCode ? region.toUpperCase() : juce::String() };
}

SystemLanguage systemLanguage()
{
#if JUCE_LINUX
    // JUCE's SystemStats reads these through setlocale (LC_ALL, "") and leaves the process in the
    // user's locale afterwards; the environment gives the same codes without that.
    for (const auto* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
            return languageOfLocaleName (juce::String::fromUTF8 (value));

    return { "en", {} };
#else
    return { juce::SystemStats::getUserLanguage(), juce::SystemStats::getUserRegion() };
#endif
}
} // namespace vexlo
