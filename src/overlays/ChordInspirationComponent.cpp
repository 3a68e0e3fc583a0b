/*
 * Gives ExamplePopup the chord-modification popup's title and example list. Each entry pairs a
 * text with the height in pixels that the layout gives it. Texts carry explicit line breaks where
 * they wrap, and the list is not translated.
 */
#include "overlays/ChordInspirationComponent.h"

namespace
{
// The examples as they are shown, in every interface language, with the heights the fixed layout
// gives them (together, the room they scroll in).
const ExamplePopup::Example exampleTable[] = {
    { "- \"Make these chords more complex/simple\"", 20 },
    { "- \"Give me different chord voicings\"", 20 },
    { "- Ask for specific chord progressions or a variety of chord \nprogressions found in the requested style", 40 },
    { "- Request specific chord voicings/inversions. Example: \n\"...include drop-2 voicings, open voicings, or chords "
      "in their first, second, or third inversions.\"",
      60 },
    { "- Request chords with specific extensions, alterations, or intervals,\nsuch as chords with 9ths, 11ths, 13ths, "
      "or altered 5ths. Example: \n\"...include chords with 9th, 11th, and 13th extensions, and altered 5ths where "
      "appropriate.\"",
      60 },
    { "- Request chords that incorporate modal interchange, borrowed \nchords, or secondary dominants. Example: "
      "\"...include chords borrowed from parallel or relative keys, and secondary dominants to create more tension and "
      "resolution.\"",
      55 },
    { "- Request chords with a specific rhythmic or harmonic pattern. Example: \"...include chords with syncopated "
      "rhythms, or chords following a specific harmonic pattern like a descending bass line.\"",
      60 },
    { "- Request chords with specific voice leading techniques. Example: \n\"...include smooth voice leading or common "
      "tone connections between chords to create a cohesive progression.\"",
      60 }
};

} // namespace

// Fails the build when the table and exampleCount disagree, so adding or removing an example means
// changing both. The heights here add up to 375 px.
static_assert (std::size (exampleTable) == ChordInspirationComponent::exampleCount);

ChordInspirationComponent::ChordInspirationComponent()
    // Shown in English in every interface language.
    : ExamplePopup ("Chord modification examples", exampleTable)
{
}

ChordInspirationComponent::~ChordInspirationComponent() = default;
