/*
 * Builds the fixed table of interface languages during static initialisation. Each row pairs a
 * display name, written as escaped UTF-8 bytes, with its code and with a pointer and byte count
 * into the embedded translation data. English carries a null pointer and a size of 0 because it
 * needs no translation file.
 */
#include "core/Languages.h"

#include "BinaryData.h"

namespace vexlo
{
namespace
{
// Names are written as UTF-8 escapes so that no compiler has to guess the source encoding.
LanguageInfo makeLanguage (const char* utf8Name, const char* code, const char* data, int size)
{
    // CharPointer_UTF8 makes the escaped bytes read as UTF-8 rather than in the system's narrow
    // encoding. The data pointer and size are stored as given, so the row points into the embedded
    // bytes and holds no copy of them.
    return { juce::String (juce::CharPointer_UTF8 (utf8Name)), juce::String (code), data, size };
}
} // namespace

// clang-format off
const std::array<LanguageInfo, 10> languages { {
    makeLanguage ("English",                                                      "en", nullptr,                    0),
    makeLanguage ("Espa\xc3\xb1ol",                                               "es", BinaryData::Spanish_txt,    BinaryData::Spanish_txtSize),    // Español
    makeLanguage ("Portugu\xc3\xaas",                                             "pt", BinaryData::Portuguese_txt, BinaryData::Portuguese_txtSize), // Português
    makeLanguage ("Deutsch",                                                      "de", BinaryData::German_txt,     BinaryData::German_txtSize),
    makeLanguage ("\xe0\xa4\xb9\xe0\xa4\xbf\xe0\xa4\x82\xe0\xa4\xa6\xe0\xa5\x80", "hi", BinaryData::Hindi_txt,      BinaryData::Hindi_txtSize),      // हिंदी
    makeLanguage ("\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4",                         "kr", BinaryData::Korean_txt,     BinaryData::Korean_txtSize),     // 한국어
    makeLanguage ("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",                         "jp", BinaryData::Japanese_txt,   BinaryData::Japanese_txtSize),   // 日本語
    makeLanguage ("Fran\xc3\xa7" "ais",                                           "fr", BinaryData::French_txt,     BinaryData::French_txtSize),     // Français
    makeLanguage ("Italiano",                                                     "it", BinaryData::Italian_txt,    BinaryData::Italian_txtSize),
    makeLanguage ("\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9",     "ru", BinaryData::Russian_txt,    BinaryData::Russian_txtSize),    // Русский
} };
// clang-format on
} // namespace vexlo
