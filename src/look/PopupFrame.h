#pragma once

#include <JuceHeader.h>

#include <functional>

// Drawing and child set-up that the popups (and a few pages) share.
//
// Threads: message thread only.
namespace vexlo
{
// The popups' colours, written once; their yellow is CustomLookAndFeel::yellowColour.
namespace popupColours
{
const juce::Colour white { 0xFFFFFFFF };
const juce::Colour noticeFill { 0xFF000000 };
const juce::Colour noticeOutline { 0xFF9F9F9F };
const juce::Colour generatingFill { 0xFF1A1A1A };
const juce::Colour generatingOutline { 0xFF4B4B4B };
} // namespace popupColours

constexpr float noticeCorner = 20.0f;
constexpr float generatingCorner = 10.0f;

// The rounded frame popups draw around themselves: the rounded rectangle (0.5, 0.5, w - 1, h - 1)
// of the component's own size filled through a clip, then outlined 1 px outside that clip.
void drawPopupFrame (juce::Graphics& g, juce::Rectangle<int> size, juce::Colour fill, juce::Colour outline,
                     float corner);

// The same frame with its outline drawn inside the rounded clip, so only its inner half shows.
// The clip stays reduced afterwards: call it first in paint.
void drawPopupFrameInsideClip (juce::Graphics& g, juce::Rectangle<int> size, juce::Colour fill, juce::Colour outline,
                               float corner);

// The rounded rectangle both frames use, for a component of the given size.
juce::Rectangle<float> popupFrameArea (juce::Rectangle<int> size);

// A notice label: not editable, centred, in the given font height and colour. Adds it to parent.
void configureNoticeLabel (juce::Component& parent, juce::Label& label, const juce::String& text, float fontHeight,
                           juce::Colour colour);

// A text button of the popups: the shared look-and-feel (which draws it by componentID), the
// pointing hand, the componentID and the click action. Adds it to parent.
void configurePopupButton (juce::Component& parent, juce::TextButton& button, const juce::String& text,
                           const juce::String& componentID, std::function<void()> onClick);
} // namespace vexlo
