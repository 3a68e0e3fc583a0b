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

/** An advisory lock on a file of its own (created when missing, never removed), for processes that
    take turns at a shared file: held from construction until destruction, released by the system
    when the process ends however it ends. Any thread but the audio thread.
*/
class ScopedFileLock final
{
public:
    enum class Outcome
    {
        locked,
        busy,       // another holder kept it for the whole wait
        unavailable // the lock file cannot be opened, or there are no such locks here
    };

    // Tries for up to `waitMs` milliseconds.
    ScopedFileLock (const juce::File& lockFile, int waitMs);
    ~ScopedFileLock();

    Outcome outcome() const noexcept { return result; }

private:
    int fd = -1;
    Outcome result = Outcome::unavailable;

    JUCE_DECLARE_NON_COPYABLE (ScopedFileLock)
};

} // namespace vexlo
