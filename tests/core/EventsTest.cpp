#include "core/VexloBroadcaster.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace
{
void pumpMessages (int ms = 50) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// Either kind of channel behind one face, so every way of releasing is tried on both.
struct AnyChannel
{
    explicit AnyChannel (bool isBroadcaster)
    {
        if (isBroadcaster)
            broadcaster.emplace();
        else
            event.emplace();
    }

    vexlo::Subscription subscribe (std::function<void (int)> callback)
    {
        return broadcaster ? broadcaster->subscribe (std::move (callback)) : event->on (std::move (callback));
    }

    void send (int value)
    {
        if (broadcaster)
            broadcaster->send (value);
        else if (event)
            event->trigger (value);
    }

    size_t entries() const
    {
        return broadcaster ? broadcaster->numEntriesForTesting() : event->numHandlersForTesting();
    }
    bool alive() const { return broadcaster || event; }
    void destroy()
    {
        broadcaster.reset();
        event.reset();
    }

    std::optional<VexloBroadcaster<int>> broadcaster;
    std::optional<VexloChangeEvent<int>> event;
};
} // namespace

static_assert (!std::is_copy_constructible_v<vexlo::Subscription> && !std::is_copy_assignable_v<vexlo::Subscription>);
static_assert (std::is_nothrow_move_constructible_v<vexlo::Subscription> &&
               std::is_nothrow_move_assignable_v<vexlo::Subscription>);

TEST (Subscription, EveryWayOfReleasingEndsTheSubscriptionOnBothChannels)
{
    using Calls = std::vector<std::string>;
    struct Case
    {
        const char* name;
        std::function<void (AnyChannel&, std::function<void (int)> (*) (Calls&, const char*), Calls&)> run;
        Calls expected;
    };

    const auto record = [] (Calls& calls, const char* who) -> std::function<void (int)>
    { return [&calls, who] (int v) { calls.push_back (who + std::to_string (v)); }; };

    const std::vector<Case> cases {
        { "held: called every time",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              auto s = ch.subscribe (rec (calls, "s"));
              ch.send (1);
              ch.send (2);
          },
          { "s1", "s2" } },
        { "destruction",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              {
                  auto s = ch.subscribe (rec (calls, "s"));
                  ch.send (1);
              }
              ch.send (2);
          },
          { "s1" } },
        { "reset, twice",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              auto s = ch.subscribe (rec (calls, "s"));
              ch.send (1);
              s.reset();
              EXPECT_FALSE (s.isActive());
              ch.send (2);
              s.reset();
              ch.send (3);
          },
          { "s1" } },
        { "move-assignment over it",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              auto s = ch.subscribe (rec (calls, "old"));
              ch.send (1);
              s = ch.subscribe (rec (calls, "new"));
              ch.send (2);
          },
          { "old1", "new2" } },
        { "moving hands it over, the source releases nothing",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              auto s = ch.subscribe (rec (calls, "s"));
              auto moved = std::move (s);
              s.reset();
              vexlo::Subscription assigned;
              assigned = std::move (moved);
              moved.reset();
              ch.send (1);
              assigned.reset();
              ch.send (2);
          },
          { "s1" } },
        { "channel destroyed first",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              auto s = ch.subscribe (rec (calls, "s"));
              auto t = ch.subscribe (rec (calls, "t"));
              ch.send (1);
              ch.destroy();
              s.reset();
              ch.send (2);
          },
          { "s1", "t1" } },
        { "released inside its own callback and a later one's",
          [] (AnyChannel& ch, auto rec, Calls& calls)
          {
              vexlo::Subscription self, later;
              auto kept = ch.subscribe (rec (calls, "kept"));
              self = ch.subscribe (
                  [&] (int v)
                  {
                      calls.push_back ("self" + std::to_string (v));
                      self.reset();
                      later.reset();
                  });
              later = ch.subscribe (rec (calls, "later"));
              ch.send (1);
              ch.send (2);
          },
          { "kept1", "self1", "kept2" } },
    };

    for (const auto isBroadcaster : { true, false })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (std::string (isBroadcaster ? "broadcaster, " : "change event, ") + c.name);
            AnyChannel channel (isBroadcaster);
            Calls calls;

            c.run (channel, +record, calls);
            EXPECT_EQ (calls, c.expected);

            // Every subscription the case made is gone with its scope: nothing is called any more.
            channel.send (9);
            EXPECT_EQ (calls, c.expected);
            if (channel.alive())
            {
                EXPECT_EQ (channel.entries(), 0u);
            }
        }
}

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
    vexlo::Subscription self, later, added;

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

    // Another thread, never the audio thread: a post allocates.
    std::thread poster (
        [&]
        {
            for (int n = 0; n < 50; ++n)
                channel.sendAsync ((juce::uint8) n, n % 2 == 0);
        });
    poster.join();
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

