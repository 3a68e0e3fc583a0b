#include "support/StateFixtures.h"

#include <gtest/gtest.h>

using vexlo::testing::runChildProcess;

// The request goes to a host name whose lookup hangs far longer than any bound here
// (tests/support/StallResolver.c, preloaded into tests/support/LookupChild.cpp): however it is
// ended, it must end then, and not when libcurl's lookup returns. Kept out of the sanitizer runs'
// filter, since a preloaded getaddrinfo and a sanitizer's runtime both want to come first.
TEST (StalledLookup, ARequestEndsAtItsBoundItsCancelAndStopAllWhileTheLookupHangs)
{
    constexpr int stallSeconds = 8;

    struct Row
    {
        const char* mode;
        int earliestMs, latestMs; // when the request ends, counted from its launch
    };
    const Row rows[] = {
        { "bound", 950, 1500 },    // bounds of 1 s
        { "cancel", 450, 1000 },   // its cancellation at 0.5 s
        { "stop-all", 450, 1500 }, // stopAll (2000) at 0.5 s
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.mode);
        const auto run = runChildProcess (VEXLO_LOOKUP_CHILD,
                                          { "LD_PRELOAD=" VEXLO_STALL_RESOLVER, "VEXLO_STALL_HOST=stalled-lookup.test",
                                            "VEXLO_STALL_SECONDS=" + juce::String (stallSeconds),
                                            // A proxy would be looked up instead of the stalled name.
                                            "no_proxy=*" },
                                          row.mode);

        ASSERT_TRUE (run.finished) << run.output;
        ASSERT_EQ (run.values["shim"], "loaded") << run.output;
        ASSERT_EQ (run.values["ended"], "1") << run.output;

        // The name was being looked up, and still was: the request did not end by the name failing.
        EXPECT_EQ (run.values["lookups-entered"], "1") << run.output;
        EXPECT_EQ (run.values["lookups-returned"], "0") << "the request waited for the lookup\n" << run.output;

        EXPECT_EQ (run.values["got-stream"], "0") << "it ends as no connection";
        const auto endedMs = run.values["ended-ms"].getIntValue();
        EXPECT_GE (endedMs, row.earliestMs) << run.output;
        EXPECT_LT (endedMs, row.latestMs) << run.output;

        if (juce::String (row.mode) == "stop-all")
        {
            EXPECT_EQ (run.values["stop-all"], "1") << "every worker ended within the wait\n" << run.output;
            EXPECT_LT (run.values["stop-all-ms"].getIntValue(), 1000) << run.output;
        }
    }
}
