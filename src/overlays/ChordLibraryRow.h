#pragma once

#include <JuceHeader.h>

#include "overlays/ClickWatcher.h"
#include "overlays/MouseWatcher.h"

#include <functional>

namespace vexlo
{
// One clickable row of the chord library: a text filling the row and a 1-px line along its bottom;
// text and line turn amber while the pointer is over the row. Releasing the button over the row
// runs onClick.
//
// Threads: message thread only.
class ChordLibraryRow final : public juce::Component
{
public:
    static constexpr int rowHeight = 40;
    static inline const juce::Colour lineColour { 0xFF555555 };

    ChordLibraryRow (const juce::String& text, std::function<void()> onClick);
    ~ChordLibraryRow() override;

    void mouseUp (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::Label label;
    bool hovered = false;
    std::function<void()> onClick;

private:
    MouseWatcher mouseWatcher;
    ClickWatcher clickWatcher;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordLibraryRow)
};
} // namespace vexlo
