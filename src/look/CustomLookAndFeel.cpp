/*
 * Draws the plug-in's widgets in its own style. Each look is chosen from a component's ID, name or
 * properties ("active", "button-kind", "icon-name", "groupType") rather than from its type alone.
 * The constructor installs the embedded typeface on JUCE's default look-and-feel, sets default
 * colours, and loads the SVG icons once for the drawing methods to reuse. The static width helpers
 * repeat the arithmetic of drawDrawableButton, so pages can size a button to fit what will be
 * painted. SharedResources::getCustomLookAndFeel hands out the shared instance.
 */
#include "look/CustomLookAndFeel.h"

#include "BinaryData.h"
#include "look/EmbeddedTypeface.h"

#include <cmath>

namespace
{
const juce::Colour black { 0xFF000000 };
const juce::Colour white { 0xFFFFFFFF };

// Yields null when the data cannot be parsed. drawIcon then simply draws nothing.
std::unique_ptr<juce::Drawable> makeIcon (const char* data, int size)
{
    return juce::Drawable::createFromImageData (data, (size_t) size);
}

// A missing property gives an empty var, and so an empty string.
juce::String stringProperty (const juce::Component& c, const char* key)
{
    return c.getProperties().getWithDefault (key, juce::var()).toString();
}

// A missing property reads as false.
bool boolProperty (const juce::Component& c, const char* key)
{
    return (bool) c.getProperties().getWithDefault (key, false);
}

// A disabled widget (itself or a parent) shows its text at half opacity.
juce::Colour halvedWhenDisabled (const juce::Component& c, juce::Colour colour)
{
    return c.isEnabled() ? colour : colour.withMultipliedAlpha (0.5f);
}

// A null icon (no icon chosen, or one that failed to load) draws nothing. Otherwise the icon is
// scaled to fit the box, centred, with its proportions kept.
void drawIcon (juce::Graphics& g, const juce::Drawable* icon, juce::Rectangle<float> box)
{
    if (icon != nullptr)
        icon->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
}

enum class TextButtonStyle
{
    underlined,
    roundedFilled,
    startSession
};

struct TextButtonLook
{
    TextButtonStyle style;
    float corner;
};

// Maps a button's component ID to a style and a corner radius. Any ID not listed gets a filled
// shape with corner 16.
TextButtonLook textButtonLook (const juce::Button& button)
{
    const auto& id = button.getComponentID();

    if (id == "resetButton" || id == "viewHistoryButton" || id == "examplePromptsButton")
        return { TextButtonStyle::underlined, 0.0f };
    if (id == "loginButton")
        return { TextButtonStyle::roundedFilled, 25.0f };
    if (id == "yesButton" || id == "dismissButton")
        return { TextButtonStyle::roundedFilled, 20.0f };
    if (id == "startSession")
        return { TextButtonStyle::startSession, 16.0f };
    return { TextButtonStyle::roundedFilled, 16.0f };
}

// Chooses the background in the first switch of drawDrawableButton and the placement of icon and
// text in the second.
enum class DrawableKind
{
    noBorder,
    backButton,
    filled,
    filledBlack,
    filledBlue,
    outlined // the "none" kind: a yellow outline
};
} // namespace

