#pragma once

#include <JuceHeader.h>

#include <memory>

// The one look of the whole interface. Widgets are not subclassed to be styled: each carries a
// componentID, a name or a component property ("button-kind", "icon-name", "active", "groupType"),
// and this class picks the drawing from those strings. Anything it does not know gets the default
// drawing of its widget kind.
//
// Threads: message thread only (construction, every drawing call, every property read).
class CustomLookAndFeel final : public juce::LookAndFeel_V4
{
public:
    // The palette. Static so that components can paint in it without reaching the instance.
    static inline const juce::Colour backgroundColour { 0xFF1A1A1A };
    static inline const juce::Colour panelColour { 0xFF3F3F3F };
    static inline const juce::Colour greyTextColour { 0xFF9F9F9F };
    static inline const juce::Colour yellowColour { 0xFFF9CC04 };
    static inline const juce::Colour blueColour { 0xFFA9C1FF };
    // The shade of knobs, tracks, dismiss buttons, group outlines and scrollbar thumbs.
    static inline const juce::Colour darkGreyColour { 0xFF4B4B4B };
    // The text editors' outlines (JUCE's darkgrey).
    static inline const juce::Colour editorOutlineColour { 0xFF555555 };
    // The login fields' outline, and the prompt page's example text.
    static inline const juce::Colour fieldOutlineColour { 0xFF808080 };
    // Error messages under the forms.
    static inline const juce::Colour errorColour { 0xFFFF6262 };

    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool isMouseOver,
                        bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColourToUse,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    void drawGroupComponentOutline (juce::Graphics&, int w, int h, const juce::String& text, const juce::Justification&,
                                    juce::GroupComponent&) override;

    // Icon buttons whose icon follows their text (settings, chord library, close): the icon box
    // starts 23 px after the text's width in the context's font on entry (JUCE's default font
    // unless the caller set one), or, when the text as drawn (font 17 from x = 8.5) reaches
    // further, 3 px after it: a long translation pushes the icon along instead of running into it.
    static float iconAfterTextX (const juce::String& text, float entryFontWidth);
    // The width such a button needs to show its whole text and its 10 px icon, 4 px to spare.
    static int iconAfterTextWidth (const juce::String& text);
    // The width the favourite button needs for its star and its text side by side, 4 px each side.
    static int filledIconButtonWidth (const juce::String& text);

private:
    std::unique_ptr<juce::Drawable> settingsIcon, starIcon, blackStarIcon, yellowBookmarkIcon, xIcon, blackXIcon,
        blackChordLibraryIcon, chordLibraryIcon, arrowLeftIcon, resetIcon;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomLookAndFeel)
};

// Holding one keeps the shared look-and-feel alive. Every editor window holds one, as do the
// widgets that style themselves, so the instance goes away with the last of them and a host that
// closes every window and unloads the plug-in finds nothing of ours left.
using SharedLookAndFeel = juce::SharedResourcePointer<CustomLookAndFeel>;

namespace SharedResources
{
// The one instance of the process, built on first use. Whoever sets it on a component must keep a
// SharedLookAndFeel (or sit inside a window, which holds one) for as long as the component uses it.
// Called with no holder alive, it keeps the instance only until the message thread's next pass.
// Threads: message thread only.
CustomLookAndFeel& getCustomLookAndFeel();
} // namespace SharedResources
