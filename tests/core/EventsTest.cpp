#include "core/VexloBroadcaster.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
void pumpMessages (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
} // namespace

TEST (Broadcaster, CallsLiveSubscribersInOrderAndDropsReleasedOnes)
{
    VexloBroadcaster<int> channel;
    std::vector<std::string> calls;

    auto a = channel.subscribe ([&] (int v) { calls.push_back ("a" + std::to_string (v)); });
    auto b = channel.subscribe ([&] (int v) { calls.push_back ("b" + std::to_string (v)); });
    auto c = channel.subscribe ([&] (int v) { calls.push_back ("c" + std::to_string (v)); });

    channel.send (1);
    EXPECT_EQ (calls, (std::vector<std::string> { "a1", "b1", "c1" }));

    b.reset();
    EXPECT_EQ (channel.numEntriesForTesting(), 3u); // dead until a send reaches it
    channel.send (2);
    EXPECT_EQ (calls, (std::vector<std::string> { "a1", "b1", "c1", "a2", "c2" }));
    EXPECT_EQ (channel.numEntriesForTesting(), 2u);

    VexloBroadcaster<int> empty;
    empty.send (3); // nothing to call
}

TEST (Broadcaster, CallbacksMayReleaseAndSubscribeDuringADelivery)
{
    VexloBroadcaster<int> channel;
    std::vector<std::string> calls;
    VexloBroadcaster<int>::Token self, later, added;

    self = channel.subscribe (
        [&] (int v)
        {
            calls.push_back ("self" + std::to_string (v));
            self.reset();  // releases its own token mid-call: this call still completes
            later.reset(); // and a later subscriber's: that one is not called in this delivery
            added = channel.subscribe ([&] (int w) { calls.push_back ("added" + std::to_string (w)); });
        });
    later = channel.subscribe ([&] (int v) { calls.push_back ("later" + std::to_string (v)); });

    channel.send (1);
    EXPECT_EQ (calls, (std::vector<std::string> { "self1", "added1" })); // added joins the same delivery

    calls.clear();
    channel.send (2);
    EXPECT_EQ (calls, (std::vector<std::string> { "added2" }));
    EXPECT_EQ (channel.numEntriesForTesting(), 1u);
}

TEST (Broadcaster, NestedSendOnTheSameChannelRunsAtOnce)
{
    VexloBroadcaster<int> channel;
    std::vector<std::string> calls;

    auto first = channel.subscribe ([&] (int v) { calls.push_back ("first" + std::to_string (v)); });
    auto nested = channel.subscribe (
        [&] (int v)
        {
            calls.push_back ("nested" + std::to_string (v));
            if (v == 1)
                channel.send (2); // same thread: the lock is re-entrant, so this cannot deadlock
        });
    auto last = channel.subscribe ([&] (int v) { calls.push_back ("last" + std::to_string (v)); });

    channel.send (1);
    EXPECT_EQ (calls, (std::vector<std::string> { "first1", "nested1", "first2", "nested2", "last2", "last1" }));
}

TEST (Broadcaster, SendAsyncDeliversInPostingOrderWithPostedValues)
{
    VexloBroadcaster<juce::uint8, bool> channel;
    std::vector<std::pair<int, bool>> got;
    auto token = channel.subscribe ([&] (juce::uint8 note, bool on) { got.emplace_back (note, on); });

    std::thread audio (
        [&]
        {
            for (int n = 0; n < 50; ++n)
                channel.sendAsync ((juce::uint8) n, n % 2 == 0);
        });
    audio.join();
    EXPECT_TRUE (got.empty()); // nothing runs on the posting thread

    pumpMessages();
    ASSERT_EQ (got.size(), 50u);
    for (int n = 0; n < 50; ++n)
        EXPECT_EQ (got[(size_t) n], std::make_pair (n, n % 2 == 0));
}

TEST (Broadcaster, SendAsyncDoesNothingOnceTheChannelIsGone)
{
    int calls = 0;
    auto bank = std::make_shared<int> (7);
    std::weak_ptr<int> weakBank (bank);

    {
        VexloBroadcaster<std::shared_ptr<int>> channel;
        auto token = channel.subscribe ([&] (std::shared_ptr<int>) { ++calls; });
        channel.sendAsync (bank);
        bank.reset();
        EXPECT_FALSE (weakBank.expired()); // the posted copy keeps the value alive
    }

    pumpMessages();
    EXPECT_EQ (calls, 0);
    EXPECT_TRUE (weakBank.expired()); // and releases it once the delivery has run
}

TEST (Broadcaster, TokenMayOutliveItsChannel)
{
    VexloBroadcaster<int>::Token token;
    {
        VexloBroadcaster<int> channel;
        token = channel.subscribe ([] (int) {});
    }
    token.reset();
    SUCCEED();
}

TEST (ChangeEvent, HandlersRunInRegistrationOrderAndRemovalIsSafe)
{
    VexloChangeEvent<juce::String> event;
    std::vector<juce::String> calls;
    VexloChangeEvent<juce::String>::Remover removeB, removeSelf;

    auto removeA = event.on (
        [&] (juce::String v)
        {
            calls.push_back ("a:" + v);
            v = "changed"; // each handler gets its own copy
            if (removeB)
                removeB(); // removes a later handler before its turn
        });
    removeB = event.on ([&] (juce::String v) { calls.push_back ("b:" + v); });
    removeSelf = event.on (
        [&] (juce::String v)
        {
            calls.push_back ("self:" + v);
            removeSelf();
            event.on ([&] (juce::String w) { calls.push_back ("added:" + w); });
        });

    event.trigger ("x");
    EXPECT_EQ (calls, (std::vector<juce::String> { "a:x", "self:x", "added:x" }));

    calls.clear();
    event.trigger ("y");
    EXPECT_EQ (calls, (std::vector<juce::String> { "a:y", "added:y" }));

    removeB(); // a second call does nothing
    removeA();
    removeA();
    EXPECT_EQ (event.numHandlersForTesting(), 1u);
}

TEST (ChangeEvent, RemovalAfterTheEventIsGoneDoesNothing)
{
    VexloChangeEvent<int>::Remover remove;
    {
        VexloChangeEvent<int> event;
        remove = event.on ([] (int) {});
    }
    remove();
    SUCCEED();
}