CustomLookAndFeel::CustomLookAndFeel()
{
    // Fonts find their typeface through JUCE's default look-and-feel, not through the one a
    // component uses, so the typeface goes there: every text of the plug-in, styled or not.
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (vexlo::getEmbeddedTypeface());

    // Defaults that widgets read through findColour. The rotary fill colour is the yellow that
    // drawRotarySlider uses for its value arc.
    setColour (juce::Slider::rotarySliderFillColourId, yellowColour);
    setColour (juce::TextEditor::backgroundColourId, black);
    setColour (juce::TextEditor::textColourId, white);
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0x800000FF));
    setColour (juce::TextEditor::outlineColourId, editorOutlineColour);
    setColour (juce::TextEditor::focusedOutlineColourId, editorOutlineColour);
    setColour (juce::TextButton::buttonColourId, yellowColour);
    setColour (juce::TextButton::textColourOnId, black);

    using namespace BinaryData;
    // Each icon is parsed once here. A failed parse leaves that icon null, and its buttons then
    // show text only.
    settingsIcon = makeIcon (iconsettings_svg, iconsettings_svgSize);
    starIcon = makeIcon (iconstar_svg, iconstar_svgSize);
    blackStarIcon = makeIcon (iconstarblack_svg, iconstarblack_svgSize);
    yellowBookmarkIcon = makeIcon (iconbookmarkyellow_svg, iconbookmarkyellow_svgSize);
    xIcon = makeIcon (iconx_svg, iconx_svgSize);
    blackXIcon = makeIcon (iconxblack_svg, iconxblack_svgSize);
    blackChordLibraryIcon = makeIcon (iconchordlibraryblack_svg, iconchordlibraryblack_svgSize);
    chordLibraryIcon = makeIcon (iconchordlibrary_svg, iconchordlibrary_svgSize);
    arrowLeftIcon = makeIcon (iconarrowleft_svg, iconarrowleft_svgSize);
    resetIcon = makeIcon (iconreset_svg, iconreset_svgSize);
}

CustomLookAndFeel::~CustomLookAndFeel() = default;

void CustomLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                       bool isScrollbarVertical, int thumbStartPosition, int thumbSize, bool, bool)
{
    // Only the thumb, the same whether hovered or dragged.
    const auto thumb = isScrollbarVertical ? juce::Rectangle<int> (x, thumbStartPosition, width, thumbSize)
                                           : juce::Rectangle<int> (thumbStartPosition, y, thumbSize, height);
    // The track is never painted, only the thumb, with corner radius 5.
    g.setColour (darkGreyColour);
    g.fillRoundedRectangle (thumb.toFloat(), 5.0f);
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColourToUse, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // The style comes first. Inside the roundedFilled case, the ID or name chosen below only
    // changes the fill, and the first match wins.
    const auto look = textButtonLook (button);

    switch (look.style)
    {
        case TextButtonStyle::underlined:
        {
            // The text drawn next takes the grey of the underline.
            button.setColour (juce::TextButton::textColourOnId, greyTextColour);
            // The underline is inset by 3 on each side and 5 from the top. On a 100×30 button the
            // area is 94×25 at (3, 5), and the line is 1 pixel high at y 29. jmin gives it zero
            // height when the area has none.
            auto area = button.getLocalBounds().withTrimmedLeft (3).withTrimmedRight (3).withTrimmedTop (5);
            g.setColour (greyTextColour);
            g.fillRect (area.removeFromBottom (juce::jmin (1, area.getHeight())));
            return;
        }

        case TextButtonStyle::startSession:
            g.setColour (black);
            g.fillRoundedRectangle (0.0f, 0.0f, w, h, look.corner);
            return;

        case TextButtonStyle::roundedFilled:
            break;
    }

    if (button.getComponentID() == "dismissButton")
    {
        g.setColour (darkGreyColour);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, look.corner);
    }
    else if (button.getName() == "buyNowButton")
    {
        g.setColour (backgroundColour);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 14.0f);
    }
    else if (button.getName() == "purchasedButton")
    {
        g.setColour (greyTextColour);
        g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 14.0f, 1.0f);
    }
    else
    {
        // Every other filled button uses the colour JUCE passes in, which defaults to the yellow
        // buttonColourId set in the constructor.
        g.setColour (backgroundColourToUse);
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, look.corner);
    }
}

