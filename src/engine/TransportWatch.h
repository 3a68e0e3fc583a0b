#pragma once

#include <JuceHeader.h>

#include <cstdint>

namespace vexlo
{
// Tells from the host's play position whether the plug-in missed time while the transport rolled:
// a host that deactivates a plug-in stops calling it, lets the song play on (swallowing the
// releases of the keys meanwhile) and later calls it again further along. JUCE's LV2 wrapper never
// passes that deactivation on, so the jump of the position is the only sign of it.
//
// A block counts as a jump when the transport rolled before and after it and the position lies more
// than one block away from where the last block ended. Hosts that send the position only when it
// changes (LV2 time:Position) are followed by counting samples meanwhile. The margin of a block keeps
// varispeed up to twice the normal speed from looking like a jump; a loop's return is a jump, as it
// is for the host, which ends its own notes there too.
//
// Threads: the audio thread only; no allocation, lock or system call.
class TransportWatch final
{
public:
    // The block about to be processed: its length, and the host's position when it gave one.
    bool jumped (const juce::Optional<juce::AudioPlayHead::PositionInfo>& position, int numSamples) noexcept
    {
        const auto samples = (std::int64_t) juce::jmax (0, numSamples);
        bool result = false;

        if (position.hasValue() && position->getTimeInSamples().hasValue())
        {
            const auto time = *position->getTimeInSamples();
            const auto playing = position->getIsPlaying();
            const auto distance = time - expectedTime;
            result = known && rolling && playing && (distance > samples || distance < -samples);
            known = true;
            rolling = playing;
            expectedTime = time;
        }

        if (known && rolling)
            expectedTime += samples;

        return result;
    }

private:
    bool known = false;   // a position has been seen since construction
    bool rolling = false; // the transport rolled at the last position seen
    std::int64_t expectedTime = 0;
};
} // namespace vexlo
