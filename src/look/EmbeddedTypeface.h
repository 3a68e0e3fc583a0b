#pragma once

#include <JuceHeader.h>

namespace vexlo
{
// The interface's one typeface ("Vexlo Sans": Latin, Cyrillic, Devanagari, Hangul and Japanese),
// inflated from its embedded gzipped file on the first call and shared afterwards. Any thread;
// the first call inflates and loads 3.6 MB (a few hundred milliseconds in a debug build), later
// calls only copy a pointer.
// Null only if the embedded file is damaged.
juce::Typeface::Ptr getEmbeddedTypeface();
} // namespace vexlo
