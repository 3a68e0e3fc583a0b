// The notice and example popups as the user sees them: every child's text, font, colour and
// bounds at the popup's fixed size, the frame's pixels, the example editors' behaviour, the links
// reaching the browser, and the dismiss buttons closing through the popup's callback.

#include "PopupTestSupport.h"

#include "core/VexloApp.h"
#include "overlays/ChordInspirationComponent.h"
#include "overlays/CustomViewportContainer.h"
#include "overlays/GeneratingComponent.h"
#include "overlays/NeedMoreCreditsComponent.h"
#include "overlays/NewChordInspirationComponent.h"
#include "overlays/UpdateAvailableComponent.h"

#include "BinaryData.h"

using namespace popuptest;

namespace
{
// Opaque ARGB colours the pixel checks compare with: amber and black for the fill and text of a
// button that is not the dismiss button, buttonGrey and white for the dismiss buttons, black and
// frameGrey for the frames of most popups.
const juce::Colour amber { 0xFFF9CC04 };
const juce::Colour white { 0xFFFFFFFF };
const juce::Colour black { 0xFF000000 };
const juce::Colour frameGrey { 0xFF9F9F9F };
const juce::Colour buttonGrey { 0xFF4B4B4B };

// One child as the user sees it; colour 0 and font 0 where the look-and-feel decides. An example
// of the inspiration popups is as high as its lines need: 6 + 19 per line (the editor's border and
// top indent, and lines of its 19 px font), the lines counted in the popups' pictures; its bounds
// are given in the popup's coordinates with the examples scrolled to the top.
struct Child
{
    // isKind maps "label", "editor" and "link" to juce::Label, juce::TextEditor and
    // juce::HyperlinkButton; "button", like any other word, falls through to the juce::TextButton
    // check.
    const char* kind; // "label", "button", "editor", "link"
    juce::String text;
    juce::Rectangle<int> bounds;
    // Compared only for labels and editors, as the height of their font; buttons and links carry 0
    // here.
    float font;
    // Compared only for labels, through Label::textColourId, and for links, through
    // HyperlinkButton::textColourId; the drawing test also counts pixels of this colour inside
    // their bounds.
    juce::uint32 colour;
    // An empty string means the child must have no component ID; the dismiss and yes buttons are
    // found by these IDs.
    const char* componentID;
};

// One popup under test: its width and height are the size given with setBounds before any child's
// bounds are read, and its children are listed in the order shownChildren yields them.
struct PopupCase
{
    const char* name;
    // Builds a fresh popup on each call, so no test sees a popup another one has clicked or
    // scrolled.
    std::function<std::unique_ptr<PopupComponent>()> build;
    int width, height;
    std::vector<Child> children;
};

// juce::String's const char* constructor is meant for ASCII text, so literals with other
// characters go through fromUTF8.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

const std::vector<PopupCase>& popupCases()
{
    // Built once on first use and shared by the tests; the drawing test finds cases by name, so
    // names must stay unique. Examples stack 15 px apart and start at y 75: 75 + 25 + 15 gives 115
    // for the second, 115 + 25 + 15 gives 155 for the third, and its two lines (6 + 2 x 19 = 44)
    // put the fourth at 155 + 44 + 15 = 214.
    static const std::vector<PopupCase> cases = {
        { "generating",
          [] { return std::make_unique<GeneratingComponent>(); },
          450,
          210,
          { { "label", "Generating new chords...", { 30, 20, 390, 170 }, 22.0f, 0xFFF9CC04, "" } } },
        { "update-available",
          [] { return std::make_unique<UpdateAvailableComponent>(); },
          460,
          220,
          { { "label", "Update Available", { 10, 30, 440, 30 }, 24.0f, 0xFFF9CC04, "" },
            { "label", utf8 ("1.4.2 \xe2\x86\x92 2.0.1"), { 10, 78, 440, 20 }, 22.0f, 0xFFFFFFFF, "" },
            { "label",
              "Please check the website for the full list of changes.",
              { 10, 113, 440, 20 },
              19.0f,
              0xFFFFFFFF,
              "" },
            { "button", "Download now", { 120, 155, 220, 38 }, 0.0f, 0, "yesButton" } } },
        { "need-more-credits",
          [] { return std::make_unique<NeedMoreCreditsComponent>(); },
          475,
          385,
          { { "label", "Need More Credits?", { 30, 30, 415, 30 }, 24.0f, 0xFFF9CC04, "" },
            { "label", "You can buy more credits on our website", { 30, 75, 415, 20 }, 19.0f, 0xFFFFFFFF, "" },
            { "button", "Buy credits", { 133, 110, 207, 38 }, 0.0f, 0, "yesButton" },
            { "label", "Or you can earn credits for free", { 30, 173, 415, 20 }, 19.0f, 0xFFFFFFFF, "" },
            { "link", "Fill out this survey to earn 15 credits", { 30, 208, 415, 25 }, 0.0f, 0xFFF9CC04, "" },
            { "link",
              "Invite friends with your referral link to earn 10 credits each",
              { 30, 248, 415, 25 },
              0.0f,
              0xFFF9CC04,
              "" },
            { "button", "Close", { 133, 298, 207, 38 }, 0.0f, 0, "dismissButton" } } },
        { "chord-inspiration",
          [] { return std::make_unique<ChordInspirationComponent>(); },
          500,
          650,
          { { "label", "Chord modification examples", { 30, 30, 440, 30 }, 20.0f, 0xFFF9CC04, "" },
            { "editor", "- \"Make these chords more complex/simple\"", { 40, 75, 440, 25 }, 19.0f, 0, "" },
            { "editor", "- \"Give me different chord voicings\"", { 40, 115, 440, 25 }, 19.0f, 0, "" },
            { "editor",
              "- Ask for specific chord progressions or a variety of chord \nprogressions found in the requested style",
              { 40, 155, 440, 44 },
              19.0f,
              0,
              "" },
            { "editor",
              "- Request specific chord voicings/inversions. Example: \n\"...include drop-2 voicings, open voicings, "
              "or chords in their first, second, or third inversions.\"",
              { 40, 214, 440, 63 },
              19.0f,
              0,
              "" },
            { "editor",
              "- Request chords with specific extensions, alterations, or intervals,\nsuch as chords with 9ths, 11ths, "
              "13ths, or altered 5ths. Example: \n\"...include chords with 9th, 11th, and 13th extensions, and altered "
              "5ths where appropriate.\"",
              { 40, 292, 440, 101 },
              19.0f,
              0,
              "" },
            { "editor",
              "- Request chords that incorporate modal interchange, borrowed \nchords, or secondary dominants. "
              "Example: "
              "\"...include chords borrowed from parallel or relative keys, and secondary dominants to create more "
              "tension and resolution.\"",
              { 40, 408, 440, 82 },
              19.0f,
              0,
              "" },
            { "editor",
              "- Request chords with a specific rhythmic or harmonic pattern. Example: \"...include chords with "
              "syncopated rhythms, or chords following a specific harmonic pattern like a descending bass line.\"",
              { 40, 505, 440, 63 },
              19.0f,
              0,
              "" },
            { "editor",
              "- Request chords with specific voice leading techniques. Example: \n\"...include smooth voice leading "
              "or "
              "common tone connections between chords to create a cohesive progression.\"",
              { 40, 583, 440, 63 },
              19.0f,
              0,
              "" },
            { "button", "Got it!", { 30, 580, 440, 38 }, 0.0f, 0, "dismissButton" } } },
        { "new-chord-inspiration",
          [] { return std::make_unique<NewChordInspirationComponent>(); },
          500,
          620,
          { { "label", "Example chord prompts", { 30, 30, 440, 30 }, 20.0f, 0xFFF9CC04, "" },
            { "editor", "\"Give me some jazz chords inspired by Aurel Manzo\"", { 40, 75, 440, 25 }, 19.0f, 0, "" },
            { "editor",
              "\"Please provide a few common chord progressions used in pop music.\"",
              { 40, 115, 440, 44 },
              19.0f,
              0,
              "" },
            { "editor", "\"Can you suggest some chords for a mellow R&B song?\"", { 40, 174, 440, 25 }, 19.0f, 0, "" },
            { "editor",
              "\"I'm looking for interesting chords used in electronic music.\"",
              { 40, 214, 440, 25 },
              19.0f,
              0,
              "" },
            { "editor",
              "\"Please give me some chords often used in folk music.\"",
              { 40, 254, 440, 25 },
              19.0f,
              0,
              "" },
            { "editor",
              "\"Give me some complex jazz chords inspired by the styles of artists like Teo Varnick and Casimir "
              "Brell. "
              "Please include chords with extended harmony, such as 9ths, 11ths, and 13ths.\"",
              { 40, 294, 440, 63 },
              19.0f,
              0,
              "" },
            { "editor",
              "\"I want some interesting chord progressions used in Neo-Soul music, inspired by artists like Nalia "
              "Quorne and Durrano. Include chords with more than 4 notes with appropriate octave placements\"",
              { 40, 372, 440, 82 },
              19.0f,
              0,
              "" },
            { "editor",
              "\"Give me some chords and progressions commonly used in \nBossa Nova inspired by composers like Osvaldo "
              "Reinaldi and Tiago Marambe\"",
              { 40, 469, 440, 63 },
              19.0f,
              0,
              "" },
            { "editor",
              "\"I want to explore chords used in Ambient music, inspired by artists like Colm Fearsby and Edwin "
              "Thrale. Give me some open-voiced chords and progressions that create a sense of space and atmosphere. "
              "\"",
              { 40, 547, 440, 82 },
              19.0f,
              0,
              "" },
            { "button", "Got it!", { 30, 560, 440, 38 }, 0.0f, 0, "dismissButton" } } },
    };
    // A reference to the static vector, which lives for the whole run.
    return cases;
}

// The popups read the latest version when they are built; every test here sees the same one.
class Popups : public ::testing::Test
{
protected:
    // Every test starts from the same latest version and from no translation, so the expected
    // texts in popupCases hold.
    void SetUp() override
    {
        // Kept so TearDown can put the singleton back; it outlives each test.
        savedVersion = VexloApp::getInstance().latestVersion;
        // The update popup's version label expects this value after its arrow.
        VexloApp::getInstance().latestVersion = "2.0.1";
        // With no mappings, texts the popups read when built come out in English.
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    // Undoes SetUp, so neither the version nor any mapping a test installs reaches the next test.
    void TearDown() override
    {
        VexloApp::getInstance().latestVersion = savedVersion;
        juce::LocalisedStrings::setCurrentMappings (nullptr);
    }

    juce::String savedVersion;
};

// Labels and editors give their text, and any other juce::Button (links and text buttons alike)
// its button text; the placeholder only makes a wrong kind of child show up as a text mismatch.
juce::String textOf (juce::Component& c)
{
    if (auto* label = dynamic_cast<juce::Label*> (&c))
        return label->getText();
    if (auto* editor = dynamic_cast<juce::TextEditor*> (&c))
        return editor->getText();
    if (auto* button = dynamic_cast<juce::Button*> (&c))
        return button->getButtonText();
    return "<unknown child>";
}

// The children a popup shows, in the order they were added, the scrolled examples in place of the
// viewport that holds them.
std::vector<juce::Component*> shownChildren (juce::Component& popup)
{
    // Only the popup's direct children are walked: a viewport's viewed component is replaced by
    // its own children, one level deep, so an editor's internal parts never appear. For
    // chord-inspiration, the title, a viewport holding 8 editors and the button give 10 entries.
    std::vector<juce::Component*> shown;
    for (auto* child : popup.getChildren())
    {
        // The else below belongs to this if: a viewport with a viewed component adds its examples,
        // and every other child, or a viewport with nothing in it, is added itself.
        if (auto* viewport = dynamic_cast<juce::Viewport*> (child);
            viewport != nullptr && viewport->getViewedComponent())
            for (auto* example : viewport->getViewedComponent()->getChildren())
                shown.push_back (example);
        else
            shown.push_back (child);
    }
    return shown;
}

// A HyperlinkButton is not a TextButton, so a link never passes as a "button" here, nor a text
// button as a "link".
bool isKind (juce::Component& c, const juce::String& kind)
{
    if (kind == "label")
        return dynamic_cast<juce::Label*> (&c) != nullptr;
    if (kind == "editor")
        return dynamic_cast<juce::TextEditor*> (&c) != nullptr;
    if (kind == "link")
        return dynamic_cast<juce::HyperlinkButton*> (&c) != nullptr;
    return dynamic_cast<juce::TextButton*> (&c) != nullptr;
}
} // namespace

// Every popup's children are checked against popupCases one by one, at the popup's fixed size.
TEST_F (Popups, EveryChildHasItsTextFontColourAndBoundsInTheOrderItWasAdded)
{
    for (const auto& popupCase : popupCases())
    {
        SCOPED_TRACE (popupCase.name);
        auto popup = popupCase.build();
        // Sized before any bounds are read, since the expected rectangles are those of this size.
        popup->setBounds (0, 0, popupCase.width, popupCase.height);

        const auto shown = shownChildren (*popup);
        // ASSERT ends the test on a count mismatch, so shown[i] below is never read past its end.
        ASSERT_EQ (shown.size(), popupCase.children.size());
        for (size_t i = 0; i < popupCase.children.size(); ++i)
        {
            const auto& expected = popupCase.children[i];
            auto& child = *shown[i];
            SCOPED_TRACE (expected.text.toStdString());

            EXPECT_TRUE (isKind (child, expected.kind)) << expected.kind;
            EXPECT_TRUE (child.isVisible());
            EXPECT_EQ (textOf (child), expected.text);
            // getLocalArea converts through the viewport and its viewed component, so an example's
            // rectangle includes the viewport's offset and scroll: the first example sits at the
            // top of the content, and with the viewport at (40, 75) it reads as (40, 75, 440, 25).
            EXPECT_EQ (popup->getLocalArea (&child, child.getLocalBounds()), expected.bounds);
            // Both sides are juce::Strings, so a null-free "" in the table matches a child with no
            // ID.
            EXPECT_EQ (child.getComponentID(), juce::String (expected.componentID));

            if (auto* label = dynamic_cast<juce::Label*> (&child))
            {
                EXPECT_FLOAT_EQ (label->getFont().getHeight(), expected.font);
                EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), expected.colour);
                // The labels show fixed texts the user cannot change.
                EXPECT_FALSE (label->isEditable());
                // The titles of the example popups keep the default; the notices are centred.
                const auto titleOfExamples = juce::String (popupCase.name).contains ("inspiration");
                // The raw flags are compared, so centred and centredLeft count as different.
                EXPECT_EQ (label->getJustificationType().getFlags(),
                           titleOfExamples ? juce::Justification::centredLeft : juce::Justification::centred);
            }
            if (auto* link = dynamic_cast<juce::HyperlinkButton*> (&child))
            {
                EXPECT_EQ (link->findColour (juce::HyperlinkButton::textColourId).getARGB(), expected.colour);
            }
            if (auto* button = dynamic_cast<juce::TextButton*> (&child))
            {
                // Every text button, dismiss or not, shows the hand cursor.
                EXPECT_EQ (button->getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
                // Compared by address: the button must use the shared custom look-and-feel object
                // itself.
                EXPECT_EQ (&button->getLookAndFeel(), &SharedResources::getCustomLookAndFeel());
            }
            if (auto* editor = dynamic_cast<juce::TextEditor*> (&child))
            {
                EXPECT_FLOAT_EQ (editor->getFont().getHeight(), expected.font);
                // Examples carry no ID, so a search for "dismissButton" or "yesButton" never lands
                // on one.
                EXPECT_EQ (editor->getComponentID(), juce::String());
            }
        }
    }
}

