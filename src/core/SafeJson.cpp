#include "core/SafeJson.h"

#include <limits>

namespace vexlo
{
namespace
{
// juce's number reader adds the digits of a number's integer part into an int64 before it looks
// at a point or an exponent; after a '-' its first character counts as a digit whatever it is.
// Tracks that sum exactly and tells when it would leave the int64 range.
class IntegerPart
{
public:
    void start (juce::juce_wchar first)
    {
        value = (juce::int64) first - '0';
        active = true;
    }

    // False when adding the digit would overflow juce's sum.
    bool add (int digit)
    {
        constexpr auto limit = std::numeric_limits<juce::int64>::max();
        if (value >= 0 ? value > (limit - digit) / 10 : value < (std::numeric_limits<juce::int64>::min() + 9) / 10)
            return false;
        value = value * 10 + digit;
        return true;
    }

    bool active = false;

private:
    juce::int64 value = 0;
};
} // namespace

bool isJsonWithinBounds (const juce::String& text, int maxDepth, std::size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() > maxBytes)
        return false;

    // Strings are tracked exactly as juce's parser reads them (either quote, a backslash takes the
    // next character), so brackets and digits inside a string neither count nor hide real nesting.
    // Digits after a point are read by juce's double reader, which keeps 18 significant digits and
    // cannot overflow, so fractions have no bound. Runs that no valid JSON could hold (after a
    // syntax error) may be judged more strictly than the parser, which stops there.
    int depth = 0;
    IntegerPart integer;
    bool fraction = false;      // in the digits after a number's point
    bool afterMinus = false;    // juce reads the character after '-' (and blanks) as a number's first digit
    bool exponentStart = false; // just after an exponent's "e" (or its sign): digits that follow are the exponent's
    int exponentDigits = -1;    // significant digits of the exponent being read; -1 outside one
    juce::juce_wchar quote = 0;

    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quote != 0)
        {
            if (c == '\\')
            {
                if (p.isEmpty())
                    break;
                p.getAndAdvance();
            }
            else if (c == quote)
            {
                quote = 0;
            }
            continue;
        }

        const bool isDigit = c >= '0' && c <= '9';

        if (afterMinus)
        {
            if (juce::CharacterFunctions::isWhitespace (c))
                continue;
            afterMinus = false;
            integer.start (c);
            continue;
        }

        if (isDigit)
        {
            if (exponentStart || exponentDigits >= 0)
            {
                // juce's reader accumulates the exponent's significant digits into an int, then adds
                // at most the text's length: nine digits cannot overflow it.
                exponentStart = false;
                exponentDigits = juce::jmax (0, exponentDigits);
                if ((exponentDigits > 0 || c != '0') && ++exponentDigits > safeJson::maxExponentDigits)
                    return false;
            }
            else if (integer.active)
            {
                if (!integer.add ((int) (c - '0')))
                    return false;
            }
            else if (!fraction)
            {
                integer.start (c);
            }
            continue;
        }

        const bool startsExponent = (c == 'e' || c == 'E') && (integer.active || fraction);
        const bool signOfExponent = (c == '+' || c == '-') && exponentStart;

        fraction = c == '.' && integer.active;
        exponentStart = startsExponent || signOfExponent;
        if (!exponentStart)
            exponentDigits = -1;
        integer.active = false;
        afterMinus = c == '-' && !signOfExponent;

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return false;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }

    // A minus with nothing after it: juce's reader takes the terminating zero as the number's first
    // digit and reads on past it, beyond the text's end or into whatever follows a zero byte inside
    // the text (where this scan stopped).
    return !afterMinus;
}

juce::var parseJsonSafely (const juce::String& text, int maxDepth, std::size_t maxBytes)
{
    if (!isJsonWithinBounds (text, maxDepth, maxBytes))
        return {};

    juce::var result;
    if (juce::JSON::parse (text, result).failed())
        return {};
    return result;
}

std::optional<juce::String> readBoundedText (juce::InputStream& stream, std::size_t maxBytes)
{
    // Room doubles as the text grows (starting from the stream's length where it is known):
    // growing by a chunk at a time would copy a long text over and over.
    const auto length = stream.getTotalLength();
    juce::MemoryBlock data (length > 0 ? (std::size_t) juce::jmin<juce::int64> (length, (juce::int64) maxBytes) + 2
                                       : (std::size_t) 65536);
    std::size_t used = 0;
    constexpr std::size_t chunkSize = 16384;

    for (;;)
    {
        // One byte past the bound is enough to tell that the stream is too large.
        const auto room = maxBytes - used;
        const auto wanted = room >= chunkSize ? chunkSize : room + 1;

        if (data.getSize() < used + wanted)
            data.setSize (juce::jmax (used + wanted, data.getSize() * 2), false);

        const auto got = stream.read (static_cast<char*> (data.getData()) + used, (int) wanted);
        if (got <= 0)
            break;

        used += (std::size_t) got;
        if (used > maxBytes)
            return std::nullopt;
    }

    // A zero byte after the text: given nothing but a UTF-8 byte-order mark, JUCE's conversion
    // reads the byte after it.
    data.ensureSize (used + 1);
    static_cast<char*> (data.getData())[used] = 0;
    return juce::String::createStringFromData (data.getData(), (int) used);
}
} // namespace vexlo
