#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <limits>

namespace vexlo
{
// juce::var's own int conversion casts a double straight to int, which is undefined for values
// outside the int range (and NaN). Every reader of outside JSON converts through here instead:
// the same results as juce::var for every ordinary value, and a defined one for the rest.
inline juce::int64 varToInt64 (const juce::var& value) noexcept
{
    if (value.isDouble())
    {
        const double d = static_cast<double> (value);
        if (std::isnan (d))
            return 0;
        if (d >= 9.2e18)
            return std::numeric_limits<juce::int64>::max();
        if (d <= -9.2e18)
            return std::numeric_limits<juce::int64>::min();
        return static_cast<juce::int64> (d);
    }
    if (value.isInt64())
        return static_cast<juce::int64> (value);
    if (value.isString())
        return value.toString().getLargeIntValue();
    if (value.isInt() || value.isBool())
        return static_cast<int> (value);
    return 0;
}

// The low 32 bits of the value as a signed number (what a 32-bit field keeps).
inline int varToInt (const juce::var& value) noexcept
{
    if (value.isDouble())
    {
        const double d = static_cast<double> (value);
        if (std::isnan (d))
            return 0;
        return static_cast<int> (juce::jlimit (-2147483648.0, 2147483647.0, d));
    }
    return static_cast<int> (static_cast<juce::uint32> (static_cast<juce::uint64> (varToInt64 (value))));
}

// The low 8 bits, as a signed value (MIDI notes, transpose).
inline juce::int8 lowByteSigned (juce::int64 v) noexcept
{
    return static_cast<juce::int8> (static_cast<juce::uint8> (static_cast<juce::uint64> (v) & 0xffu));
}

// The low 8 bits, unsigned (8-bit settings).
inline juce::uint8 lowByte (juce::int64 v) noexcept
{
    return static_cast<juce::uint8> (static_cast<juce::uint64> (v) & 0xffu);
}
// atoi's reading of a text (blanks, a sign, then digits), without its overflow: the result is
// clamped to the int range.
inline int leadingInt (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    while (p.isWhitespace())
        ++p;

    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = (p.getAndAdvance() == '-');

    juce::int64 value = 0;
    while (p.isDigit())
    {
        value = juce::jmin<juce::int64> (value * 10 + (p.getAndAdvance() - '0'), 1LL << 32);
    }
    return (int) juce::jlimit<juce::int64> (std::numeric_limits<int>::min(), std::numeric_limits<int>::max(),
                                            negative ? -value : value);
}

// juce::var turns an object into "Object 0x<address>": a wrong-typed text key must not carry a
// memory address into the state or a request.
inline juce::String varToText (const juce::var& value)
{
    if (value.isObject() || value.isArray() || value.isBinaryData() || value.isMethod())
        return {};

    return value.toString();
}

// juce::var's bool conversion, without its int parse of strings that can overflow.
inline bool varToBool (const juce::var& value)
{
    if (value.isString())
    {
        const auto text = value.toString().trim();
        return varToInt (value) != 0 || text.equalsIgnoreCase ("true") || text.equalsIgnoreCase ("yes");
    }

    return static_cast<bool> (value);
}

// Calls visit for each element of a JSON array; anything else is an empty list.
template <typename Visit>
void forEachElement (const juce::var& list, Visit&& visit)
{
    if (auto* array = list.getArray())
        for (const auto& element : *array)
            visit (element);
}
} // namespace vexlo
