#pragma once

// Small builders of chords and banks shared by the tests.

#include "core/ChordModel.h"

#include <initializer_list>
#include <vector>

namespace vexlo::test
{
inline Chord makeChord (const juce::String& name, std::initializer_list<int> notes, bool favourite = false)
{
    Chord chord;
    chord.name = name;
    for (auto n : notes)
        chord.notes[(size_t) chord.numNotes++] = (juce::int8) n;
    chord.favorited = favourite;
    return chord;
}

inline std::vector<int> notesOf (const Chord& chord)
{
    return std::vector<int> (chord.notes.begin(), chord.notes.begin() + (std::ptrdiff_t) chord.numNotes);
}
} // namespace vexlo::test
