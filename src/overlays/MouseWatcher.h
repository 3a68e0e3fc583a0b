#pragma once

#include <JuceHeader.h>

#include <functional>

namespace vexlo
{
// A mouse listener that only reports the pointer entering and leaving what it listens to.
// Either callback may be empty.
//
// Threads: message thread only.
class MouseWatcher final : public juce::MouseListener
{
public:
    void mouseEnter (const juce::MouseEvent&) override
    {
        if (onEnter)
            onEnter();
    }

    void mouseExit (const juce::MouseEvent&) override
    {
        if (onExit)
            onExit();
    }

    std::function<void()> onEnter;
    std::function<void()> onExit;
};
} // namespace vexlo
