#pragma once

#include <JuceHeader.h>

namespace vexlo
{

/** Replaces `target` with `bytes` so that a crash or power cut at any moment leaves either the
    old file or the new one, never a torn one: the bytes go into a hidden temporary file in the
    same folder, which is flushed to the disk and then renamed over the target, and the folder
    itself is flushed so that the rename survives a power cut. The folder is created when missing.

    Returns false on any failure, leaving the old file as it was. Any thread but the audio thread.
*/
bool replaceFileAtomically (const juce::File& target, const void* bytes, size_t numBytes);

} // namespace vexlo
