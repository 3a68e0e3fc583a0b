// The embedded resources as the interface uses them: translation files read by
// juce::LocalisedStrings, the language table, the typeface, the icons and the images.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "BinaryData.h"
#include "core/Languages.h"
#include "look/EmbeddedTypeface.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace
{
// The English texts every translation file carries, as the components pass them to translate().
const char* const englishKeys[] = {
    "Credits",
    "Settings",
    "Velocity",
    "Level",
    "Humanize",
    "Strum",
    "Direction",
    "Spread",
    "Output",
    "Input",
    "Transpose",
    "Reset",
    "Chord Library",
    "Favorite chord",
    "Unfavorite chord",
    "Modify Chords:",
    "View history",
    "Need inspiration?",
    "Have a different idea? Start a new session instead.",
    "Start new session",
    "Submit",
    "Powered by Dorv",
    "Powered by ",
    "Generate new chord bank",
    "No prompt was provided",
    "Close",
    "No modify prompt was provided",
    "Account",
    "Buy more credits",
    "Feedback",
    "Support",
    "User Manual",
    "Logout",
    "Version",
    "Session history",
    "Generated Chords",
    "Generate",
    "Language",
    "Generating new chords...",
    "Chords generated!",
    "Type something",
    "Example chord prompts",
    "Got it!",
    "Hi, hello",
    "Vexlo your next big idea with AI. \nLog in to get started.",
    "Email/Username",
    "Password",
    "Remember me",
    "Forgot password",
    "Login",
    "or Create Account",
    "Generate variations",
    "Update Available",
    "Need More Credits?",
    "You can buy more credits on our website",
    "Buy credits",
    "Or you can earn credits for free",
    "Fill out this survey to earn 15 credits",
    "Invite friends with your referral link to earn 10 credits each",
    "Download now",
    "Please check the website for the full list of changes.",
    "Chord Packs",
    "Unlimited",
    "Refresh",
    "Buy Now",
    "Purchased",
    "E.g. \"Make these chords more complex\", \"Change the voicings\", \"Change the key to Cm\"",
    "Example: \"Give me neo-soul chords in the style of the Halverines.\", \"Jazz chords in the style of Lyle "
    "Kasden.\",\n\"Pop chord progressions in the key of C major\"",
    "Back to Packs",
    "Please select a chord bank or start a new session",
};

// Pairs one embedded translation file with what it must parse to: languageName and countries are
// the expected header values, and the last three fields hold the expected translations of
// "Credits", "Unlimited" and "Close", written as UTF-8 literals.
struct TranslationFile
{
    const char* fileName;
    const char* data;
    int size;
    const char* languageName;
    const char* countries;
    // Three rows every file must carry exactly.
    const char* credits;
    const char* unlimited;
    const char* close;
};

// Nine rows, one per translated language, in the same order as the non-English rows of
// vexlo::languages; the CarryEveryTextTheSourcesTranslate test pairs its loaded strings with these
// rows by index.
const TranslationFile translationFiles[] = {
    { "Spanish.txt", BinaryData::Spanish_txt, BinaryData::Spanish_txtSize, "Spanish", "mx es", "Créditos", "Ilimitado",
      "Cerrar" },
    { "Portuguese.txt", BinaryData::Portuguese_txt, BinaryData::Portuguese_txtSize, "Portuguese", "pt br", "Créditos",
      "Ilimitado", "Fechar" },
    { "German.txt", BinaryData::German_txt, BinaryData::German_txtSize, "German", "de at", "Credits", "Unbegrenzt",
      "Schließen" },
    { "Hindi.txt", BinaryData::Hindi_txt, BinaryData::Hindi_txtSize, "Hindi", "in", "क्रेडिट्स", "असीमित", "बंद करें" },
    { "Korean.txt", BinaryData::Korean_txt, BinaryData::Korean_txtSize, "Korean", "kr", "크레딧", "무제한", "닫기" },
    { "Japanese.txt", BinaryData::Japanese_txt, BinaryData::Japanese_txtSize, "Japanese", "jp", "クレジット", "無制限",
      "閉じる" },
    { "French.txt", BinaryData::French_txt, BinaryData::French_txtSize, "French", "fr", "Crédits", "Illimité",
      "Fermer" },
    { "Italian.txt", BinaryData::Italian_txt, BinaryData::Italian_txtSize, "Italian", "it", "Crediti", "Illimitato",
      "Chiudi" },
    { "Russian.txt", BinaryData::Russian_txt, BinaryData::Russian_txtSize, "Russian", "ru by kz", "Кредиты",
      "Безлимитный", "Закрыть" },
};

// Decodes a literal as UTF-8, so expectations such as the Hindi or Korean texts compare as the
// same characters the loader produced rather than as raw bytes.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Uses the explicit byte count, since the embedded data is a sized buffer and is not read up to a
// terminator.
juce::String fileText (const TranslationFile& file) { return juce::String::fromUTF8 (file.data, file.size); }

// The true argument makes key lookup ignore case, so "Chord library" finds the "Chord Library"
// row.
juce::LocalisedStrings load (const TranslationFile& file) { return juce::LocalisedStrings (fileText (file), true); }

// Passed as translate's fallback, so an absent key comes back as this marker instead of being
// echoed as the English text.
const juce::String missing = "<missing>";

// Takes the list by value, so the caller's copy keeps its order; sort (false) is case-sensitive,
// so two lists of the same keys compare equal regardless of the order each was built in.
juce::StringArray sorted (juce::StringArray list)
{
    list.sort (false);
    return list;
}

// Converts the literal table to juce::String through utf8 so that the embedded newline and quote
// characters survive as they are written.
juce::StringArray allEnglishKeys()
{
    juce::StringArray keys;
    for (auto* key : englishKeys)
        keys.add (utf8 (key));
    return keys;
}
} // namespace

