#pragma once

#include <JuceHeader.h>

#include "core/StateText.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

// Writes whole files on a thread of its own, in the order they were handed over, each through the
// function it was made with; a save overtaken by a newer one for the same file before its turn is
// skipped. The thread ends once nothing waits, so that no plug-in thread outlives the last save
// when a host unloads the library; a later save starts a new one. Part of State; only core
// includes it.
//
// Threads: write and waitUntilIdle on the message thread; the function runs on the writer thread.
// The destructor waits until everything handed over is written.
namespace vexlo
{
class StateWriter final
{
public:
    using WriteOne = std::function<void (const juce::File& target, stateText::Snapshot& values)>;

    explicit StateWriter (WriteOne writeOneSave);
    ~StateWriter();

    void write (const juce::File& target, std::unique_ptr<stateText::Snapshot> values);
    void waitUntilIdle();

private:
    void run();

    const WriteOne writeOne;
    std::mutex lock;
    std::condition_variable idle;
    std::deque<std::pair<juce::File, std::unique_ptr<stateText::Snapshot>>> queue;
    bool writing = false, running = false;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (StateWriter)
};
} // namespace vexlo
