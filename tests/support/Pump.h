#pragma once

// Running the message loop from a test, on the message thread.

#include <JuceHeader.h>

namespace vexlo::test
{
// Runs the message loop until the condition holds or the time is up; true when it holds.
template <typename Condition>
bool pumpUntil (Condition condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (!condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
    return true;
}

inline void pumpFor (int ms)
{
    pumpUntil ([] { return false; }, ms);
}
} // namespace vexlo::test
