#pragma once

#include <JuceHeader.h>

namespace vexlo
{
// The interface's one typeface ("Vexlo Sans": Latin, Cyrillic, Devanagari, Hangul and Japanese),
// inflated from its embedded gzipped file on the first call and shared afterwards. Any thread;
// the first call does the work (about a hundred milliseconds), later calls only copy a pointer.
// Null only if the embedded file were damaged.
juce::Typeface::Ptr getEmbeddedTypeface();
} // namespace vexlo