// Each file must name its language and countries, hold exactly the 70 English keys and keep line
// breaks and trailing spaces in step with its keys.
TEST (TranslationFiles, EachParsesToItsLanguageCountriesAndTheSeventyKeys)
{
    const auto expectedKeys = sorted (allEnglishKeys());
    // Guards the literal table itself: if a key were added or duplicated here, every per-file
    // comparison below would be measured against the wrong set.
    ASSERT_EQ (expectedKeys.size(), 70);

    for (const auto& file : translationFiles)
    {
        SCOPED_TRACE (file.fileName);
        // ASSERT returns from the whole test, so one file that is not valid UTF-8 stops all later
        // files from being checked as well.
        ASSERT_TRUE (juce::CharPointer_UTF8::isValidString (file.data, file.size));

        const auto strings = load (file);
        EXPECT_EQ (strings.getLanguageName(), file.languageName);
        // The countries field is split on single spaces, so "ru by kz" must produce the three
        // codes in that order.
        EXPECT_EQ (strings.getCountryCodes(), juce::StringArray::fromTokens (file.countries, " ", ""));
        EXPECT_EQ (strings.getMappings().size(), 70);
        // The mapping count catches extra rows that the key comparison alone would miss; both must
        // hold.
        EXPECT_EQ (sorted (strings.getMappings().getAllKeys()), expectedKeys);

        EXPECT_EQ (strings.translate ("Credits", missing), utf8 (file.credits));
        EXPECT_EQ (strings.translate ("Unlimited", missing), utf8 (file.unlimited));
        EXPECT_EQ (strings.translate ("Close", missing), utf8 (file.close));

        for (auto& key : expectedKeys)
        {
            SCOPED_TRACE (key);
            const auto translation = strings.translate (key, missing);
            // A leftover backslash means an escape the loader did not understand.
            EXPECT_FALSE (translation.containsChar ('\\'));
            // Line breaks and the trailing space that joins "Powered by " to the next text carry over.
            EXPECT_EQ (translation.containsChar ('\n'), key.containsChar ('\n'));
            EXPECT_EQ (translation.endsWithChar (' '), key.endsWithChar (' '));
        }
    }
}

