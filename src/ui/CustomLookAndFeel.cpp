/*
 * Supplies the look and feel shared by the interface's components. Each drawing override passes
 * its arguments unchanged to LookAndFeel_V4, so those parts look as JUCE's V4 style draws them.
 * The two font getters instead return a fixed 20-pixel font whatever the component's size.
 * getCustomLookAndFeel hands out one shared instance and keeps it alive until JUCE's shutdown, so
 * components may hold a plain reference to it.
 */
#include "ui/CustomLookAndFeel.h"

CustomLookAndFeel::CustomLookAndFeel() = default;
CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& bar, int x, int y, int width, int height,
                                       bool vertical, int thumbStart, int thumbSize, bool over, bool down)
{
    LookAndFeel_V4::drawScrollbar (g, bar, x, y, width, height, vertical, thumbStart, thumbSize, over, down);
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d)
{
    LookAndFeel_V4::drawButtonBackground (g, b, c, h, d);
}

// The button's height argument is ignored, so every text button's text is 20 pixels high whatever
// the button's size.
juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return juce::Font (20.0f); }

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool h, bool d)
{
    LookAndFeel_V4::drawButtonText (g, b, h, d);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& b, bool h, bool d)
{
    LookAndFeel_V4::drawToggleButton (g, b, h, d);
}

void CustomLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& b, bool h, bool d)
{
    LookAndFeel_V4::drawDrawableButton (g, b, h, d);
}

void CustomLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int w, int h, juce::TextEditor& e)
{
    LookAndFeel_V4::fillTextEditorBackground (g, w, h, e);
}

void CustomLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int w, int h, juce::TextEditor& e)
{
    LookAndFeel_V4::drawTextEditorOutline (g, w, h, e);
}

void CustomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int w, int h)
{
    LookAndFeel_V4::drawPopupMenuBackground (g, w, h);
}

juce::Font CustomLookAndFeel::getPopupMenuFont() { return juce::Font (20.0f); }

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int w, int h, float p, float a0, float a1,
                                          juce::Slider& s)
{
    LookAndFeel_V4::drawRotarySlider (g, x, y, w, h, p, a0, a1, s);
}

void CustomLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String& text,
                                                   const juce::Justification& j, juce::GroupComponent& group)
{
    LookAndFeel_V4::drawGroupComponentOutline (g, w, h, text, j, group);
}

namespace SharedResources
{
namespace
{
struct FallbackHolder final : private juce::DeletedAtShutdown
{
    SharedLookAndFeel lookAndFeel;
};
} // namespace

CustomLookAndFeel& getCustomLookAndFeel()
{
    SharedLookAndFeel instance;
    // A count of one means this local is the only holder. A FallbackHolder, which JUCE deletes at
    // shutdown, then takes a second reference, so the instance survives this local and the
    // returned reference stays valid. Later calls find the holder's reference and create nothing.
    if (instance.getReferenceCount() <= 1)
        new FallbackHolder(); // deleted by JUCE's shutdown
    return *instance;
}
} // namespace SharedResources
