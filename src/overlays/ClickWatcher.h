#pragma once

#include <JuceHeader.h>

#include <functional>

namespace vexlo
{
// A mouse listener that only reports button releases, for a row that must hear the mouse-up of
// the label covering it. A row must not listen to its own children itself: a component's
// listener also receives the wheel, and a component's default wheel handling passes the event on
// to its parent, so a row listening to its label would scroll its list twice for one wheel step.
// This listener ignores the wheel, as JUCE's MouseListener does by default.
//
// Threads: message thread only.
class ClickWatcher final : public juce::MouseListener
{
public:
    void mouseUp (const juce::MouseEvent& e) override
    {
        if (onUp)
            onUp (e);
    }

    std::function<void (const juce::MouseEvent&)> onUp;
};
} // namespace vexlo
