/*
 * Draws the main view's piano keys on top of JUCE's keyboard. Keys held down or lit by the engine
 * are filled in the active blue, the current bank's chord keys get a marker strip, and the last
 * chord key played is highlighted. Engine changes reach handleInputChange or handleOutputChange
 * through the subscription made in the constructor. Each updates litNotes or highlightNote and
 * repaints just the keys it affects, and the paint callbacks read that state through drawKeyFace.
 */
#include "ui/CustomMidiKeyboardComponent.h"

#include "engine/PluginProcessor.h"
#include "look/CustomLookAndFeel.h"

namespace
{
constexpr float keyCornerRadius = 4.0f;
constexpr float markerMaxHeight = 8.0f;
constexpr float blackKeyHeightRatio = 0.9f;
constexpr float labelFontHeight = 14.0f;
constexpr float labelMargin = 6.0f;

// The key's rectangle less one pixel on each side, never negative.
juce::Rectangle<float> inner (juce::Rectangle<float> r)
{
    // The lit and highlight fills use this inset so the 1-pixel outline drawn afterwards stays
    // visible; a 1.5-pixel-wide key gives width 0, not -0.5.
    return { r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f),
             juce::jmax (r.getHeight() - 2.0f, 0.0f) };
}

// A key's face: square at the top, where it meets the keyboard's edge, rounded at the bottom.
void fillKeyShape (juce::Graphics& g, juce::Rectangle<float> r)
{
    juce::Path shape;
    shape.addRoundedRectangle (r.getX(), r.getY(), r.getWidth(), r.getHeight(), keyCornerRadius, keyCornerRadius, false,
                               false, true, true);
    g.fillPath (shape);
}
} // namespace

CustomMidiKeyboardComponent::CustomMidiKeyboardComponent (juce::MidiKeyboardState& keyState,
                                                          juce::KeyboardComponentBase::Orientation keyboardOrientation,
                                                          DorvvexloAudioProcessor& processor, bool isInput)
    : juce::MidiKeyboardComponent (keyState, keyboardOrientation)
    , engine (processor.midiManager)
{
    setColour (keySeparatorLineColourId, juce::Colour (blackKeyColour));

    // The handlers run on the message thread; the token ends the subscription with this keyboard.
    if (isInput)
        subscription = engine.onInputChange ([this] (uint8_t note, bool on) { handleInputChange (note, on); });
    else
        subscription =
            engine.outputChanged.subscribe ([this] (unsigned char note, bool on) { handleOutputChange (note, on); });
}

CustomMidiKeyboardComponent::~CustomMidiKeyboardComponent()
{
    bank.reset();
    subscription.reset();
}

void CustomMidiKeyboardComponent::mouseDown (const juce::MouseEvent& e)
{
    if (mouseEnabled)
        juce::MidiKeyboardComponent::mouseDown (e);
}

void CustomMidiKeyboardComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (mouseEnabled)
        juce::MidiKeyboardComponent::mouseDrag (e);
}

void CustomMidiKeyboardComponent::handleOutputChange (juce::uint8 note, bool on)
{
    // Masking keeps the index inside litNotes' 128 entries: note 200 becomes 72.
    note &= 0x7f;
    // A repeated state is dropped without a repaint, so duplicate note-ons or note-offs cost
    // nothing.
    if (litNotes[note] == on)
        return;
    litNotes[note] = on;
    repaintKey (note);
}

void CustomMidiKeyboardComponent::handleInputChange (juce::uint8 note, bool on)
{
    note &= 0x7f;

    // Only a note-on of a key that holds a chord moves the highlight, and it moves to the engine's
    // lastTriggerNote rather than to this note. A note-off leaves it in place. Both the old and
    // the new key are repainted so the old highlight is erased.
    if (on && chordForKey (note) != nullptr)
    {
        const auto previous = highlightNote;
        highlightNote = engine.lastTriggerNote.load();

        if (previous != highlightNote)
        {
            if (previous.has_value())
                repaintKey (*previous);
            if (highlightNote.has_value())
                repaintKey (*highlightNote);
        }
    }

    if (litNotes[note] != on)
    {
        litNotes[note] = on;
        repaintKey (note);
    }
}

void CustomMidiKeyboardComponent::setBank (std::shared_ptr<vexlo::ChordBank> newBank)
{
    bank = std::move (newBank);
    repaint();
}

