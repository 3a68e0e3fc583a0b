#pragma once

#include <JuceHeader.h>

#include "core/JsonValues.h"

#include <atomic>
#include <cmath>
#include <string>

// The single values that data.json keeps, listed once. Everything that handles them one by one
// is made from the list: State's defaults, reading and writing data.json, the merge with another
// process's file (which value wins, and whether two sets of values are equal) and the engine's
// settings (vexlo::EngineSettings). A stored value added to State is added here, in one line.
//
// Threads: types and constants only.
namespace vexlo::stored
{
// What a missing key does on reading: leaves the value as it is, reads as an empty value would (0,
// false), or gives a new install identifier.
enum class WhenAbsent
{
    keep,
    readAsEmpty,
    newInstallId
};

// How each kind of value is kept: its type in memory (`Member`, the type of State's member where
// that differs), how a JSON value is read into it (with its bounds) and the value that goes into
// the file, and how the merge combines this process's value with the file's: the one changed since
// the two last met (`changedSide`), or the counts added up (`addedUp`).
struct ChangedSide
{
    template <typename Value>
    static Value merged (const Value& mine, const Value& base, const Value& theirs)
    {
        return mine == base ? theirs : mine;
    }
};

// Text, any length.
struct Text : ChangedSide
{
    using Value = juce::String;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = varToText (json); }
    static juce::String written (const Value& value) { return value; }
};

// A 32-bit integer; larger numbers keep their low 32 bits, doubles are clamped.
struct Int32 : ChangedSide
{
    using Value = juce::int32;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = varToInt (json); }
    static int written (Value value) { return value; }
};

// 0 to 255: the low 8 bits of what was stored.
struct Byte : ChangedSide
{
    using Value = juce::uint8;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = lowByte (varToInt (json)); }
    static int written (Value value) { return (int) value; }
};

// A 64-bit index of which only the low 32 bits are stored, as a signed number.
struct Index32 : ChangedSide
{
    using Value = juce::int64;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = (juce::int64) varToInt (json); }
    static int written (Value value) { return (int) (juce::int32) (juce::uint32) (juce::uint64) value; }
};

// A finite number within ±1e300, written with at most 15 decimal places. Infinity (a number beyond
// the double range parses so) cannot be written back, and a value near the end of the range is
// written with 15 digits that read back as infinity: such values are left out on reading.
struct Fraction : ChangedSide
{
    using Value = double;
    using Member = Value;

    static void read (const juce::var& json, Value& value)
    {
        if (const auto number = static_cast<double> (json); std::isfinite (number) && std::abs (number) <= 1.0e300)
            value = number;
    }

    // JUCE's writer ignores its limit of decimal places and writes up to 20 (for values below
    // 0.001), which the bounded reader would then refuse as an over-long run of digits; rounding
    // first keeps the written number within 15 places.
    static double written (Value value)
    {
        if (!std::isfinite (value) || std::abs (value) >= 1.0e6)
            return value;

        return std::round (value * 1.0e15) / 1.0e15;
    }
};

struct Flag : ChangedSide
{
    using Value = bool;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = varToBool (json); }
    static bool written (Value value) { return value; }
};

// A count that every process adds to (an atomic member: the audio thread counts): the merge adds
// up what each process counted since the two last met.
struct Counter
{
    using Value = juce::int32;
    using Member = std::atomic<juce::int32>;
    static void read (const juce::var& json, Value& value) { value = varToInt (json); }
    static int written (Value value) { return value; }

    static Value merged (Value mine, Value base, Value theirs)
    {
        return (Value) ((juce::uint32) theirs + ((juce::uint32) mine - (juce::uint32) base));
    }
};

// UTF-8 bytes, taken exactly (even when empty).
struct Utf8 : ChangedSide
{
    using Value = std::string;
    using Member = Value;
    static void read (const juce::var& json, Value& value) { value = varToText (json).toStdString(); }
    static juce::String written (const Value& value)
    {
        return juce::String::fromUTF8 (value.data(), (int) value.size());
    }
};
} // namespace vexlo::stored

// The engine's settings: the values an engine starts from (see vexlo::EngineSettings), in the
// file's order. X (member, kind, "key in data.json", default, when absent). The direction is the
// index of its control: 0 random, 1 ascending, 2 descending, 3 alternate.
#define VEXLO_ENGINE_SETTINGS(X)                                                                                       \
    X (velocityLevel, Byte, "velocityLevel", 80, keep)                                                                 \
    X (strumDelayMs, Int32, "strumDelayMs", 5, keep)                                                                   \
    X (velocityHumanize, Byte, "velocityHumanize", 0, keep)                                                            \
    X (strumDirection, Index32, "strumDirection", 0, keep)                                                             \
    X (strumHumanize, Fraction, "strumHumanize", 0.0, keep)

// Every single value of data.json, in the file's order (the token is the credential store's).
// The member of State of that name holds it.
#define VEXLO_STORED_SETTINGS(X)                                                                                       \
    X (username, Text, "username", "", keep)                                                                           \
    X (credits, Int32, "credits", 0, readAsEmpty)                                                                      \
    X (updateHasNagged, Flag, "updateHasNagged", false, readAsEmpty)                                                   \
    X (lang, Text, "lang", "", keep)                                                                                   \
    VEXLO_ENGINE_SETTINGS (X)                                                                                          \
    X (chordTriggerCount, Counter, "chordTriggerCount", 0, readAsEmpty)                                                \
    X (chordTriggerDeltaCount, Counter, "chordTriggerDeltaCount", 0, readAsEmpty)                                      \
    X (installId, Utf8, "installId", "", newInstallId)
