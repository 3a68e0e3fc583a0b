#pragma once

#include <JuceHeader.h>

#include <cstddef>
#include <optional>

// Reading JSON that comes from outside (service replies, data.json). juce::JSON::parse recurses once
// per nesting level and reads integers without an overflow check, so text is screened before it is
// handed over: too deep, too large or with a number that would overflow juce's reader, it counts as
// not JSON.
//
// Threads: pure functions, safe on any thread except the audio thread (they allocate).
namespace vexlo
{
namespace safeJson
{
// Deeper than anything the system writes or reads (a pack list nests eight levels).
constexpr int maxDepth = 64;
// Far beyond any reply or state file the system produces.
constexpr std::size_t maxBytes = 16 * 1024 * 1024;
// An exponent's significant digits are read into an int by juce's parser: more than this many could
// overflow it. (A number's integer part is bounded by the int64 range juce sums it in; its fraction
// has no bound.)
constexpr int maxExponentDigits = 9;
} // namespace safeJson

// True when the text nests at most maxDepth levels of arrays and objects, is at most maxBytes long
// in UTF-8, and holds no number whose integer part leaves the int64 range or whose exponent has more
// than safeJson::maxExponentDigits significant digits.
bool isJsonWithinBounds (const juce::String& text, int maxDepth = safeJson::maxDepth,
                         std::size_t maxBytes = safeJson::maxBytes);

// The parsed object or array, or a void var when the text is not JSON, is empty, or is out of the
// bounds above. A successful parse never gives a void var, so void means "not JSON".
juce::var parseJsonSafely (const juce::String& text, int maxDepth = safeJson::maxDepth,
                           std::size_t maxBytes = safeJson::maxBytes);

// Reads a stream to its end as text (UTF-8, or UTF-16 with a byte-order mark), or gives nothing
// when it holds more than maxBytes. Never reads more than maxBytes + 1 bytes.
std::optional<juce::String> readBoundedText (juce::InputStream& stream, std::size_t maxBytes = safeJson::maxBytes);
} // namespace vexlo
