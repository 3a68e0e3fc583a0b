// Screening of outside JSON before juce::JSON::parse, and the bounded stream reader.

#include "core/SafeJson.h"

#include <gtest/gtest.h>

namespace
{
// Wraps inner in depth pairs of brackets, so nested (2, "1") gives "[[1]]" and each "[" counts as
// one level.
juce::String nested (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (SafeJson, BoundsOnDepthSizeAndNumbers)
{
    const auto eighteen = juce::String::repeatedString ("9", 18);
    const auto nineteen = eighteen + "9";
    // Put inside a string, these closers must not cancel the openers that follow, so nested (70)
    // after them, plus the outer bracket, still makes 71 levels and is rejected.
    const auto manyClosers = juce::String::repeatedString ("]", 100);

    struct Case
    {
        juce::String name, text;
        // The expected answer of both the screen and the parser.
        bool accepted;
    };
    const Case cases[] = {
        { "as deep as allowed", nested (vexlo::safeJson::maxDepth), true },
        { "one level deeper", nested (vexlo::safeJson::maxDepth + 1), false },
        { "objects count as levels",
          juce::String::repeatedString ("{\"a\":", 65) + "1" + juce::String::repeatedString ("}", 65), false },
        { "brackets inside a string do not count", "[\"" + juce::String::repeatedString ("[", 100) + "\"]", true },
        { "closers inside a string hide no nesting", "[\"" + manyClosers + "\"," + nested (70) + "]", false },
        { "single quotes are strings too", "['" + manyClosers + "'," + nested (70) + "]", false },
        { "an escaped quote stays inside the string", "[\"\\\"" + manyClosers + "\"," + nested (70) + "]", false },
        { "eighteen digits", "[" + eighteen + "]", true },
        { "nineteen digits overflow the reader", "[" + nineteen + "]", false },
        { "a long exponent too", "[1e" + nineteen + "]", false },
        { "an exponent of eight digits", "[1.5e-12345678, 2E+12345678, 3e12345678]", true },
        { "an exponent of ten digits overflows the int it is read into", "[76e0888888877]", false },
        { "a signed exponent of nine digits", "[7e-123456789]", false },
        { "an e that starts no exponent", "[\"e\", true, 1, 123456789012]", true },
        { "long digit runs inside strings are text", "[\"" + nineteen + nineteen + "\"]", true },
        { "digits split by a point", "[" + eighteen + "." + eighteen + "]", true },
    };

    // Every case is valid JSON, so the parser returns void exactly when the screen rejects the
    // text.
    for (const auto& c : cases)
    {
        EXPECT_EQ (vexlo::isJsonWithinBounds (c.text), c.accepted) << c.name;
        EXPECT_EQ (vexlo::parseJsonSafely (c.text).isVoid(), !c.accepted) << c.name;
    }

    // With a depth bound of 1 and a limit of 7, the 7-character text passes and the 8-character
    // one fails, so the size limit is inclusive.
    EXPECT_TRUE (vexlo::isJsonWithinBounds ("[\"abc\"]", 1, 7));
    EXPECT_FALSE (vexlo::isJsonWithinBounds ("[\"abcd\"]", 1, 7));
}

TEST (SafeJson, VoidMeansNotJson)
{
    // Blank text, bare scalars, truncated or malformed text and markup all come back void; only
    // the object and the array below do not.
    for (const char* text : { "", "   ", "null", "42", "\"text\"", "{", "{\"a\":}", "<html>" })
        EXPECT_TRUE (vexlo::parseJsonSafely (text).isVoid()) << text;

    EXPECT_TRUE (vexlo::parseJsonSafely ("{}").isObject());
    EXPECT_TRUE (vexlo::parseJsonSafely ("[]").isArray());
    EXPECT_EQ (vexlo::parseJsonSafely (R"({"a":[1,{"b":"c"}]})")["a"][1]["b"].toString(), "c");
}

TEST (SafeJson, BoundedStreamReading)
{
    auto read = [] (const juce::MemoryBlock& data, std::size_t limit)
    {
        // The false keeps no internal copy, so the stream reads the block in place.
        juce::MemoryInputStream in (data, false);
        return vexlo::readBoundedText (in, limit);
    };

    juce::MemoryBlock exact ("x", 1);
    // The size check counts raw bytes, not text: 40000 bytes pass a limit of 40000 and fail one of
    // 39999.
    exact.setSize (40000, true); // zeros after the first byte end the text
    EXPECT_TRUE (read (exact, 40000).has_value());
    EXPECT_FALSE (read (exact, 39999).has_value());
    // An empty stream under a zero limit still yields a value, an empty one.
    EXPECT_TRUE (read ({}, 0).has_value());

    const juce::String text = juce::String::fromUTF8 ("{\"name\":\"Fmaj9 \xe2\x99\xad\"}");
    juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    EXPECT_EQ (read (utf8, 1000).value(), text);

    // UTF-16 with a byte-order mark is read as text too.
    juce::MemoryOutputStream utf16;
    // The bytes 0xff 0xfe are the little-endian byte-order mark, matching writeShort's
    // little-endian output.
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto c : juce::String ("[1]"))
        utf16.writeShort ((short) c);
    EXPECT_EQ (read (utf16.getMemoryBlock(), 1000).value(), "[1]");
}
