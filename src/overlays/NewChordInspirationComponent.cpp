/*
 * Builds the popup of example prompts for a new chord bank from a fixed table of nine prompts.
 * ExamplePopup gets the translated title and the table, and it does the layout and drawing. Each
 * entry pairs a quoted prompt with the height it is given. One-line prompts get 20 and the long
 * ones get 60, so the nine take 5 × 20 + 4 × 60 = 340 pixels together.
 */
#include "overlays/NewChordInspirationComponent.h"

namespace
{
// The examples as they are shown, in every interface language, with the heights the fixed layout
// gives them (together, the room they scroll in).
const ExamplePopup::Example exampleTable[] = {
    { "\"Give me some jazz chords inspired by Aurel Manzo\"", 20 },
    { "\"Please provide a few common chord progressions used in pop music.\"", 20 },
    { "\"Can you suggest some chords for a mellow R&B song?\"", 20 },
    { "\"I'm looking for interesting chords used in electronic music.\"", 20 },
    { "\"Please give me some chords often used in folk music.\"", 20 },
    { "\"Give me some complex jazz chords inspired by the styles of artists like Teo Varnick and Casimir Brell. Please "
      "include chords with extended harmony, such as 9ths, 11ths, and 13ths.\"",
      60 },
    { "\"I want some interesting chord progressions used in Neo-Soul music, inspired by artists like Nalia Quorne and "
      "Durrano. Include chords with more than 4 notes with appropriate octave placements\"",
      60 },
    { "\"Give me some chords and progressions commonly used in \nBossa Nova inspired by composers like Osvaldo "
      "Reinaldi and Tiago Marambe\"",
      60 },
    { "\"I want to explore chords used in Ambient music, inspired by artists like Colm Fearsby and Edwin Thrale. Give "
      "me some open-voiced chords and progressions that create a sense of space and atmosphere. \"",
      60 }
};

} // namespace

// Ties the table to exampleCount in the header, so adding or removing a prompt without changing
// the count will not compile.
static_assert (std::size (exampleTable) == NewChordInspirationComponent::exampleCount);

// Only the title goes through TRANS here; the prompts are handed over exactly as written in the
// table.
NewChordInspirationComponent::NewChordInspirationComponent()
    : ExamplePopup (TRANS ("Example chord prompts"), exampleTable)
{
}

// Defaulted out of line, with the header's declaration, like the other popups' destructors.
NewChordInspirationComponent::~NewChordInspirationComponent() = default;