// JUCE asks for this font where it measures a text button. drawButtonText draws with its own size
// of 19 or 24.
juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int) { return juce::Font (20.0f); }

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto& id = button.getComponentID();
    const auto& name = button.getName();
    const auto ownTextColour = button.findColour (juce::TextButton::textColourOnId);

    float fontHeight = 19.0f;
    juce::Colour colour = ownTextColour;

    // The first match wins. loginButton only grows to 24 and keeps its own colour. Unmatched
    // buttons use their textColourOnId, which is grey for underlined buttons once their background
    // has been drawn.
    if (id == "loginButton")
        fontHeight = 24.0f;
    else if (id == "startSession")
        colour = white;
    else if (name == "buyNowButton")
        colour = yellowColour;
    else if (name == "purchasedButton")
        colour = greyTextColour;
    else if (id == "dismissButton")
        colour = white;

    g.setFont (juce::Font (fontHeight));
    // A disabled button, or a button inside a disabled parent, shows its text at half opacity.
    g.setColour (halvedWhenDisabled (button, colour));
    // One pixel above the box's middle: the typeface sits low in its line.
    g.drawText (button.getButtonText(),
                juce::Rectangle<float> (0.0f, -1.0f, (float) button.getWidth(), (float) button.getHeight()),
                juce::Justification::centred, true);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool, bool)
{
    const auto w = (float) button.getWidth();
    const auto h = (float) button.getHeight();
    // The ring sits in a 20-pixel row centred vertically. On a 30-high button, cy is 5, so the
    // 14-pixel ring spans y 8 to 22 and its centre lands at 15.
    const auto cy = (h - 20.0f) / 2.0f;
    const bool on = button.getToggleState();

    g.setColour (on ? yellowColour : greyTextColour);
    g.drawEllipse (3.0f, cy + 3.0f, 14.0f, 14.0f, 1.5f);

    if (on)
        g.fillEllipse (5.5f, cy + 5.5f, 9.0f, 9.0f);

    g.setColour (on ? yellowColour : white);
    g.setFont (juce::Font (19.0f));
    // Text starts at x 24, after the ring, and stops 4 pixels short of the right edge.
    g.drawText (button.getButtonText(), juce::Rectangle<float> (24.0f, 0.0f, w - 28.0f, h),
                juce::Justification::centredLeft, true);
}

