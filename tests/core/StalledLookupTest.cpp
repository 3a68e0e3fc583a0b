#include "support/StateFixtures.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using vexlo::testing::runChildProcess;

namespace
{
// The file a path leads to, its links followed; empty where there is none.
std::string canonical (const juce::String& path)
{
    std::error_code error;
    const auto file = std::filesystem::canonical (path.toStdString(), error);
    return error ? std::string() : file.string();
}
} // namespace

// The request goes to a host name whose lookup hangs far longer than any bound here
// (tests/support/StallResolver.c, preloaded into tests/support/LookupChild.cpp): however it is
// ended, it must end then, and not when libcurl's lookup returns. Once with the system's libcurl,
// once with libcurl 8.21 (tests/third_party/curl), whose resolver threads belong to the multi handle.
// Kept out of the sanitizer runs' filter, since a preloaded getaddrinfo and a sanitizer's runtime
// both want to come first.
TEST (StalledLookup, ARequestEndsAtItsBoundItsCancelAndStopAllWhileTheLookupHangs)
{
#ifndef VEXLO_NEWER_LIBCURL_DIR
    GTEST_SKIP() << "this tree was configured without the newer libcurl (VEXLO_TEST_NEWER_LIBCURL)";
#else
    constexpr int stallSeconds = 8;

    struct Library
    {
        const char* what;
        juce::String folder; // LD_LIBRARY_PATH; empty: the system's libcurl
        juce::String version;
        bool multiSetopt; // whether the library the request code opens has curl_multi_setopt
    };
    const Library libraries[] = {
        { "the system's libcurl", {}, VEXLO_SYSTEM_LIBCURL_VERSION, true },
        { "libcurl 8.21", VEXLO_NEWER_LIBCURL_DIR, VEXLO_NEWER_LIBCURL_VERSION, true },
        // The system's behind a stand-in without curl_multi_setopt: the easy handle's option still
        // lets the lookup go.
        { "a libcurl without curl_multi_setopt", VEXLO_CURL_WITHOUT_MULTI_SETOPT_DIR, VEXLO_SYSTEM_LIBCURL_VERSION,
          false },
    };

    struct Row
    {
        const char* mode;
        int earliestMs, latestMs; // when the request ends: from its launch for a bound, else from the
                                  // cancel or stopAll, which come once the lookup has begun
    };
    const Row rows[] = {
        { "bound", 950, 1500 },  // bounds of 1 s
        { "cancel", 0, 500 },    // its cancellation
        { "stop-all", 0, 1000 }, // stopAll (2000)
    };

    for (const auto& library : libraries)
    {
        SCOPED_TRACE (library.what);
        for (const auto& row : rows)
        {
            SCOPED_TRACE (row.mode);
            juce::StringArray environment { "LD_PRELOAD=" VEXLO_STALL_RESOLVER, "VEXLO_STALL_HOST=stalled-lookup.test",
                                            "VEXLO_STALL_SECONDS=" + juce::String (stallSeconds),
                                            // A proxy would be looked up instead of the stalled name.
                                            "no_proxy=*" };
            if (library.folder.isNotEmpty())
                environment.add ("LD_LIBRARY_PATH=" + library.folder);
            if (!library.multiSetopt)
                environment.add ("VEXLO_REAL_LIBCURL=" VEXLO_SYSTEM_LIBCURL);

            const auto run = runChildProcess (VEXLO_LOOKUP_CHILD, environment, row.mode);

            ASSERT_TRUE (run.finished) << run.output;
            ASSERT_EQ (run.values["shim"], "loaded") << run.output;
            ASSERT_EQ (run.values["library"], "loaded") << run.output;
            // The library the child loaded is the one this row is about (a tree at a release tag
            // calls itself "8.21.0-DEV").
            const auto version = run.values["curl-version"];
            ASSERT_TRUE (version == library.version || version.startsWith (library.version + "-")) << run.output;
            if (library.folder.isNotEmpty())
                ASSERT_TRUE (run.values["curl-path"].startsWith (library.folder + "/")) << run.output;
            else
            {
                ASSERT_FALSE (canonical (VEXLO_SYSTEM_LIBCURL).empty()) << VEXLO_SYSTEM_LIBCURL;
                ASSERT_EQ (canonical (run.values["curl-path"]), canonical (VEXLO_SYSTEM_LIBCURL)) << run.output;
            }
            ASSERT_EQ (run.values["curl-multi-setopt"], library.multiSetopt ? "1" : "0") << run.output;
            ASSERT_EQ (run.values["ended"], "1") << run.output;

            // The name was being looked up, and still was: the request did not end by the name failing.
            // (libcurl 8.20 and later look up IPv4 and IPv6 addresses on two threads.)
            EXPECT_GE (run.values["lookups-entered"].getIntValue(), 1) << run.output;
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
#endif
}
