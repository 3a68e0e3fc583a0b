#include "core/StateWriter.h"

namespace vexlo
{
StateWriter::StateWriter (WriteOne writeOneSave)
    : writeOne (std::move (writeOneSave))
{
}

StateWriter::~StateWriter()
{
    if (thread.joinable())
        thread.join(); // writes what is waiting first
}

void StateWriter::write (const juce::File& target, std::unique_ptr<stateText::Snapshot> values)
{
    const std::lock_guard<std::mutex> hold (lock);

    // A newer whole file overtakes the one still waiting for the same target.
    if (!queue.empty() && queue.back().first == target)
        queue.back().second = std::move (values);
    else
        queue.emplace_back (target, std::move (values));

    if (!running)
    {
        if (thread.joinable())
            thread.join(); // it has left run() already, or is about to
        running = true;
        thread = std::thread ([this] { run(); });
    }
}

void StateWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> hold (lock);
    idle.wait (hold, [this] { return queue.empty() && !writing; });
}

void StateWriter::run()
{
    std::unique_lock<std::mutex> hold (lock);

    for (;;)
    {
        if (queue.empty())
        {
            running = false;
            idle.notify_all();
            return;
        }

        auto job = std::move (queue.front());
        queue.pop_front();
        writing = true;
        hold.unlock();

        writeOne (job.first, *job.second);
        job.second.reset();

        hold.lock();
        writing = false;
        idle.notify_all();
    }
}
} // namespace vexlo