void CustomLookAndFeel::drawDrawableButton (juce::Graphics& g, juce::DrawableButton& button, bool, bool)
{
    const auto text = button.getButtonText();
    // Measured before any font of ours is set: the plain buttons place their icon after it.
    const auto tw0 = g.getCurrentFont().getStringWidthFloat (text);

    const auto& id = button.getComponentID();
    const bool active = boolProperty (button, "active");

    const juce::Drawable* icon = nullptr;
    auto kind = DrawableKind::outlined;

    // The first matching ID wins. settingsButton is checked before the "button-kind" property, so
    // it keeps its icon. Unlisted IDs stay outlined without an icon.
    if (id == "settingsButton")
    {
        icon = settingsIcon.get();
        kind = DrawableKind::noBorder;
    }
    else if (stringProperty (button, "button-kind") == "text")
        kind = DrawableKind::noBorder;
    else if (id == "closeButton")
    {
        icon = xIcon.get();
        kind = DrawableKind::noBorder;
    }
    else if (id == "backButton")
    {
        icon = arrowLeftIcon.get();
        kind = DrawableKind::backButton;
    }
    else if (id == "closeButtonToast")
    {
        icon = blackXIcon.get();
        kind = DrawableKind::noBorder;
    }
    else if (id == "favoriteButton")
    {
        icon = active ? blackStarIcon.get() : starIcon.get();
        kind = DrawableKind::filled;
    }
    else if (id == "chordLibraryButton")
        icon = yellowBookmarkIcon.get();
    else if (id == "generatedChordsButton")
    {
        icon = active ? blackChordLibraryIcon.get() : chordLibraryIcon.get();
        kind = active ? DrawableKind::filledBlue : DrawableKind::filledBlack;
    }

    // Checked after the chain, so a "refresh" icon-name replaces whatever icon the ID chose, while
    // the kind stays.
    if (stringProperty (button, "icon-name") == "refresh")
        icon = resetIcon.get();

    const int w = button.getWidth();
    const int h = button.getHeight();
    const auto wp = (float) juce::jmax (w - 1, 0);
    const auto hp = (float) juce::jmax (h - 1, 0);
    // Insetting by half a pixel puts the 1-pixel strokes on pixel centres. jmax prevents negative
    // sizes on an empty button.
    const juce::Rectangle<float> box (0.5f, 0.5f, wp, hp);

    const float iconSize = id == "generatedChordsButton" ? 18.0f : 10.0f;
    // Example: a 31-high button gives hp 30, so a 10-pixel icon sits at y (30 − 10 + 2) / 2 = 11
    // and its centre (16) lies one pixel below hp / 2.
    const float iconY = (hp - iconSize + 2.0f) / 2.0f;
    auto iconBoxAt = [&] (float x) { return juce::Rectangle<float> (x, iconY, iconSize, iconSize); };

    juce::Colour textColour = yellowColour;

    // This switch paints the background and chooses the text colour. The next switch places the
    // icon and text.
    switch (kind)
    {
        case DrawableKind::noBorder:
        case DrawableKind::backButton:
            textColour = white;
            break;
        case DrawableKind::filled:
            g.setColour (active ? yellowColour : darkGreyColour);
            g.fillRoundedRectangle (box, 6.0f);
            textColour = active ? black : white;
            break;
        case DrawableKind::filledBlack:
            g.setColour (black);
            g.fillRoundedRectangle (box, 12.0f);
            g.setColour (greyTextColour);
            g.drawRoundedRectangle (box, 12.0f, 1.0f);
            textColour = blueColour;
            break;
        case DrawableKind::filledBlue:
            g.setColour (blueColour);
            g.fillRoundedRectangle (box, 12.0f);
            textColour = black;
            break;
        case DrawableKind::outlined:
            g.setColour (yellowColour);
            g.drawRoundedRectangle (box, 12.0f, 1.0f);
            textColour = yellowColour;
            break;
    }

    switch (kind)
    {
        case DrawableKind::filled:
        case DrawableKind::filledBlack:
        case DrawableKind::filledBlue:
        {
            // Icon and text side by side, centred on the button as a pair.
            const bool plain = kind == DrawableKind::filled;
            const juce::Font font (plain ? 19.0f : 20.0f);
            const auto tw = (int) std::ceil (font.getStringWidthFloat (text));
            const int total = tw + (int) iconSize + 5;
            // Example: text 40 wide, icon 10 and button 101 wide give wp 100, total 55 and centre
            // 50.5. The plain kind halves total with integer division (27), so x0 is 23.5, iconX
            // is 23 and the text starts at 38. The other filled kinds halve exactly (27.5).
            const float x0 = (0.5f + wp / 2.0f) - (plain ? (float) (total / 2) : (float) total / 2.0f);
            const auto iconX = std::trunc (x0);
            const float tx = iconX + iconSize + 5.0f;

            drawIcon (g, icon, iconBoxAt (iconX));
            g.setFont (font);
            g.setColour (textColour);
            // The text area's width is clamped to zero when the text would start past the right
            // edge.
            g.drawText (text, juce::Rectangle<float> (tx, 0.5f, juce::jmax (wp + 0.5f - tx, 0.0f), hp),
                        juce::Justification::centredLeft, true);
            break;
        }

        case DrawableKind::backButton:
            // The back button puts its arrow at x 5 and its text at x 22.5, whatever the text's
            // length.
            drawIcon (g, icon, iconBoxAt (5.0f));
            g.setFont (juce::Font (19.0f));
            g.setColour (textColour);
            g.drawText (text, juce::Rectangle<float> (22.5f, 0.5f, wp, hp), juce::Justification::centredLeft, true);
            break;

        case DrawableKind::noBorder:
        case DrawableKind::outlined:
            // The icon follows where the text ends.
            drawIcon (g, icon, iconBoxAt (iconAfterTextX (text, tw0)));
            g.setFont (juce::Font (17.0f));
            g.setColour (textColour);
            g.drawText (text, juce::Rectangle<float> (8.5f, -0.5f, wp, hp), juce::Justification::centredLeft, true);
            break;
    }
}

