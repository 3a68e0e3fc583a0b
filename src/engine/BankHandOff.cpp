#include "engine/BankHandOff.h"

#include <algorithm>

namespace vexlo
{
bool BankHandOff::publish (std::shared_ptr<ChordBank> bank)
{
    if (bank == published)
        return false;

    const bool reset = published != nullptr;
    const auto address = reinterpret_cast<std::uintptr_t> (bank.get());
    jassert ((address & resetRequestBit) == 0);

    // Keep a reset that the audio thread has not carried out yet.
    auto expected = word.load (std::memory_order_relaxed);
    while (!word.compare_exchange_weak (expected,
                                        address | (expected & resetRequestBit) | (reset ? resetRequestBit : 0),
                                        std::memory_order_release, std::memory_order_relaxed))
    {
    }

    ++changeCount;
    if (published != nullptr)
        retired.emplace_back (changeCount, std::move (published));
    published = std::move (bank);
    publishedChange.store (changeCount, std::memory_order_release);

    releaseRetired();
    return true;
}

void BankHandOff::releaseRetired()
{
    // A bank retired by change c is unused once the audio thread has begun a take after seeing c.
    const auto seen = acknowledgedChange.load (std::memory_order_acquire);
    retired.erase (
        std::remove_if (retired.begin(), retired.end(), [seen] (const auto& entry) { return entry.first <= seen; }),
        retired.end());
}

BankHandOff::Taken BankHandOff::take() noexcept
{
    // Read the change number first: the bank taken next is then at least as new as that change,
    // so acknowledging it never lets the message thread free the bank this take returns.
    const auto change = publishedChange.load (std::memory_order_acquire);
    const auto taken = word.fetch_and (~resetRequestBit, std::memory_order_acq_rel);
    acknowledgedChange.store (change, std::memory_order_release);
    return { reinterpret_cast<const ChordBank*> (taken & ~resetRequestBit), (taken & resetRequestBit) != 0 };
}
} // namespace vexlo