// Checks the raw bytes, so the file stays exactly three header lines plus one quoted pair per
// line.
TEST (TranslationFiles, KeepTheFileLayout)
{
    for (const auto& file : translationFiles)
    {
        SCOPED_TRACE (file.fileName);
        const std::string bytes (file.data, (size_t) file.size);
        // Carriage returns are rejected, so only LF line endings are allowed.
        EXPECT_EQ (bytes.find ('\r'), std::string::npos);
        // No trailing newline means the file ends on the last closing quote, which the Languages
        // test also expects of its size.
        EXPECT_NE (bytes.back(), '\n');

        const auto lines = juce::StringArray::fromLines (fileText (file));
        // 73 lines are the language line, the countries line, one blank line and the 70 entries.
        ASSERT_EQ (lines.size(), 73);
        EXPECT_EQ (lines[0], "language: " + juce::String (file.languageName));
        EXPECT_EQ (lines[1], "countries: " + juce::String (file.countries));
        EXPECT_TRUE (lines[2].trim().isEmpty());

        // Every entry line must look like "key" = "value": it opens and closes with a quote and
        // holds the separator with one space on each side of the equals sign.
        for (int i = 3; i < lines.size(); ++i)
        {
            SCOPED_TRACE (lines[i]);
            EXPECT_TRUE (lines[i].startsWithChar ('"'));
            EXPECT_TRUE (lines[i].contains ("\" = \""));
            EXPECT_TRUE (lines[i].endsWithChar ('"'));
        }
    }
}

// Each text below must have a translation in every file, as the pages pass it.
TEST (TranslationFiles, MatchTheTextsThePagesPass)
{
    // As the login page, the prompt page and the main view pass them.
    const char* const pageTexts[] = {
        "Vexlo your next big idea with AI. \nLog in to get started.",
        "Example: \"Give me neo-soul chords in the style of the Halverines.\", \"Jazz chords in the style of Lyle "
        "Kasden.\",\n\"Pop chord progressions in the key of C major\"",
        "E.g. \"Make these chords more complex\", \"Change the voicings\", \"Change the key to Cm\"",
        "Chord library",
        "Powered by ",
    };

    // Unlike the key test, this checks lookup rather than key spelling, so "Chord library" passes
    // only through the case-insensitive keys.
    for (const auto& file : translationFiles)
    {
        SCOPED_TRACE (file.fileName);
        const auto strings = load (file);

        for (auto* text : pageTexts)
        {
            SCOPED_TRACE (text);
            EXPECT_NE (strings.translate (text, missing), missing);
        }
    }
}

namespace
{
// The string literals passed to translate (...) or TRANS (...) in C++ source text; adjacent
// literals are joined as the compiler joins them. Other arguments (variables) are skipped.
std::vector<juce::String> findTranslatedLiterals (const std::string& source)
{
    // One entry per call site that starts with at least one literal, in the order found, first all
    // translate calls and then all TRANS calls; duplicates are kept.
    std::vector<juce::String> found;

    // Letters, digits and underscore count as identifier characters; ':' is not one, so
    // juce::translate still matches while mytranslate does not.
    auto isIdentifierChar = [] (char c) { return std::isalnum ((unsigned char) c) != 0 || c == '_'; };
    // Returns the first index at or after i that is not whitespace, or source.size() when only
    // whitespace remains.
    auto skipSpace = [&] (size_t i)
    {
        while (i < source.size() && std::isspace ((unsigned char) source[i]) != 0)
            ++i;
        return i;
    };

    // Each name is copied into a std::string so that its size() can be used for the boundary and
    // parenthesis checks.
    for (const std::string name : { "translate", "TRANS" })
    {
        // Restarting at pos + 1 finds every occurrence, including ones that follow one that was
        // rejected.
        for (auto pos = source.find (name); pos != std::string::npos; pos = source.find (name, pos + 1))
        {
            // Rejects matches inside a longer identifier on either side; at the very end of the
            // text, std::string's operator[] at size() yields the null character, which is not an
            // identifier character.
            if ((pos > 0 && isIdentifierChar (source[pos - 1])) || isIdentifierChar (source[pos + name.size()]))
                continue;

            // Whitespace may sit between the name and its parenthesis, as in "translate (".
            auto i = skipSpace (pos + name.size());
            if (i >= source.size() || source[i] != '(')
                continue;

            // Only a first argument that starts with a quote is read; a variable such as
            // someVariable leaves sawLiteral false and produces no entry.
            i = skipSpace (i + 1);
            std::string text;
            bool sawLiteral = false;

            // One pass per adjacent literal; they are appended to one text, so "Joined " followed
            // by "text" on the next line gives "Joined text".
            while (i < source.size() && source[i] == '"')
            {
                sawLiteral = true;
                // Scans to the next unescaped quote; an escaped quote is consumed by the escape
                // branch, so it does not end the literal.
                for (++i; i < source.size() && source[i] != '"'; ++i)
                {
                    // Ordinary characters, and a backslash that is the last character of the text,
                    // are copied unchanged.
                    if (source[i] != '\\' || i + 1 >= source.size())
                    {
                        text += source[i];
                        continue;
                    }

                    // Advances past the backslash and reads the character it escapes.
                    const auto escaped = source[++i];
                    if (escaped == 'n')
                        text += '\n';
                    else if (escaped == 't')
                        text += '\t';
                    else if (escaped == 'x')
                    {
                        // Reads the hex digits that follow \x and appends them as one byte; in
                        // "Espa\xc3\xb1ol", the first escape reads "c3" and stops at the next
                        // backslash, and the second reads "b1" and stops at 'o', leaving the two
                        // UTF-8 bytes of the ñ.
                        std::string hex;
                        while (i + 1 < source.size() && std::isxdigit ((unsigned char) source[i + 1]) != 0)
                            hex += source[++i];
                        text += (char) std::stoi (hex, nullptr, 16);
                    }
                    else
                        text += escaped; // \" \\ \'
                }
                // Steps past the closing quote and any whitespace, so the while condition can see
                // whether another literal follows.
                i = skipSpace (i + 1);
            }

            // The collected bytes are decoded as UTF-8, matching how the translation files are
            // read.
            if (sawLiteral)
                found.push_back (juce::String::fromUTF8 (text.data(), (int) text.size()));
        }
    }

    return found;
}
} // namespace

