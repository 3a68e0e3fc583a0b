/*
 * Sends every click on the buttons it listens to into one callback, along with the clicked button.
 * If the callback is empty, clicks do nothing, and state changes are always ignored.
 */
#include "look/ButtonHandler.h"

#include <utility>

ButtonHandler::ButtonHandler (std::function<void (juce::Button*)> callbackToUse)
    : callback (std::move (callbackToUse))
{
}

ButtonHandler::~ButtonHandler() = default;

void ButtonHandler::buttonClicked (juce::Button* button)
{
    if (callback)
        callback (button);
}

void ButtonHandler::buttonStateChanged (juce::Button*) {}
