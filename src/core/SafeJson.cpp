#include "core/SafeJson.h"

namespace vexlo
{
bool isJsonWithinBounds (const juce::String& text, int maxDepth, std::size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() > maxBytes)
        return false;

    // Strings are tracked exactly as juce's parser reads them (either quote, a backslash takes the
    // next character), so brackets and digits inside a string neither count nor hide real nesting.
    int depth = 0;
    int digitRun = 0;
    int exponentRun = 0;
    bool exponentSign = false; // just after an exponent's "e" (or its sign): digits that follow are the exponent's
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

        if (c >= '0' && c <= '9')
        {
            // juce's parser reads an exponent into an int, so its digits have a bound of their own.
            if (exponentSign || exponentRun > 0)
            {
                exponentSign = false;
                if (++exponentRun > safeJson::maxExponentDigits)
                    return false;
            }
            else if (++digitRun > safeJson::maxDigitRun)
                return false;
            continue;
        }

        const bool startsExponent = (c == 'e' || c == 'E') && digitRun > 0;
        const bool signOfExponent = (c == '+' || c == '-') && exponentSign;
        exponentSign = startsExponent || signOfExponent;
        exponentRun = 0;
        digitRun = 0;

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
    return true;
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
