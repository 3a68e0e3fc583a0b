#pragma once

#include <JuceHeader.h>

#include <memory>

namespace vexlo
{
// A button that paints an embedded image cut to a rounded rectangle, outlined in pale blue while
// its "active" property is true or the pointer is over it. The image is its own: the button's
// DrawableButton images stay unset and the look-and-feel never draws it.
//
// Threads: message thread only.
class ImageButton final : public juce::DrawableButton
{
public:
    static constexpr float cornerRadius = 12.0f;
    static constexpr float outlineThickness = 5.0f;
    static inline const juce::Colour outlineColour { 0xFFA9C1FF };

    // data must outlive the button (embedded data does); it is read, not copied. Data that does not
    // decode leaves the button without an image.
    ImageButton (const juce::String& name, juce::DrawableButton::ButtonStyle style, const void* data, size_t size);
    ~ImageButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    bool isHovered() const noexcept { return hovered; }
    bool hasImage() const noexcept { return drawable != nullptr; }

private:
    void fitImage();

    std::unique_ptr<juce::Drawable> drawable;
    bool hovered = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageButton)
};
} // namespace vexlo
