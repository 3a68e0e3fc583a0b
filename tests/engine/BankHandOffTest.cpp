// The hand-off of the selected bank to the audio thread: which bank a block plays, when the notes
// of the previous one must end, and which replaced banks are still kept alive for it.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "engine/BankHandOff.h"

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{
using vexlo::BankHandOff;
using vexlo::ChordBank;

std::shared_ptr<ChordBank> bankNamed (const char* name)
{
    auto bank = std::make_shared<ChordBank>();
    bank->name = name;
    return bank;
}

// A sequence of steps: 'A', 'B' or 'C' publishes that bank, '0' publishes none, 't' takes. Each
// take is written down as the bank's letter ('0' for none) and '+' when it requests a reset, '.'
// when not. `kept` lists the banks the hand-off still holds at the end (published or retired).
struct Case
{
    const char* name;
    const char* steps;
    const char* takes;
    int changes; // publishes that changed the bank
    const char* kept;
};

TEST (BankHandOffTest, PublishAndTakeSequences)
{
    const Case cases[] {
        { "nothing published", "tt", "0.0.", 0, "" },
        { "a first bank resets nothing", "At", "A.", 1, "A" },
        { "the same bank again is no change", "AtAt", "A.A.", 1, "A" },
        { "another bank resets once", "AtBtt", "A.B+B.", 2, "AB" },
        { "to no bank resets", "At0t", "A.0+", 2, "A" },
        { "a reset not taken yet survives no bank", "At0Bt", "A.B+", 3, "AB" },
        { "a change before any take resets", "ABt", "B+", 2, "AB" },
        { "a publish releases what a take has passed", "AtBtC", "A.B+", 3, "BC" },
        { "replaced banks wait for a take", "AtBCt0", "A.C+", 4, "C" },
        { "none to a first bank resets nothing", "0tAt", "0.A.", 1, "A" },
        { "back to the bank before", "AtBAt", "A.A+", 3, "AB" },
    };

    for (const auto& c : cases)
    {
        std::map<char, std::shared_ptr<ChordBank>> banks { { 'A', bankNamed ("A") },
                                                           { 'B', bankNamed ("B") },
                                                           { 'C', bankNamed ("C") } };
        auto handOff = std::make_unique<BankHandOff>();
        std::string takes;
        int changes = 0;

        for (const char* step = c.steps; *step != 0; ++step)
        {
            if (*step == 't')
            {
                const auto taken = handOff->take();
                takes += taken.bank == nullptr ? '0' : taken.bank->name[0];
                takes += taken.reset ? '+' : '.';
            }
            else
            {
                const auto bank = *step == '0' ? nullptr : banks[*step];
                changes += handOff->publish (bank) ? 1 : 0;
                EXPECT_EQ (handOff->current(), bank) << c.name;
            }
        }

        EXPECT_EQ (takes, c.takes) << c.name;
        EXPECT_EQ (changes, c.changes) << c.name;

        std::string kept;
        for (const auto& [letter, bank] : banks)
            if (bank.use_count() > 1)
                kept += letter;
        EXPECT_EQ (kept, c.kept) << c.name;

        handOff.reset();
        for (const auto& [letter, bank] : banks)
            EXPECT_EQ (bank.use_count(), 1) << c.name << ": " << letter << " outlives the hand-off";
    }
}

// The audio thread reads the bank it took until its next take while the message thread keeps
// replacing it; under AddressSanitizer a bank freed too early is a read after free.
TEST (BankHandOffTest, ATakenBankOutlivesEveryPublishUntilTheNextTake)
{
    BankHandOff handOff;
    std::atomic<bool> done { false };
    std::atomic<int> nonEmptyTakes { 0 };

    std::thread audio (
        [&]
        {
            while (!done.load())
            {
                const auto taken = handOff.take();
                if (taken.bank != nullptr)
                {
                    for (int i = 0; i < 50; ++i)
                        EXPECT_EQ (taken.bank->name, "bank");
                    nonEmptyTakes.fetch_add (1);
                }
            }
        });

    for (int i = 0; i < 5000 || nonEmptyTakes.load() < 100; ++i)
        handOff.publish (i % 7 == 6 ? nullptr : bankNamed ("bank"));

    done = true;
    audio.join();
    EXPECT_GE (nonEmptyTakes.load(), 100);
}
} // namespace