juce::String CustomMidiKeyboardComponent::labelForNote (int note)
{
    // 60 gives 60 / 12 - 2 = 3, so "C3"; 24 gives "C0"; 61 is not a C and gives empty text.
    if (note < 0 || note > 127 || note % 12 != 0)
        return {};
    if (note == 0)
        return "-2";
    if (note == 12)
        return "-1";
    return "C" + juce::String (note / 12 - 2);
}

const vexlo::Chord* CustomMidiKeyboardComponent::chordForKey (int note) const
{
    if (bank == nullptr)
        return nullptr;
    const auto index = bank->chordIndexForKey (note);
    // A negative index from the bank means the key holds no chord.
    return index >= 0 ? &bank->chords[(size_t) index] : nullptr;
}

void CustomMidiKeyboardComponent::drawChordMarker (int note, juce::Graphics& g, juce::Rectangle<float> face) const
{
    if (hideChordMarkers)
        return;

    const auto* chord = chordForKey (note);
    if (chord == nullptr)
        return;

    if (highlightNote.has_value() && *highlightNote == note)
    {
        g.setColour (juce::Colour (highlightColour));
        g.fillRect (inner (face));
    }

    // The marker is a strip at the key's bottom, at most 8 px tall and inset by 1 px. On a 60 px
    // face it starts 7 px above the bottom edge and is 6 px high.
    const auto m = juce::jmin (face.getHeight(), markerMaxHeight);
    g.setColour (chord->favorited ? CustomLookAndFeel::yellowColour : juce::Colour (activeColour));
    g.fillRect (juce::Rectangle<float> (face.getX() + 1.0f, face.getBottom() - m + 1.0f,
                                        juce::jmax (face.getWidth() - 2.0f, 0.0f), juce::jmax (m - 2.0f, 0.0f)));
}

void CustomMidiKeyboardComponent::drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                 bool /*isOver*/, juce::Colour lineColour, juce::Colour /*textColour*/)
{
    drawKeyFace (note, g, area, isDown, whiteKeyColour, lineColour);

    if (const auto label = labelForNote (note); label.isNotEmpty())
    {
        g.setColour (juce::Colour (blackKeyColour));
        g.setFont (juce::Font (labelFontHeight));
        // The text box stops labelMargin short of the key's lower end and the text sits at its
        // bottom edge, so the label ends 6 px above the key's end. A very short key gives a
        // zero-height box.
        const juce::Rectangle<float> textArea (area.getX(), area.getY() + labelMargin, area.getWidth(),
                                               juce::jmax (area.getHeight() - 2.0f * labelMargin, 0.0f));
        g.drawText (label, textArea, juce::Justification::centredBottom, false);
    }
}

void CustomMidiKeyboardComponent::drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown,
                                                 bool /*isOver*/, juce::Colour noteFillColour)
{
    // Keys outside the area being repainted are skipped, so a one-key repaint draws no black key
    // but those its rectangle touches.
    if (!g.clipRegionIntersects (area.getSmallestIntegerContainer()))
        return;

    // Only the upper 90% of JUCE's black-key area is drawn, so a 60 px area gives a 54 px face.
    drawKeyFace (note, g, area.withHeight (blackKeyHeightRatio * area.getHeight()), isDown, blackKeyColour,
                 noteFillColour);
}

void CustomMidiKeyboardComponent::drawKeyFace (int note, juce::Graphics& g, juce::Rectangle<float> face, bool isDown,
                                               juce::uint32 restColour, juce::Colour lineColour) const
{
    // A lit key is filled as a plain rectangle inside its outline. Otherwise the rounded shape is
    // drawn, in the active colour while pressed or in restColour at rest. The bounds check keeps
    // the litNotes lookup within its 128 entries.
    if (note >= 0 && note < 128 && litNotes[(size_t) note])
    {
        g.setColour (juce::Colour (activeColour));
        g.fillRect (inner (face));
    }
    else
    {
        g.setColour (juce::Colour (isDown ? activeColour : restColour));
        fillKeyShape (g, face);
    }

    g.setColour (lineColour);
    g.drawRect (face, 1.0f);

    if (!isDown)
        drawChordMarker (note, g, face);
}

void CustomMidiKeyboardComponent::repaintKey (int note)
{
    // Only keys within the keyboard's range are repainted; others are ignored.
    if (getRangeStart() <= note && note <= getRangeEnd())
        repaint (getRectangleForKey (note).getSmallestIntegerContainer());
}
