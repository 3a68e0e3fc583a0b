#pragma once

#include <JuceHeader.h>

#include "core/ChordModel.h"
#include "core/Subscription.h"

#include <array>
#include <memory>
#include <optional>

class DorvvexloAudioProcessor;
class MidiManager;

// A piano keyboard of the main view. JUCE keeps the geometry, scrolling and mouse handling; this
// class draws the keys: down or lit by the engine in blue, the keys of the selected bank's chords
// marked (yellow for a favourite) and the last chord key played highlighted.
//
// The input keyboard follows the engine's trigger-key changes, the output keyboard the notes the
// engine sends. Each change repaints only the key it concerns, so a dense passage costs the
// message thread a few small paints, not a redraw of the window per note.
//
// Threads: message thread only. The engine's changes arrive there through its channels.
class CustomMidiKeyboardComponent : public juce::MidiKeyboardComponent
{
public:
    static constexpr juce::uint32 whiteKeyColour = 0xFFFFFFFF;
    static constexpr juce::uint32 blackKeyColour = 0xFF000000;
    static constexpr juce::uint32 activeColour = 0xFF426BFF; // down, lit, and an ordinary chord's marker
    static constexpr juce::uint32 highlightColour = 0xE6A9C1FF;

    // isInput: follow the engine's trigger keys (the input keyboard) rather than its output notes.
    CustomMidiKeyboardComponent (juce::MidiKeyboardState& keyState,
                                 juce::KeyboardComponentBase::Orientation keyboardOrientation,
                                 DorvvexloAudioProcessor& processor, bool isInput);
    ~CustomMidiKeyboardComponent() override;

    // JUCE's own handling, only while mouseEnabled is set.
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;

    void drawWhiteNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour lineColour, juce::Colour textColour) override;
    void drawBlackNote (int note, juce::Graphics& g, juce::Rectangle<float> area, bool isDown, bool isOver,
                        juce::Colour noteFillColour) override;

    // The engine's changes; called by the subscriptions (public so a test can feed them directly).
    void handleOutputChange (juce::uint8 note, bool on);
    void handleInputChange (juce::uint8 note, bool on);

    // Replaces the marked bank and repaints the keyboard (a bank change is rare).
    void setBank (std::shared_ptr<vexlo::ChordBank> newBank);

    // The text under a C key: "C0" for 24 up to "C8" for 120, "-1" for 12, "-2" for 0; else empty.
    static juce::String labelForNote (int note);

    bool hideChordMarkers = false;
    bool mouseEnabled = true;
    vexlo::Subscription subscription;
    std::shared_ptr<vexlo::ChordBank> bank; // assign through setBank to repaint, or repaint after
    std::optional<juce::uint8> highlightNote;
    std::array<bool, 128> litNotes {};

private:
    // The chord on this key of `bank`, or null when the key holds no valid chord index.
    const vexlo::Chord* chordForKey (int note) const;
    void drawChordMarker (int note, juce::Graphics& g, juce::Rectangle<float> face) const;
    // A key's face: lit, down or at rest in restColour, its outline, and its chord marker when up.
    void drawKeyFace (int note, juce::Graphics& g, juce::Rectangle<float> face, bool isDown, juce::uint32 restColour,
                      juce::Colour lineColour) const;
    void repaintKey (int note);

    MidiManager& engine;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomMidiKeyboardComponent)
};
