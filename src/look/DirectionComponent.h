#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>
#include <vector>

// The four-state strum-direction toggle: each click steps to the next state and reports it.
// States as stored: 0 random, 1 ascending, 2 descending, 3 alternate.
// Threads: message thread only.
class DirectionComponent final : public juce::Component
{
public:
    DirectionComponent();
    ~DirectionComponent() override;

    // The state as stored, brought into range: the engine plays every value other than 1 to 3 as
    // random, so every such value shows as random (0). Owners may also write `index` directly.
    void setIndex (int storedDirection);
    static size_t indexForStoredDirection (int storedDirection);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void (int)> onChange;

private:
    std::unique_ptr<juce::Drawable> randomIcon, ascendingIcon, descendingIcon, alternateIcon;

public:
    std::vector<juce::Drawable*> icons;
    size_t index = 0;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DirectionComponent)
};