// The callback goes with its channel, and the token released afterwards touches nothing: not a
// channel built since in the same place, nor that channel's subscribers. A token that reached back
// into its channel through a plain pointer fails here in any build; reading the gone channel itself
// is AddressSanitizer's to catch (scripts/test runs this under it).
TEST (Broadcaster, TokenMayOutliveItsChannel)
{
    std::optional<VexloBroadcaster<int>> channel;
    channel.emplace();
    int calls = 0, laterCalls = 0;
    auto captured = std::make_shared<int> (0);
    const std::weak_ptr<int> watched (captured);

    auto token = channel->subscribe ([&calls, captured] (int) { ++calls; });
    captured.reset();
    channel->send (1);
    ASSERT_EQ (calls, 1);

    channel.emplace(); // the first channel destroyed, a second one in its place
    EXPECT_TRUE (watched.expired()) << "the callback and what it holds go with the channel";
    EXPECT_TRUE (token.isActive());
    auto later = channel->subscribe ([&laterCalls] (int) { ++laterCalls; });

    token.reset();
    EXPECT_FALSE (token.isActive());
    channel->send (2);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (laterCalls, 1) << "the stale token released the later channel's subscriber";
    EXPECT_EQ (channel->numEntriesForTesting(), 1u);
}

TEST (ChangeEvent, HandlersRunInRegistrationOrderAndRemovalIsSafe)
{
    VexloChangeEvent<juce::String> event;
    std::vector<juce::String> calls;
    vexlo::Subscription removeB, removeSelf, added;

    auto removeA = event.on (
        [&] (juce::String v)
        {
            calls.push_back ("a:" + v);
            v = "changed";   // each handler gets its own copy
            removeB.reset(); // removes a later handler before its turn
        });
    removeB = event.on ([&] (juce::String v) { calls.push_back ("b:" + v); });
    removeSelf = event.on (
        [&] (juce::String v)
        {
            calls.push_back ("self:" + v);
            removeSelf.reset();
            added = event.on ([&] (juce::String w) { calls.push_back ("added:" + w); });
        });

    event.trigger ("x");
    EXPECT_EQ (calls, (std::vector<juce::String> { "a:x", "self:x", "added:x" }));

    calls.clear();
    event.trigger ("y");
    EXPECT_EQ (calls, (std::vector<juce::String> { "a:y", "added:y" }));

    removeB.reset(); // a second release does nothing
    removeA.reset();
    removeA.reset();
    EXPECT_EQ (event.numHandlersForTesting(), 1u);
}

// As for the broadcaster: the handler goes with its event, and the removal run afterwards leaves an
// event built since in the same place, and its handlers, alone.
TEST (ChangeEvent, RemovalAfterTheEventIsGoneDoesNothing)
{
    std::optional<VexloChangeEvent<int>> event;
    event.emplace();
    int calls = 0, laterCalls = 0;
    auto captured = std::make_shared<int> (0);
    const std::weak_ptr<int> watched (captured);

    auto remove = event->on ([&calls, captured] (int) { ++calls; });
    captured.reset();
    event->trigger (1);
    ASSERT_EQ (calls, 1);

    event.emplace(); // the first event destroyed, a second one in its place
    EXPECT_TRUE (watched.expired()) << "the handler and what it holds go with the event";
    auto later = event->on ([&laterCalls] (int) { ++laterCalls; });

    remove.reset();
    EXPECT_FALSE (remove.isActive());
    event->trigger (2);
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (laterCalls, 1) << "the stale removal took the later event's handler";
    EXPECT_EQ (event->numHandlersForTesting(), 1u);
}
