#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace vexlo
{
// The hand-off of the selected bank from the message thread to the audio thread.
//
// Threads: `publish` and `current` on the message thread only; `take` on the audio thread only,
// wait-free (one atomic read-modify-write and two loads and a store, no lock, no allocation). A
// published bank stays alive while the audio thread may still use it: a bank replaced by a later
// publish is kept until the audio thread has begun a `take` after that publish, and is released by
// the next publish after that.
//
// A bank replaced by another bank or by none requests a reset of what the old one sounds; the
// request stays until a `take` carries it, whatever is published meanwhile, so a change to no bank
// and then to another bank still ends the notes of the first. A first bank requests nothing.
class BankHandOff final
{
public:
    BankHandOff() = default;

    // Message thread. Returns false, and changes nothing, for the bank already published.
    bool publish (std::shared_ptr<ChordBank> bank);

    // Message thread: the bank last published (null for none).
    const std::shared_ptr<ChordBank>& current() const noexcept { return published; }

    struct Taken
    {
        const ChordBank* bank = nullptr; // valid until the next take
        bool reset = false;              // end what the previous bank sounds first
    };

    // Audio thread: the bank to play in this block, and whether a reset was requested since the
    // last take.
    Taken take() noexcept;

private:
    void releaseRetired();

    // The bank's address with the low bit set while a reset is requested, so the audio thread takes
    // bank and request in one atomic step.
    static constexpr std::uintptr_t resetRequestBit = 1;
    std::atomic<std::uintptr_t> word { 0 };
    std::atomic<juce::uint64> publishedChange { 0 };    // number of the last publish that changed the bank
    std::atomic<juce::uint64> acknowledgedChange { 0 }; // the change the audio thread had seen at its last take

    // Message thread only.
    std::shared_ptr<ChordBank> published;
    std::vector<std::pair<juce::uint64, std::shared_ptr<ChordBank>>> retired; // each with the change that retired it
    juce::uint64 changeCount = 0;

    JUCE_DECLARE_NON_COPYABLE (BankHandOff)
};
} // namespace vexlo