// Frames, text colours and button fills at chosen pixels; also writes each popup as a PNG.
TEST_F (Popups, DrawTheirFramesTextsAndButtonsInTheirColours)
{
    // The pixels expected of one popup's frame.
    struct Pixels
    {
        const char* name;
        juce::Point<int> inside; // a pixel of the frame's fill that no child covers
        juce::Colour fill;
        juce::Colour outline;
        // Selects which edge check applies: a part-transparent edge with the fill one pixel in, or
        // an outline close to the outline colour at every edge midpoint with the fill two pixels
        // in.
        bool outlineInsideClip;
        int cornerProbe; // (probe, probe) lies outside the rounded corner
    };

    // Generating draws a dark grey fill with a grey outline and a smaller corner probe; the others
    // draw a black fill with a light grey outline. Each name must match a case in popupCases.
    const Pixels table[] = {
        { "generating", { 15, 105 }, juce::Colour (0xFF1A1A1A), juce::Colour (0xFF4B4B4B), true, 2 },
        { "update-available", { 5, 110 }, black, frameGrey, false, 4 },
        { "need-more-credits", { 15, 190 }, black, frameGrey, false, 4 },
        { "chord-inspiration", { 20, 300 }, black, frameGrey, false, 4 },
        { "new-chord-inspiration", { 20, 300 }, black, frameGrey, false, 4 },
    };

    for (const auto& row : table)
    {
        SCOPED_TRACE (row.name);
        // Dereferenced without an end check, so a table name missing from popupCases is undefined
        // behaviour rather than a failure.
        const auto& popupCase = *std::find_if (popupCases().begin(), popupCases().end(),
                                               [&] (const PopupCase& c) { return juce::String (c.name) == row.name; });
        auto popup = popupCase.build();
        popup->setBounds (0, 0, popupCase.width, popupCase.height);
        const auto image = snapshot (*popup);
        writePng (image, juce::String ("popup-") + row.name);

        const auto w = popupCase.width, h = popupCase.height;
        EXPECT_EQ (hex (image.getPixelAt (row.inside.x, row.inside.y)), hex (row.fill));
        // Both the top-left corner and its mirror at the bottom right must be fully transparent:
        // for update-available, (4, 4) and (455, 215).
        EXPECT_EQ (image.getPixelAt (row.cornerProbe, row.cornerProbe).getAlpha(), 0) << "rounded corner";
        EXPECT_EQ (image.getPixelAt (w - 1 - row.cornerProbe, h - 1 - row.cornerProbe).getAlpha(), 0);

        if (row.outlineInsideClip)
        {
            // Only the inner half of the line shows, so the edge pixels are part-transparent and
            // the next pixel in is already the fill.
            for (const auto edge : { image.getPixelAt (w / 2, 0), image.getPixelAt (0, h / 2) })
            {
                // Between a quarter and nearly full alpha: neither missing nor drawn opaque.
                EXPECT_GT (edge.getAlpha(), 0x40) << hex (edge);
                EXPECT_LT (edge.getAlpha(), 0xF0) << hex (edge);
                // Redder than the fill, so the pixel holds some of the lighter outline.
                EXPECT_GT (edge.getRed(), row.fill.getRed()) << hex (edge);
            }
            // One pixel down from the top edge's midpoint: for generating, (225, 1) is already the
            // fill.
            EXPECT_EQ (hex (image.getPixelAt (w / 2, 1)), hex (row.fill));
        }
        else
        {
            // The midpoints of all four edges, each within near's tolerance of 3 of the outline
            // colour.
            for (const auto p : { juce::Point<int> (w / 2, 0), { w / 2, h - 1 }, { 0, h / 2 }, { w - 1, h / 2 } })
                EXPECT_TRUE (near (image.getPixelAt (p.x, p.y), row.outline, 3))
                    << p.toString() << " " << hex (image.getPixelAt (p.x, p.y));
            // Two pixels in, past the outline, the fill shows.
            EXPECT_EQ (hex (image.getPixelAt (w / 2, 2)), hex (row.fill));
        }

        for (const auto& child : popupCase.children)
        {
            SCOPED_TRACE (child.text.toStdString());
            const juce::String kind (child.kind);
            if (kind == "label" || kind == "link")
            {
                // More than 10 pixels inside the child's bounds within countColour's tolerance of
                // 24 of its colour.
                EXPECT_GT (countColour (image, child.bounds, juce::Colour (child.colour), 24), 10);
            }
            // The examples shown before any scrolling: those that end above the button's margin.
            if (kind == "editor" && child.bounds.getBottom() <= popupCase.children.back().bounds.getY() - 25)
            {
                // The last child is the button, so the limit is its y less 25. For
                // chord-inspiration 580 - 25 = 555: examples ending at 100 to 490 are checked,
                // those ending at 568 and 646 skipped; for new-chord-inspiration 560 - 25 = 535
                // keeps all but the one ending at 629.
                EXPECT_GT (countColour (image, child.bounds, white, 24), 10) << "white example text";
            }
            if (kind == "button")
            {
                // The fill beside the text, and the text itself: black on amber, white on grey.
                const auto dismiss = juce::String (child.componentID) == "dismissButton";
                // 12 px in from the button's left edge and at half its 38-px height, beside the
                // text: for Buy credits at (133, 110), the pixel (145, 129).
                const auto side = child.bounds.getPosition() + juce::Point<int> (12, 19);
                EXPECT_EQ (hex (image.getPixelAt (side.x, side.y)), hex (dismiss ? buttonGrey : amber));
                // Text is black on an amber button and white on a grey dismiss button.
                EXPECT_GT (countColour (image, child.bounds, dismiss ? white : black, 24), 10);
            }
        }
    }
}