namespace
{
// These match the numbers drawDrawableButton uses for the plain layout (text at 8.5 in 17-point
// type, 10-pixel icon) and for the favourite button's gap. Changing one without the other leaves
// sized buttons out of step with what is painted.
constexpr float plainTextX = 8.5f;
constexpr float plainTextFontHeight = 17.0f;
constexpr float plainIconSize = 10.0f;
constexpr float iconClearance = 3.0f; // between the end of a text and its icon
constexpr int spareAfterIcon = 4;
constexpr int filledIconGap = 5; // between the favourite button's star and its text
constexpr int filledPadding = 4;
} // namespace

float CustomLookAndFeel::iconAfterTextX (const juce::String& text, float entryFontWidth)
{
    const auto drawnEnd = plainTextX + juce::Font (plainTextFontHeight).getStringWidthFloat (text);
    // The icon goes at the later of two points: the entry font's width rounded up plus 23, or the
    // end of the 17-point text plus 3. For entry width 30.2 and a 17-point width of 40, that is
    // max(54, 51.5) = 54.
    return juce::jmax (std::ceil (entryFontWidth) + 23.0f, drawnEnd + iconClearance);
}

int CustomLookAndFeel::iconAfterTextWidth (const juce::String& text)
{
    // The pages' buttons are painted with the context's default font on entry.
    const auto x = iconAfterTextX (text, juce::Font().getStringWidthFloat (text));
    // The width such a button needs: the icon's x plus its 10 pixels, rounded up, plus 4. With the
    // x of 54 above, that is 68.
    return (int) std::ceil (x + plainIconSize) + spareAfterIcon;
}

int CustomLookAndFeel::filledIconButtonWidth (const juce::String& text)
{
    const auto tw = (int) std::ceil (juce::Font (19.0f).getStringWidthFloat (text));
    // The 19-point text width plus a 10-pixel icon, a 5-pixel gap and 4 pixels of padding on each
    // side. Text 40 wide gives 63.
    return tw + (int) plainIconSize + filledIconGap + 2 * filledPadding;
}

void CustomLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& id = editor.getComponentID();

    // Only these three IDs get a background. Any other editor has nothing painted behind it here.
    if (id == "userPrompt")
    {
        g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    }
    else if (id == "emailEditor" || id == "passwordEditor")
    {
        g.setColour (panelColour);
        g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 5.0f);
    }
}

void CustomLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    const auto& id = editor.getComponentID();

    if (id == "emailEditor" || id == "passwordEditor")
    {
        // The login fields keep the same outline whatever their state, with sizes clamped for an
        // empty editor.
        g.setColour (fieldOutlineColour);
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0), 5.0f,
                                1.0f);
        return;
    }

    if (id != "userPrompt")
        return;

    const juce::Rectangle<float> outline (0.5f, 0.5f, (float) (width - 1), (float) (height - 1));

    // A disabled prompt gets a half-alpha outline and no hint. A focused prompt switches to the
    // focused outline colour, which is set equal to the plain outline colour in the constructor.
    if (!editor.isEnabled())
        g.setColour (editor.findColour (juce::TextEditor::outlineColourId).withMultipliedAlpha (0.5f));
    else if (editor.hasKeyboardFocus (true))
        g.setColour (editor.findColour (juce::TextEditor::focusedOutlineColourId));
    else
    {
        // The hint only over an empty field: over typed text the two would overlap.
        if (editor.isEmpty())
        {
            g.setFont (editor.getFont());
            g.setColour (editor.findColour (juce::TextEditor::textColourId).withMultipliedAlpha (0.5f));
            // The hint is placed 10 pixels in from the top-left, in the editor's own font and at
            // half its text alpha.
            g.drawText (juce::translate ("Type something"),
                        juce::Rectangle<float> (10.0f, 10.0f, (float) (width - 10), (float) (height - 10)),
                        juce::Justification::topLeft, true);
        }

        g.setColour (editor.findColour (juce::TextEditor::outlineColourId));
    }

    g.drawRoundedRectangle (outline, 4.0f, 1.0f);
}

void CustomLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // A panel fill with a 1-pixel white frame.
    g.fillAll (panelColour);
    g.setColour (white);
    g.drawRect (0, 0, width, height, 1);
}

juce::Font CustomLookAndFeel::getPopupMenuFont() { return juce::Font (20.0f); }

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                          juce::Slider& slider)
{
    // Example: a 60×60 slider gives radius 26, line width 2.6, arc radius 24.7 and a knob 40
    // across, inset 6 pixels inside the arcs.
    const auto radius = (float) (juce::jmin (width / 2, height / 2) - 4);
    const auto cx = (float) x + (float) width / 2.0f;
    const auto cy = (float) y + (float) height / 2.0f;
    // Linear in the slider's proportion, so a half-way slider points at the midpoint of the start
    // and end angles.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const bool enabled = slider.isEnabled();

    const juce::Rectangle<float> knob (cx - radius + 6.0f, cy - radius + 6.0f, 2.0f * radius - 12.0f,
                                       2.0f * radius - 12.0f);
    g.setColour (darkGreyColour);
    g.fillEllipse (knob);
    g.setColour (greyTextColour);
    g.drawEllipse (knob, 1.0f);

    const auto lineWidth = 0.1f * radius;
    const auto arcRadius = radius - lineWidth / 2.0f;
    const juce::PathStrokeType stroke (lineWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    // The full track is drawn first, and the value arc from the start angle up to the current
    // angle is drawn over it. Both arcs drop to half alpha when the slider is disabled.
    g.setColour (enabled ? darkGreyColour : darkGreyColour.withAlpha ((juce::uint8) 0x80));
    g.strokePath (track, stroke);

    juce::Path value;
    value.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (
        slider.findColour (juce::Slider::rotarySliderFillColourId).withAlpha ((juce::uint8) (enabled ? 0xFF : 0x80)));
    g.strokePath (value, stroke);

    juce::Path pointer;
    // A 2-pixel bar that starts radius − 10 above the centre and is 0.3 × arcRadius long (16 and
    // 7.41 in the 60×60 example). It is rotated by the angle and then moved onto the centre.
    pointer.addRectangle (-1.0f, -(radius - 10.0f), 2.0f, 0.3f * arcRadius);
    g.setColour (yellowColour);
    g.fillPath (pointer, juce::AffineTransform::rotation (angle).translated (cx, cy));
}

void CustomLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int w, int h, const juce::String&,
                                                   const juce::Justification&, juce::GroupComponent& group)
{
    // A colour set on the group overrides the dark grey default.
    const auto outline = group.isColourSpecified (juce::GroupComponent::outlineColourId)
                             ? group.findColour (juce::GroupComponent::outlineColourId)
                             : darkGreyColour;
    g.setColour (outline);
    g.drawRoundedRectangle (0.5f, 0.5f, (float) (w - 1), (float) (h - 1), 10.0f, 1.0f);

    // Only groups whose "groupType" is "filledGroup" get a background. All others are filled with
    // transparent black, which leaves the outline alone.
    g.setColour (stringProperty (group, "groupType") == "filledGroup" ? backgroundColour
                                                                      : juce::Colours::transparentBlack);
    g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 10.0f);
    // The title is never drawn.
}

namespace SharedResources
{
// The reference stays valid only while some SharedLookAndFeel holds the look. Components keep
// their own holder, as CreditsComponent does with its lookAndFeel member.
CustomLookAndFeel& getCustomLookAndFeel()
{
    auto holder = std::make_shared<SharedLookAndFeel>();
    auto& instance = holder->get();

    // Nobody holds it: keep it for the rest of this pass of the message thread rather than free
    // it under the caller. A component styled this way loses its look afterwards (and JUCE asserts
    // in a debug build), which shows the missing holder.
    if (holder->getReferenceCount() <= 1)
        juce::MessageManager::callAsync ([holder] {});

    return instance;
}
} // namespace SharedResources