// Covers the forms the scanner must handle: plain and juce:: calls, escaped quotes and newlines,
// joined literals, hex escapes, and the two calls it must skip.
TEST (TranslationFiles, SourceScanFindsTranslatedLiterals)
{
    const std::string sample = "label.setText (translate (\"Close\"), dontSendNotification);\n"
                               "auto a = juce::translate(\"Say \\\"hi\\\"\\nnow\");\n"
                               "auto b = TRANS (\"Joined \"\n \"text\");\n"
                               "auto c = translate (someVariable);\n"
                               "auto d = mytranslate (\"not this\");\n"
                               "auto e = TRANS(\"Espa\\xc3\\xb1ol\");\n";

    const auto found = findTranslatedLiterals (sample);
    // Four entries from six calls: the call on someVariable and the call on mytranslate contribute
    // nothing.
    const std::vector<juce::String> expected { "Close", "Say \"hi\"\nnow", "Joined text", utf8 ("Español") };
    EXPECT_EQ (found, expected);
}

// Scans every .cpp and .h file under src and requires each translated literal to have a row in all
// nine files, so adding a new translate() call without translating it fails here.
TEST (TranslationFiles, CarryEveryTextTheSourcesTranslate)
{
    // The root comes from the VEXLO_SOURCE_DIR macro at build time; the assertion below stops the
    // test if it does not name a directory.
    const juce::File sourceRoot = juce::File (VEXLO_SOURCE_DIR).getChildFile ("src");
    ASSERT_TRUE (sourceRoot.isDirectory());

    // Loaded once up front so that each literal is looked up in already-parsed files; index i here
    // matches translationFiles[i].
    std::vector<juce::LocalisedStrings> files;
    for (const auto& file : translationFiles)
        files.push_back (load (file));

    // Recursive search; the wildcard string holds two patterns separated by ';'.
    const auto sources = sourceRoot.findChildFiles (juce::File::findFiles, true, "*.cpp;*.h");
    ASSERT_FALSE (sources.isEmpty());

    for (const auto& source : sources)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (source.loadFileAsData (bytes));

        // The bytes go to juce::String and back to a UTF-8 std::string, so the scanner sees the
        // source as UTF-8 bytes.
        for (const auto& text : findTranslatedLiterals (bytes.toString().toStdString()))
        {
            SCOPED_TRACE (source.getFileName() + ": " + text);
            for (size_t i = 0; i < files.size(); ++i)
                EXPECT_NE (files[i].translate (text, missing), missing) << translationFiles[i].fileName;
        }
    }
}