// Every example of both inspiration popups is checked as an editor a user can select from but
// never type into.
TEST_F (Popups, ExamplesCanBeSelectedButNotEditedAndShowNoCaretOrScrollBars)
{
    ChordInspirationComponent modify;
    NewChordInspirationComponent prompts;
    // The same sizes popupCases gives these popups.
    modify.setBounds (0, 0, 500, 650);
    prompts.setBounds (0, 0, 500, 620);

    int editors = 0;
    // Cast to one pointer type so both popups fit in one initializer list.
    for (auto* popup : { (juce::Component*) &modify, (juce::Component*) &prompts })
    {
        for (auto* child : shownChildren (*popup))
        {
            auto* editor = dynamic_cast<juce::TextEditor*> (child);
            if (editor == nullptr)
                continue;

            ++editors;
            SCOPED_TRACE (editor->getText().toStdString());
            // Kept to show the key press below leaves the text as it was.
            const auto before = editor->getText();
            EXPECT_TRUE (editor->isReadOnly());
            EXPECT_TRUE (editor->isMultiLine());
            EXPECT_FALSE (editor->isCaretVisible());
            // A typed letter is refused by the read-only editor and changes nothing.
            EXPECT_FALSE (editor->keyPressed (juce::KeyPress ('x', 0, 'x')));
            EXPECT_EQ (editor->getText(), before);

            // Selection still works while editing is off: the first five characters come back as
            // the highlighted text.
            editor->setHighlightedRegion ({ 0, 5 });
            EXPECT_EQ (editor->getHighlightedText(), before.substring (0, 5));

            // The editor's own viewports, not the one holding the examples.
            for (auto* viewport : childrenOf<juce::Viewport> (*editor))
            {
                EXPECT_FALSE (viewport->isVerticalScrollBarShown());
                EXPECT_FALSE (viewport->isHorizontalScrollBarShown());
                // Its whole text shows: the editor does not scroll inside itself.
                EXPECT_EQ (viewport->getViewPositionY(), 0);
                // The text is no taller than the editor's view, so nothing inside it is clipped or
                // scrolled.
                EXPECT_LE (editor->getTextHeight(), viewport->getHeight());
            }
        }
    }
    // 8 examples of modification plus 9 example prompts; a lower count means some editor was never
    // checked.
    EXPECT_EQ (editors, 17);
}

