// Screening of outside JSON before juce::JSON::parse, and the bounded stream reader.

#include "core/SafeJson.h"

#include <gtest/gtest.h>

namespace
{
// Builds depth opening brackets, then inner, then as many closing brackets; for example nested (2,
// "x") gives "[[x]]", which is two levels deep.
juce::String nested (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}
} // namespace

TEST (SafeJson, BoundsOnDepthSizeAndNumbers)
{
    // Eighteen nines fit in an int64, while nineteen nines (about 9.99e18) exceed its largest
    // value of 9223372036854775807, so these two runs sit on either side of the number bound.
    const auto eighteen = juce::String::repeatedString ("9", 18);
    const auto nineteen = eighteen + "9";
    // A hundred closers inside a string would cancel the 70 real levels that follow if quoted text
    // were not skipped; the cases that use this are refused only if it is skipped.
    const auto manyClosers = juce::String::repeatedString ("]", 100);

    struct Case
    {
        juce::String name, text;
        bool accepted;
    };
    // Each text is judged twice: the screening must give the verdict in the row, and the parse
    // must come back void exactly when that verdict is a refusal.
    const Case cases[] = {
        { "as deep as allowed", nested (vexlo::safeJson::maxDepth), true },
        { "one level deeper", nested (vexlo::safeJson::maxDepth + 1), false },
        { "objects count as levels",
          juce::String::repeatedString ("{\"a\":", 65) + "1" + juce::String::repeatedString ("}", 65), false },
        { "brackets inside a string do not count", "[\"" + juce::String::repeatedString ("[", 100) + "\"]", true },
        { "closers inside a string hide no nesting", "[\"" + manyClosers + "\"," + nested (70) + "]", false },
        { "single quotes are strings too", "['" + manyClosers + "'," + nested (70) + "]", false },
        { "an escaped quote stays inside the string", "[\"\\\"" + manyClosers + "\"," + nested (70) + "]", false },
        { "the largest int64", "[9223372036854775807, -9223372036854775807]", true },
        { "nineteen digits beyond the int64 range", "[9223372036854775808]", false },
        { "the smallest int64 is summed as a positive number first", "[-9223372036854775808]", false },
        { "twenty digits", "[" + nineteen + "9]", false },
        { "leading zeros add nothing to the sum", "[" + juce::String::repeatedString ("0", 40) + "7]", true },
        { "a long fraction", "[0." + nineteen + nineteen + "1]", true },
        { "an integer part too long for the int64 before a point", "[" + nineteen + "9.5]", false },
        { "an integer part too long for the int64 before an exponent", "[" + nineteen + "9e2]", false },
        { "a long exponent", "[1e" + nineteen + "]", false },
        { "an exponent of nine significant digits",
          "[1.5e-123456789, 2E+987654321, 3e123456789, 4.e5, 76e0888888877, -0.5e-0000000000999999999]", true },
        { "an exponent of ten significant digits overflows the int it is read into", "[1e2147483648]", false },
        { "after a point", "[1.5e1234567890]", false },
        { "after a point without digits", "[1.e1234567890]", false },
        { "juce reads the character after a minus as a digit", "[-x" + juce::String::repeatedString ("1", 18) + "]",
          false },
        { "a minus at the end of the text", "[1, -", false },
        { "a minus and blanks at the end of the text", "[1, - \t", false },
        { "blanks after a minus", "[- \t" + eighteen + ", -  9223372036854775807]", true },
        { "an e that starts no exponent", "[\"e\", true, 1, 123456789012]", true },
        { "long digit runs inside strings are text", "[\"" + nineteen + nineteen + "\"]", true },
        { "digits split by a point", "[" + eighteen + "." + eighteen + "]", true },
        { "digit runs that no valid JSON holds may be refused", "[1 " + nineteen + "9]", false },
    };

    for (const auto& c : cases)
    {
        // The case name is streamed into the failure message, so a failing row can be identified
        // without counting array entries.
        EXPECT_EQ (vexlo::isJsonWithinBounds (c.text), c.accepted) << c.name;
        EXPECT_EQ (vexlo::parseJsonSafely (c.text).isVoid(), !c.accepted) << c.name;
    }

    // A zero byte inside a reply ends the text for most readers, but juce's number reader takes one
    // right after a minus as a digit and reads on: here into a sum that overflows the int64.
    {
        // The zero sits after "- " and before the digits, so a reader that stops at a zero would
        // see only a minus, while one that reads on meets a sum beyond the int64.
        const char reply[] = "{\"x\":[- \0"
                             "844674407370955160]}";
        // The size is sizeof minus one, which leaves out the terminating zero the literal adds but
        // keeps the zero inside the reply and every digit after it in the stream.
        juce::MemoryInputStream stream (reply, sizeof (reply) - 1, false);
        const auto text = vexlo::readBoundedText (stream);
        ASSERT_TRUE (text.has_value());
        EXPECT_FALSE (vexlo::isJsonWithinBounds (*text));
        EXPECT_TRUE (vexlo::parseJsonSafely (*text).isVoid());
    }

    // "[\"abc\"]" is seven characters and "[\"abcd\"]" eight, and both nest one level deep, so
    // with these arguments the eighth character alone decides the refusal.
    EXPECT_TRUE (vexlo::isJsonWithinBounds ("[\"abc\"]", 1, 7));
    EXPECT_FALSE (vexlo::isJsonWithinBounds ("[\"abcd\"]", 1, 7));
}

TEST (SafeJson, VoidMeansNotJson)
{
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
        juce::MemoryInputStream in (data, false);
        return vexlo::readBoundedText (in, limit);
    };

    juce::MemoryBlock exact ("x", 1);
    // The block is 40000 bytes: an x followed by 39999 zero bytes.
    exact.setSize (40000, true); // zeros after the first byte end the text
    EXPECT_TRUE (read (exact, 40000).has_value());
    // The limit counts bytes read from the stream, not the characters of the text, which end at
    // the first zero; one byte under the block's size refuses it.
    EXPECT_FALSE (read (exact, 39999).has_value());
    // An empty stream with a limit of zero still yields a value, the empty text, rather than a
    // refusal.
    EXPECT_TRUE (read ({}, 0).has_value());

    // The flat sign is three bytes in UTF-8, so the stream holds more bytes than the string has
    // characters, and the round trip checks that they are decoded and not kept as single bytes.
    const juce::String text = juce::String::fromUTF8 ("{\"name\":\"Fmaj9 \xe2\x99\xad\"}");
    juce::MemoryBlock utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8());
    EXPECT_EQ (read (utf8, 1000).value(), text);

    // UTF-16 with a byte-order mark is read as text too.
    juce::MemoryOutputStream utf16;
    // The bytes 0xff 0xfe are the little-endian byte-order mark, which matches writeShort, since
    // juce writes shorts little-endian.
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto c : juce::String ("[1]"))
        utf16.writeShort ((short) c);
    EXPECT_EQ (read (utf16.getMemoryBlock(), 1000).value(), "[1]");
}