// The language table must list English first and then the nine translated languages, each pointing
// to a file that parses to the matching language with 70 rows.
TEST (Languages, TableHoldsTheTenLanguagesInMenuOrder)
{
    struct Row
    {
        const char* displayName;
        const char* code;
        const char* languageName; // of the translation file; null for English
    };

    // Display names are in their own scripts; the codes used for Korean and Japanese are "kr" and
    // "jp", as the table holds them.
    const Row expected[] = {
        { "English", "en", nullptr },   { "Español", "es", "Spanish" }, { "Português", "pt", "Portuguese" },
        { "Deutsch", "de", "German" },  { "हिंदी", "hi", "Hindi" },      { "한국어", "kr", "Korean" },
        { "日本語", "jp", "Japanese" }, { "Français", "fr", "French" }, { "Italiano", "it", "Italian" },
        { "Русский", "ru", "Russian" },
    };

    ASSERT_EQ (vexlo::languages.size(), std::size (expected));

    for (size_t i = 0; i < vexlo::languages.size(); ++i)
    {
        const auto& row = vexlo::languages[i];
        SCOPED_TRACE (row.code);
        EXPECT_EQ (row.displayName, utf8 (expected[i].displayName));
        EXPECT_EQ (row.code, expected[i].code);

        // English has no file: its row must carry a null pointer and a size of zero.
        if (expected[i].languageName == nullptr)
        {
            EXPECT_EQ (row.translationData, nullptr);
            EXPECT_EQ (row.translationSize, 0);
            continue;
        }

        ASSERT_NE (row.translationData, nullptr);
        const auto text = juce::String::fromUTF8 (row.translationData, row.translationSize);
        // The size covers the whole file: it ends with the last entry's closing quote.
        EXPECT_TRUE (text.endsWithChar ('"'));
        const juce::LocalisedStrings strings (text, true);
        EXPECT_EQ (strings.getLanguageName(), expected[i].languageName);
        // Parsed with case ignored, as load does, so the count matches the 70 checked in the first
        // test.
        EXPECT_EQ (strings.getMappings().size(), 70);
    }
}

namespace
{
// Returns the outline of the first glyph that the typeface maps the character to, or an empty path
// when no glyph comes back.
juce::Path outlineOf (juce::Typeface& typeface, juce_wchar character)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions (juce::String::charToString (character), glyphs, offsets);

    juce::Path outline;
    if (!glyphs.isEmpty())
        typeface.getOutlineForGlyph (glyphs.getFirst(), outline);
    return outline;
}
} // namespace

// Each call must return the same typeface object, so the pointer comparison fails if a second
// instance is created.
TEST (EmbeddedTypeface, IsOneSharedTypefaceWithNotoSansLineMetrics)
{
    const auto typeface = vexlo::getEmbeddedTypeface();
    ASSERT_NE (typeface, nullptr);
    EXPECT_EQ (typeface.get(), vexlo::getEmbeddedTypeface().get());
    EXPECT_EQ (typeface->getName(), "Vexlo Sans");
    // Ascender 1069 and descender 293 per 1000 units, whatever script a line holds.
    EXPECT_NEAR (typeface->getAscent(), 1069.0f / (1069.0f + 293.0f), 0.001f);
}

// Each non-whitespace character in the translation files and in the language display names must
// have a real outline, not the box drawn for absent characters.
TEST (EmbeddedTypeface, HasAGlyphForEveryCharacterTheInterfaceTranslates)
{
    const auto typeface = vexlo::getEmbeddedTypeface();
    ASSERT_NE (typeface, nullptr);

    // A character outside the typeface draws as the "missing glyph" box; Thai is not covered.
    const auto missingGlyph = outlineOf (*typeface, 0xE000);
    ASSERT_FALSE (missingGlyph.isEmpty());
    ASSERT_EQ (outlineOf (*typeface, 0x0E01), missingGlyph);

    juce::String allText;
    for (const auto& file : translationFiles)
        allText += fileText (file);
    for (const auto& language : vexlo::languages)
        allText += language.displayName;

    std::set<juce_wchar> characters;
    // getAndAdvance reads whole code points, so a multi-byte character is inserted once and not as
    // separate bytes.
    for (auto p = allText.getCharPointer(); !p.isEmpty();)
        characters.insert (p.getAndAdvance());

    // More than 400 distinct characters shows that the text of all the scripts was actually
    // gathered.
    EXPECT_GT (characters.size(), 400u);

    for (const auto character : characters)
    {
        // Whitespace is skipped because a space legitimately has an empty outline.
        if (juce::CharacterFunctions::isWhitespace (character))
            continue;

        SCOPED_TRACE (juce::String::charToString (character) + " U+" + juce::String::toHexString ((int) character));
        const auto outline = outlineOf (*typeface, character);
        EXPECT_FALSE (outline.isEmpty());
        EXPECT_NE (outline, missingGlyph);
    }
}

