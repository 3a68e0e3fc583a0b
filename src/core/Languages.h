#pragma once

#include <JuceHeader.h>

#include <array>

namespace vexlo
{
// One interface language: how the settings menu names it, the code stored in State::lang and
// passed to VexloApp::setLang, and its embedded translation file (none for English).
struct LanguageInfo
{
    juce::String displayName;    // the language's name in that language
    juce::String code;           // compared exactly, letter case included
    const char* translationData; // UTF-8 text of juce::LocalisedStrings; null for English
    int translationSize;         // bytes of translationData; 0 for English
};

// The ten interface languages in menu order (row n has the menu id 100 + n). Built during static
// initialisation, never changed afterwards, so any thread may read it.
extern const std::array<LanguageInfo, 10> languages;
} // namespace vexlo