// The examples need more room than the popups' fixed layout gives them: they scroll, with a thin
// bar right of the texts, and a mouse wheel over an example scrolls them; title and button stay.
TEST_F (Popups, ExamplesScrollInsideThePopupWhenTheyNeedMoreRoom)
{
    // roomTop and roomBottom are the examples' viewport's top and bottom in the popup;
    // contentHeight is the height of the component it scrolls.
    struct Case
    {
        std::unique_ptr<PopupComponent> popup;
        int width, height, roomTop, roomBottom, contentHeight;
    };
    // 8 x 6 + 22 x 19 + 7 x 15 = 48 + 418 + 105 = 571, taller than the 480 px between 75 and 555.
    // The second case gives 54 + 380 + 120 = 554 against 460.
    Case cases[] = {
        // 8 examples of 1, 1, 2, 3, 5, 4, 3 and 3 lines: 8 x 6 + 22 x 19 + 7 x 15.
        { std::make_unique<ChordInspirationComponent>(), 500, 650, 75, 555, 8 * 6 + 22 * 19 + 7 * 15 },
        // 9 examples of 1, 2, 1, 1, 1, 3, 4, 3 and 4 lines.
        { std::make_unique<NewChordInspirationComponent>(), 500, 620, 75, 535, 9 * 6 + 20 * 19 + 8 * 15 },
    };

    for (auto& c : cases)
    {
        auto& popup = *c.popup;
        popup.setBounds (0, 0, c.width, c.height);
        auto viewports = childrenOf<juce::Viewport> (popup);
        ASSERT_EQ (viewports.size(), 1u);
        auto& view = *viewports[0];

        // 12 px wider than the 440-px examples, so the 8-px bar sits right of them.
        EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (40, c.roomTop, 452, c.roomBottom - c.roomTop));
        // Matches the last example's bottom: 646 - 75 = 571 for the first popup, 629 - 75 = 554
        // for the second.
        EXPECT_EQ (view.getViewedComponent()->getHeight(), c.contentHeight);
        EXPECT_TRUE (view.isVerticalScrollBarShown());
        EXPECT_FALSE (view.isHorizontalScrollBarShown());
        EXPECT_EQ (view.getScrollBarThickness(), 8);

        // A wheel step over the last example shown moves the examples, not the popup's other children.
        auto examples = view.getViewedComponent()->getChildren();
        // Examples are editors, and the wheel goes to the first one.
        auto* first = dynamic_cast<juce::TextEditor*> (examples.getFirst());
        ASSERT_NE (first, nullptr);
        juce::MouseWheelDetails wheel {};
        // A negative delta is a step down the text.
        wheel.deltaY = -1.0f;
        const auto at = juce::Point<float> (20.0f, 10.0f);
        const auto now = juce::Time::getCurrentTime();
        // The event's component and originator are the editor itself, at (20, 10) in its own
        // coordinates, one click and no drag.
        const juce::MouseEvent event (juce::Desktop::getInstance().getMainMouseSource(), at, {},
                                      juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, first, first,
                                      now, at, now, 1, false);
        // Delivered straight to the editor; the checks below require that the holding viewport
        // moves while the editor's own viewports stay at 0.
        first->mouseWheelMove (event, wheel);
        EXPECT_GT (view.getViewPositionY(), 0);
        for (auto* own : childrenOf<juce::Viewport> (*first))
            EXPECT_EQ (own->getViewPositionY(), 0);

        // Scrolled to the end, the last example shows whole above the button's margin.
        view.setViewPosition (0, c.contentHeight);
        auto* last = examples.getLast();
        const auto lastInPopup = popup.getLocalArea (last, last->getLocalBounds());
        // With the view at 91, the last example's content bottom 571 lands at 571 - 91 + 75 = 555,
        // the room's bottom.
        EXPECT_EQ (lastInPopup.getBottom(), c.roomBottom);

        // The popup's height tells the two cases apart in the file name.
        writePng (snapshot (popup),
                  juce::String ("popup-scrolled-") + (c.height == 650 ? "chord-inspiration" : "new-chord-inspiration"));
    }
}