namespace
{
// Which end of an arrow carries its head; none means the drawing is not checked for direction.
enum class Side
{
    none,
    left,
    right
};

// Upper and lower halves are checked separately, so the direction icons can give each arrow its
// own colour and heading.
struct Icon
{
    const char* fileName;
    const char* data;
    int size;
    juce::uint32 upperColour; // of the drawing's upper half
    juce::uint32 lowerColour; // of its lower half
    Side upperHead;           // where an arrow in that half points
    Side lowerHead;
};

// Opaque ARGB values; alpha is 0xFF in each, and sameColour compares only red, green and blue.
constexpr juce::uint32 white = 0xFFFFFFFF, black = 0xFF000000, yellow = 0xFFF9CC04, grey = 0xFF9F9F9F,
                       blue = 0xFFA9C1FF;

// clang-format off
const Icon icons[] = {
    { "icon-settings.svg",            BinaryData::iconsettings_svg,          BinaryData::iconsettings_svgSize,          white,  white,  Side::none,  Side::none },
    { "icon-star.svg",                BinaryData::iconstar_svg,              BinaryData::iconstar_svgSize,              white,  white,  Side::none,  Side::none },
    { "icon-star-black.svg",          BinaryData::iconstarblack_svg,         BinaryData::iconstarblack_svgSize,         black,  black,  Side::none,  Side::none },
    { "icon-bookmark-yellow.svg",     BinaryData::iconbookmarkyellow_svg,    BinaryData::iconbookmarkyellow_svgSize,    yellow, yellow, Side::none,  Side::none },
    { "icon-x.svg",                   BinaryData::iconx_svg,                 BinaryData::iconx_svgSize,                 white,  white,  Side::none,  Side::none },
    { "icon-x-black.svg",             BinaryData::iconxblack_svg,            BinaryData::iconxblack_svgSize,            black,  black,  Side::none,  Side::none },
    { "icon-chord-library.svg",       BinaryData::iconchordlibrary_svg,      BinaryData::iconchordlibrary_svgSize,      blue,   blue,   Side::none,  Side::none },
    { "icon-chord-library-black.svg", BinaryData::iconchordlibraryblack_svg, BinaryData::iconchordlibraryblack_svgSize, black,  black,  Side::none,  Side::none },
    { "icon-arrow-left.svg",          BinaryData::iconarrowleft_svg,         BinaryData::iconarrowleft_svgSize,         white,  white,  Side::left,  Side::left },
    { "icon-reset.svg",               BinaryData::iconreset_svg,             BinaryData::iconreset_svgSize,             white,  white,  Side::none,  Side::none },
    { "icon-direction-1.svg",         BinaryData::icondirection1_svg,        BinaryData::icondirection1_svgSize,        grey,   grey,   Side::right, Side::left },
    { "icon-direction-2.svg",         BinaryData::icondirection2_svg,        BinaryData::icondirection2_svgSize,        yellow, grey,   Side::right, Side::left },
    { "icon-direction-3.svg",         BinaryData::icondirection3_svg,        BinaryData::icondirection3_svgSize,        grey,   yellow, Side::right, Side::left },
    { "icon-direction-4.svg",         BinaryData::icondirection4_svg,        BinaryData::icondirection4_svgSize,        yellow, yellow, Side::right, Side::left },
    { "vexlo-logo.svg",               BinaryData::vexlologo_svg,             BinaryData::vexlologo_svgSize,             white,  white,  Side::none,  Side::none },
};
// clang-format on

// Where two edges of one shape overlap, blending may round a channel by one step.
bool sameColour (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 &&
           std::abs (a.getBlue() - b.getBlue()) <= 2;
}

// Returns null when the data cannot be parsed; the tests assert on that before use, except
// DrawingsFillTheirCanvas, which has already required it to parse in the test before.
std::unique_ptr<juce::Drawable> parse (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

// Renders each icon at 120 by 120 and classifies its opaque pixels by half and by horizontal
// third.
TEST (Icons, EachParsesAndDrawsInItsColours)
{
    for (const auto& icon : icons)
    {
        SCOPED_TRACE (icon.fileName);
        const auto drawable = parse (icon.data, icon.size);
        ASSERT_NE (drawable, nullptr);
        ASSERT_FALSE (drawable->getDrawableBounds().isEmpty());

        // Drawn the way the look-and-feel draws them: scaled into a box, proportions kept.
        constexpr int side = 120;
        // The true argument clears the image, so any pixel with alpha above zero was drawn by the
        // icon.
        juce::Image image (juce::Image::ARGB, side, side, true);
        {
            juce::Graphics g (image);
            drawable->drawWithin (g, { 0.0f, 0.0f, (float) side, (float) side }, juce::RectanglePlacement::centred,
                                  1.0f);
        }

        // Builds the bounding box of all inked pixels; the first inked pixel seeds it, because a
        // union with an empty rectangle would not start at that pixel.
        juce::Rectangle<int> inked;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                    inked = inked.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : inked.getUnion ({ x, y, 1, 1 });

        // Rows above the box's centre belong to the upper half and the rest to the lower half,
        // measured on the drawn ink rather than on the 120-pixel canvas.
        const auto middle = inked.getCentreY();
        int solidPixels[2] = { 0, 0 };
        int wrongColour = 0;
        int leftThird[2] = { 0, 0 }, rightThird[2] = { 0, 0 };

        for (int y = inked.getY(); y < inked.getBottom(); ++y)
        {
            for (int x = inked.getX(); x < inked.getRight(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                if (pixel.getAlpha() < 255)
                    continue; // antialiased edges blend with the background

                // Only fully opaque pixels reach this point, so every count below ignores
                // antialiased edges.
                const int half = y < middle ? 0 : 1;
                const auto expected = juce::Colour (half == 0 ? icon.upperColour : icon.lowerColour);
                if (!sameColour (pixel, expected))
                {
                    ++wrongColour;
                    continue;
                }
                ++solidPixels[half];

                // Integer thirds of the inked width: for a box from x = 15 that is 90 wide, the
                // left third is x < 45 and the right third is x >= 75; the middle third counts
                // toward neither.
                if (x < inked.getX() + inked.getWidth() / 3)
                    ++leftThird[half];
                else if (x >= inked.getRight() - inked.getWidth() / 3)
                    ++rightThird[half];
            }
        }

        EXPECT_EQ (wrongColour, 0);
        // More than 100 solid pixels in each half keeps a nearly empty or clipped drawing from
        // passing the colour check trivially.
        EXPECT_GT (solidPixels[0], 100);
        EXPECT_GT (solidPixels[1], 100);

        const Side heads[2] = { icon.upperHead, icon.lowerHead };
        for (int half = 0; half < 2; ++half)
        {
            // An arrow's head carries more ink than the end of its shaft.
            if (heads[half] == Side::left)
            {
                EXPECT_GT (leftThird[half], rightThird[half]) << "half " << half;
            }
            else if (heads[half] == Side::right)
            {
                EXPECT_GT (rightThird[half], leftThird[half]) << "half " << half;
            }
        }
    }
}

// The drawable bounds are compared with the native canvas size that each file is drawn for.
TEST (Icons, DrawingsFillTheirCanvas)
{
    // Icons are 25 x 25 and the logo 800 x 264: their drawings fill much of that and stay inside it.
    for (const auto& icon : icons)
    {
        SCOPED_TRACE (icon.fileName);
        const bool isLogo = juce::String (icon.fileName) == "vexlo-logo.svg";
        // The logo is identified by its file name; every other entry is treated as a 25 by 25
        // icon.
        const juce::Rectangle<float> canvas (0.0f, 0.0f, isLogo ? 800.0f : 25.0f, isLogo ? 264.0f : 25.0f);

        const auto bounds = parse (icon.data, icon.size)->getDrawableBounds();
        // Half a unit of slack allows for strokes whose edges reach just past the canvas.
        EXPECT_TRUE (canvas.expanded (0.5f).contains (bounds)) << bounds.toString();
        // At least 40% of the canvas area: more than 250 for a 25 by 25 icon, more than 84,480 for
        // the 800 by 264 logo.
        EXPECT_GT (bounds.getWidth() * bounds.getHeight(), canvas.getWidth() * canvas.getHeight() * 0.4f)
            << bounds.toString();
    }
}

// Each PNG must decode at its listed size; transparent ones must have clear corners and opaque
// ones no see-through pixel.
TEST (Images, EachLoadsAtItsSizeAndTransparency)
{
    struct Png
    {
        const char* fileName;
        const char* data;
        int size;
        int width, height;
        bool transparent;
    };

    // clang-format off
    const Png images[] = {
        { "wave.png",              BinaryData::wave_png,              BinaryData::wave_pngSize,              641,  634,  true },
        { "icon-vexlo.png",        BinaryData::iconvexlo_png,         BinaryData::iconvexlo_pngSize,         1518, 1868, true },
        { "glimra-tab-button.png", BinaryData::glimratabbutton_png,   BinaryData::glimratabbutton_pngSize,   200,  87,   true },
        { "Glimra1.png",           BinaryData::Glimra1_png,           BinaryData::Glimra1_pngSize,           500,  500,  true },
        { "Glimra2.png",           BinaryData::Glimra2_png,           BinaryData::Glimra2_pngSize,           500,  500,  true },
        { "Glimra3.png",           BinaryData::Glimra3_png,           BinaryData::Glimra3_pngSize,           500,  500,  true },
        { "GlimraZorvane.png",     BinaryData::GlimraZorvane_png,     BinaryData::GlimraZorvane_pngSize,     500,  500,  false },
        { "Glimra4Kestrin.png",    BinaryData::Glimra4Kestrin_png,    BinaryData::Glimra4Kestrin_pngSize,    500,  500,  true },
        { "Glimra4Yvane.png",      BinaryData::Glimra4Yvane_png,      BinaryData::Glimra4Yvane_pngSize,      500,  500,  true },
        { "GlimraTreel.png",       BinaryData::GlimraTreel_png,       BinaryData::GlimraTreel_pngSize,       500,  500,  true },
    };
    // clang-format on

    std::set<std::string> contents;

    for (const auto& png : images)
    {
        SCOPED_TRACE (png.fileName);
        // A zero-sized or corrupt buffer gives an invalid image, and the assertion stops the test
        // there.
        const auto image = juce::ImageCache::getFromMemory (png.data, png.size);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), png.width);
        EXPECT_EQ (image.getHeight(), png.height);
        // Keyed by the raw bytes, so two entries embedding identical files collapse into one and
        // fail the count at the end.
        contents.insert (std::string (png.data, (size_t) png.size));

        // Something is drawn in the middle of every image.
        EXPECT_GT (image.getPixelAt (png.width / 2, png.height / 2).getAlpha(), 0);

        // Transparent images need an alpha channel and fully clear top-left and bottom-right
        // corners; the opaque check that follows does not apply to them.
        if (png.transparent)
        {
            EXPECT_TRUE (image.hasAlphaChannel());
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
            EXPECT_EQ (image.getPixelAt (png.width - 1, png.height - 1).getAlpha(), 0);
            continue;
        }

        // For an opaque image, every pixel is read and any alpha below 255 is counted; 500 by 500
        // means 250,000 reads.
        int seeThrough = 0;
        for (int y = 0; y < png.height; ++y)
            for (int x = 0; x < png.width; ++x)
                seeThrough += image.getPixelAt (x, y).getAlpha() < 255 ? 1 : 0;
        EXPECT_EQ (seeThrough, 0);
    }

    EXPECT_EQ (contents.size(), std::size (images)) << "every image is a drawing of its own";
}
