#pragma once

#include <JuceHeader.h>

#include "look/CustomLookAndFeel.h"

#include <functional>

// What a page asks its overlay to show. Held as an int by the overlay; 2 and 5 name popups that no
// control requests.
enum class Popup : int
{
    chordLibrary = 1,
    savePreset = 2,
    chordInspiration = 3,
    newChordInspiration = 4,
    resetChanges = 5,
    generating = 6,
    viewHistory = 7,
    updateAvailable = 8,
    needMoreCredits = 9
};

// The base of every popup an overlay shows. The overlay sets onClose; popups call it from their
// dismiss buttons (and after choosing a bank), and only when it is set.
//
// Threads: message thread only.
class PopupComponent : public juce::Component
{
public:
    PopupComponent() = default;
    ~PopupComponent() override = default;

    std::function<void()> onClose;

protected:
    // For the popups' own buttons: an empty callback makes a close request do nothing.
    void requestClose()
    {
        if (onClose)
            onClose();
    }

private:
    // Keeps the shared look-and-feel alive for the popup's children, which it outlives.
    SharedLookAndFeel lookAndFeelHolder;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupComponent)
};
