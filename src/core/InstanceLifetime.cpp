/*
 * Counts live instances in one process-wide atomic. The destructor that brings the count to zero
 * stops the HTTP workers and then the credential store's, with one wait budget shared between
 * them. If either leaves a worker running, it pins the library in memory.
 */
#include "core/InstanceLifetime.h"

#include "core/HttpRequest.h"
#include "platform/CredentialStore.h"

#include <atomic>
#include <chrono>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
#include <dlfcn.h>
#endif

namespace vexlo
{
namespace
{
std::atomic<int> instances { 0 };

// Makes the library that holds this code stay mapped after the host lets it go.
void keepLibraryLoaded()
{
#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    Dl_info info {};
    // dladdr finds the file of the loaded library through this function's address. RTLD_NOLOAD
    // only takes a new reference to that library, and RTLD_NODELETE keeps it mapped after the host
    // closes it.
    if (::dladdr (reinterpret_cast<void*> (&keepLibraryLoaded), &info) != 0 && info.dli_fname != nullptr)
        ::dlopen (info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
#endif
}
} // namespace

InstanceLifetime::InstanceLifetime() { ++instances; }

InstanceLifetime::~InstanceLifetime()
{
    // The pre-decrement makes the check atomic, so when two instances end at once exactly one of
    // them stops the workers.
    if (--instances > 0)
        return;

    const auto start = std::chrono::steady_clock::now();
    bool ended = http::stopAll (stopWaitMs);

    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - start);
    // The credential store gets what is left of stopWaitMs, never below 0. For example, if stopAll
    // took 700 ms, it waits up to 300 ms. Its call comes before `&& ended`, so it runs even when
    // stopAll timed out.
    ended = CredentialStore::waitForWorkers (juce::jmax (0, stopWaitMs - (int) spent.count())) && ended;

    if (!ended)
        keepLibraryLoaded();
}

int InstanceLifetime::count() { return instances.load(); }
} // namespace vexlo