TEST_F (Popups, VersionTextIsTheOneKnownWhenThePopupWasBuilt)
{
    struct Case
    {
        // latest is the version set before building; shown is the second label's expected text.
        juce::String latest, shown;
    } cases[] = {
        { "2.0.1", utf8 ("1.4.2 \xe2\x86\x92 2.0.1") },
        { "", utf8 ("1.4.2 \xe2\x86\x92 ") },
    };

    for (const auto& c : cases)
    {
        // Set just before the popup is built.
        VexloApp::getInstance().latestVersion = c.latest;
        UpdateAvailableComponent popup;
        // Changed after building: the label must keep the version it read when built, and the
        // empty case must end right after the arrow and its space.
        VexloApp::getInstance().latestVersion = "3.0.0";
        // The second label in child order holds the version text.
        EXPECT_EQ (childrenOf<juce::Label> (popup)[1]->getText(), c.shown);
    }
}

// The arrow of the version text is drawn from the interface's typeface, not as a missing-glyph box.
TEST_F (Popups, VersionArrowHasAGlyphInTheInterfaceTypeface)
{
    SharedLookAndFeel lookAndFeel; // installs the embedded typeface as the default one
    // A 22-px font, the version label's height, on the default typeface set up by lookAndFeel.
    const juce::Font font (22.0f);
    // The glyph number of the text's first character, or -1 when the layout yields no glyph at
    // all.
    auto glyphOf = [&] (const char* utf8Text)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.getGlyphPositions (juce::String::fromUTF8 (utf8Text), glyphs, offsets);
        return glyphs.isEmpty() ? -1 : glyphs[0];
    };

    const auto missing = glyphOf ("\xee\x80\x80"); // U+E000, private use: in no typeface of ours
    // The arrow must map to a different glyph from the one an unknown character gets.
    EXPECT_NE (glyphOf ("\xe2\x86\x92"), missing);
    // A plain letter as a control: if it too matched, glyph lookup itself would be failing.
    EXPECT_NE (glyphOf ("A"), missing);
}

TEST_F (Popups, TextsAreTranslatedWhenBuiltAndKeptAfterALanguageChange)
{
    // Mappings from the embedded German file, with keys matched case-sensitively because of the
    // false.
    juce::LocalisedStrings::setCurrentMappings (new juce::LocalisedStrings (
        juce::String::createStringFromData (BinaryData::German_txt, BinaryData::German_txtSize), false));

    // Both popups are built while German is current.
    NeedMoreCreditsComponent credits;
    ChordInspirationComponent modify;
    // Cleared before any check, so a passing check shows the text was fixed when the popup was
    // built.
    juce::LocalisedStrings::setCurrentMappings (nullptr);

    // German's "Close" is known; the modification examples' title is English in every language.
    EXPECT_EQ (childrenOf<juce::TextButton> (credits).back()->getButtonText(), utf8 ("Schlie\xc3\x9f"
                                                                                     "en"));
    // Only a difference from the English title is required, not a particular German text.
    EXPECT_NE (childrenOf<juce::Label> (credits)[0]->getText(), "Need More Credits?");
    EXPECT_EQ (childrenOf<juce::Label> (modify)[0]->getText(), "Chord modification examples");
}

TEST_F (Popups, DismissButtonsCloseThroughTheCallbackAndDoNothingWithoutOne)
{
    // The three popups with a dismiss button.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<PopupComponent>()> build;
    } cases[] = {
        { "need-more-credits", [] { return std::make_unique<NeedMoreCreditsComponent>(); } },
        { "chord-inspiration", [] { return std::make_unique<ChordInspirationComponent>(); } },
        { "new-chord-inspiration", [] { return std::make_unique<NewChordInspirationComponent>(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto popup = c.build();
        // The last button with the ID wins if there are several.
        juce::TextButton* dismiss = nullptr;
        for (auto* b : childrenOf<juce::TextButton> (*popup))
            if (b->getComponentID() == "dismissButton")
                dismiss = b;
        ASSERT_NE (dismiss, nullptr);

        click (*dismiss); // no callback yet: nothing happens
        int closes = 0;
        // Set after building: the button must read the callback when clicked, not when the popup
        // was built.
        popup->onClose = [&] { ++closes; };
        click (*dismiss);
        // One click, one close; the earlier click must not have counted.
        EXPECT_EQ (closes, 1);
    }
}

// The download and plans buttons and the two links reach the default browser (a stand-in
// xdg-open) with the addresses of the settings, and leave the popup open.
TEST_F (Popups, LinksOpenTheirPagesInTheBrowserAndKeepThePopupOpen)
{
    // The expected addresses below begin with these two values: the download, plans and referral
    // pages add a path or fragment to the site address, and the survey opens its address
    // unchanged.
    ScopedEnv site ("VEXLO_WEB_SITE_URL", "http://site.test/");
    ScopedEnv survey ("VEXLO_SURVEY_FORM_URL", "http://forms.test/vexlo-survey");

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<PopupComponent>()> build;
        juce::String buttonText;
        juce::String address;
    } cases[] = {
        { "download", [] { return std::make_unique<UpdateAvailableComponent>(); }, "Download now",
          "http://site.test/vexlo-desktop-download" },
        { "plans", [] { return std::make_unique<NeedMoreCreditsComponent>(); }, "Buy credits",
          "http://site.test/vexlo#plans" },
        { "survey", [] { return std::make_unique<NeedMoreCreditsComponent>(); },
          "Fill out this survey to earn 15 credits", "http://forms.test/vexlo-survey" },
        { "referral", [] { return std::make_unique<NeedMoreCreditsComponent>(); },
          "Invite friends with your referral link to earn 10 credits each", "http://site.test/account-overview" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new browser per case, so each case sees only the page its own click opened.
        StandInBrowser browser;
        auto popup = c.build();
        int closes = 0;
        popup->onClose = [&] { ++closes; };

        // Found by its text, the last match winning; links and text buttons alike are
        // juce::Buttons.
        juce::Button* target = nullptr;
        for (auto* b : childrenOf<juce::Button> (*popup))
            if (b->getButtonText() == c.buttonText)
                target = b;
        ASSERT_NE (target, nullptr);

        click (*target);
        // Exactly one page opened, and it is the case's address.
        EXPECT_EQ (browser.opened (1), juce::StringArray (c.address));
        // Opening a page does not close the popup.
        EXPECT_EQ (closes, 0);
    }
}

// The container insets its viewport by 10 px on every side and draws its border only while border
// is true.
TEST (CustomViewportContainer, InsetsItsViewportAndDrawsTheBorderOnlyWhileSet)
{
    // Worked sizes: 300 x 200 leaves 280 x 180 at (10, 10); anything under 20 px on a side gives
    // that side 0, so 15 x 15 gives 0 x 0 and 5 x 30 gives 0 x 10, never a negative size.
    struct Case
    {
        int w, h;
        juce::Rectangle<int> viewport;
    } cases[] = { { 15, 15, { 10, 10, 0, 0 } }, { 5, 30, { 10, 10, 0, 10 } }, { 300, 200, { 10, 10, 280, 180 } } };

    for (const auto& c : cases)
    {
        vexlo::CustomViewportContainer container (true);
        container.setSize (c.w, c.h);
        EXPECT_EQ (container.viewport.getBounds(), c.viewport);
        EXPECT_TRUE (container.viewport.isVisible());
        // The viewport has no name.
        EXPECT_EQ (container.viewport.getName(), juce::String());
    }

    vexlo::CustomViewportContainer container (true);
    container.setSize (300, 200);
    const auto withBorder = snapshot (container);
    // Turning border off needs no resize; the next snapshot already draws without it.
    container.border = false;
    const auto without = snapshot (container);
    writePng (withBorder, "viewport-container-border");
    writePng (without, "viewport-container-no-border");

    for (const auto* image : { &withBorder, &without })
    {
        // The middle is black with or without the border.
        EXPECT_EQ (hex (image->getPixelAt (150, 100)), hex (black));
        // A pixel this close to the corner lies outside the 12-px rounded corner in both images.
        EXPECT_EQ (image->getPixelAt (1, 1).getAlpha(), 0) << "corner 12";
    }
    // The dark grey line along the top edge, and none once the border is off.
    EXPECT_GT (withBorder.getPixelAt (150, 0).getRed(), 0x30);
    EXPECT_EQ (without.getPixelAt (150, 0).getRed(), 0);
    // Without the border the top edge is still drawn, opaque enough to count, as black fill.
    EXPECT_GT (without.getPixelAt (150, 0).getAlpha(), 0);
}
