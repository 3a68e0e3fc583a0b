// The session history popup: its rows for each kind of record, where the list opens, what a click
// selects, and a response row tall enough for every line of a long answer.
#include "LibraryTestSupport.h"

#include "overlays/HistoryRowComponent.h"
#include "overlays/ViewHistoryComponent.h"

#include <climits>
#include <cmath>

namespace
{
using namespace vexlo::test;

constexpr const char* failedText = "Failed to generate chords. Please try again with a new prompt.";

// Where the list's origin is in the popup while the view is at the top: container (20, 90) plus
// the viewport's 10-px inset.
constexpr int listX = 30, listY = 100;

bool near (juce::Colour a, juce::Colour b, int tolerance = 40)
{
    return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) +
               std::abs (a.getBlue() - b.getBlue()) <=
           tolerance;
}

// How many pixels of the area are close to the colour.
int countNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 60)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (near (image.getPixelAt (x, y), colour, tolerance))
                ++n;
    return n;
}

class ViewHistory : public LibraryFixture
{
protected:
    std::unique_ptr<ViewHistoryComponent> open()
    {
        auto popup = std::make_unique<ViewHistoryComponent> (*processor);
        popup->onClose = [this] { ++closes; };
        popup->setBounds (0, 0, 680, 560);
        return popup;
    }

    // Releases the button over a row's text, as JUCE delivers it to the row through its listener.
    static void clickText (HistoryRowComponent& row) { row.mouseUp (mouseEventOn (row.label)); }

    int closes = 0;
};
} // namespace

TEST_F (ViewHistory, OneSuccessfulRecordGivesANameRowAndAResponseRowThatBothSelectIt)
{
    state().chordBankHistory = { record (0, "Lofi Evenings", "Here are some mellow lofi chords in D minor.") };
    auto popup = open();

    ASSERT_EQ (popup->rows.size(), 2u);
    auto& name = *popup->rows[0];
    auto& response = *popup->rows[1];

    EXPECT_EQ (name.getBounds(), juce::Rectangle<int> (0, 0, 600, 40));
    EXPECT_EQ (name.label.getText(), "Lofi Evenings");
    EXPECT_EQ (name.label.getBounds(), juce::Rectangle<int> (10, 0, 580, 40));
    EXPECT_EQ (response.label.getText(), "Here are some mellow lofi chords in D minor.");
    EXPECT_EQ (response.getY(), 40);
    EXPECT_EQ (response.iconComponent.getBounds(), juce::Rectangle<int> (16, 9, 25, 25));
    EXPECT_EQ (response.label.getBounds(), juce::Rectangle<int> (55, 0, 535, response.getHeight()));
    // One line of font 19, plus 5, plus the response row's 25.
    EXPECT_EQ (response.getHeight(), 19 + 5 + 25);
    EXPECT_FALSE (name.iconComponent.isVisible());
    EXPECT_EQ (popup->rowsList.getHeight(), 40 + 49);

    const auto image = snapshot (*popup);
    writePng (image, "history-one-record");
    // Name row: amber text on 0xFF3F3F3F; response row: 0xFF1A1A1A with the app icon and white text.
    EXPECT_EQ (pixel (image, listX + 3, listY + 20), juce::Colour (0xFF3F3F3F));
    EXPECT_GT (countNear (image, { listX + 10, listY, 300, 40 }, juce::Colour (0xFFF9CC04)), 30);
    EXPECT_EQ (pixel (image, listX + 3, listY + 45), juce::Colour (0xFF1A1A1A));
    EXPECT_GT (countNear (image, { listX + 55, listY + 40, 400, 49 }, juce::Colours::white), 30);
    EXPECT_FALSE (near (pixel (image, listX + 28, listY + 40 + 21), juce::Colour (0xFF1A1A1A), 10));
    // Below the list the panel is black; the popup's frame is black with a dark grey outline.
    EXPECT_EQ (pixel (image, listX + 100, listY + 200), juce::Colours::black);
    EXPECT_EQ (pixel (image, 340, 0), juce::Colour (0xFF555555));
    EXPECT_EQ (pixel (image, 340, 5), juce::Colours::black);

    clickText (name);
    EXPECT_EQ (processor->getBankRef(), historyRef (0));
    EXPECT_EQ (processor->currentBank, state().chordBankHistory[0].chords);
    EXPECT_EQ (closes, 1);
    popup.reset();

    // The response row selects the same record, in a fresh plug-in instance.
    processor = std::make_unique<DorvvexloAudioProcessor>();
    ASSERT_EQ (processor->getBankRef(), 0u);
    popup = open();
    clickText (*popup->rows[1]);
    EXPECT_EQ (processor->getBankRef(), historyRef (0));
    EXPECT_EQ (processor->currentBank, state().chordBankHistory[0].chords);
    EXPECT_EQ (closes, 2);
}

TEST_F (ViewHistory, AFailedRecordShowsItsTextAndIgnoresClicks)
{
    state().chordBankHistory = { record (1, "Broken Bank", failedText) };
    auto popup = open();

    ASSERT_EQ (popup->rows.size(), 2u);
    EXPECT_EQ (popup->rows[0]->label.getText(), "Broken Bank");
    EXPECT_EQ (popup->rows[1]->label.getText(), failedText);

    for (auto& row : popup->rows)
        clickText (*row);

    EXPECT_EQ (processor->getBankRef(), 0u);
    EXPECT_EQ (processor->currentBank, nullptr);
    EXPECT_EQ (closes, 0);
}

TEST_F (ViewHistory, ClicksOutsideTheTextDoNothingAndOnlyTheTextShowsTheHand)
{
    state().chordBankHistory = { record (0, "Lofi", "Mellow chords.") };
    auto popup = open();
    auto& response = *popup->rows[1];

    response.mouseUp (mouseEventOn (response, { 3.0f, 3.0f }));
    response.mouseUp (mouseEventOn (response.iconComponent));
    EXPECT_EQ (processor->getBankRef(), 0u);
    EXPECT_EQ (closes, 0);

    EXPECT_EQ (response.label.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (response.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));
}

TEST_F (ViewHistory, ARecordWithoutABankGetsNoRowsAndTheOthersKeepTheirIndices)
{
    state().chordBankHistory = { record (0, "First", "one"), record (0, {}, "lost"), record (0, "Third", "three") };
    auto popup = open();

    ASSERT_EQ (popup->rows.size(), 4u);
    EXPECT_EQ (popup->rows[2]->label.getText(), "Third");
    clickText (*popup->rows[3]);
    EXPECT_EQ (processor->getBankRef(), historyRef (2));
    EXPECT_EQ (processor->currentBank->name, "Third");
}

TEST_F (ViewHistory, AnEmptyHistoryIsAnEmptyBlackPanelWithTheCloseButton)
{
    auto popup = open();
    EXPECT_TRUE (popup->rows.empty());
    EXPECT_EQ (popup->rowsList.getHeight(), 0);
    EXPECT_FALSE (popup->container.viewport.getVerticalScrollBar().isVisible());
    EXPECT_EQ (popup->closeButton.getBounds(), juce::Rectangle<int> (552, 490, 67, 35));
    EXPECT_EQ (popup->closeButton.getComponentID(), "dismissButton");
    EXPECT_EQ (popup->closeButton.getButtonText(), "Close");
    EXPECT_EQ (popup->title.getBounds(), juce::Rectangle<int> (25, 40, 150, 25));
    EXPECT_EQ (popup->title.getText(), "Session history");
    EXPECT_EQ (popup->container.getBounds(), juce::Rectangle<int> (20, 90, 640, 400));
    EXPECT_FALSE (popup->container.border);

    const auto image = snapshot (*popup);
    writePng (image, "history-empty");
    EXPECT_EQ (pixel (image, 340, 290), juce::Colours::black);
    // The panel has no outline: its edge is black on black.
    EXPECT_EQ (pixel (image, 340, 90), juce::Colours::black);

    popup->closeButton.onClick();
    EXPECT_EQ (closes, 1);
}

TEST_F (ViewHistory, ALongHistoryOpensAtItsEndAndItsRowsFillTheListExactly)
{
    for (int i = 0; i < 8; ++i)
        state().chordBankHistory.push_back (record (i % 3 == 1 ? 1 : 0, "Bank " + juce::String (i),
                                                    i == 7 ? "The newest answer." : "An answer from the service."));
    auto popup = open();

    ASSERT_EQ (popup->rows.size(), 16u);
    int y = 0;
    for (auto& row : popup->rows)
    {
        EXPECT_EQ (row->getY(), y);
        EXPECT_EQ (row->getWidth(), 600);
        y += row->getHeight();
    }
    EXPECT_EQ (popup->rowsList.getHeight(), y);
    EXPECT_EQ (popup->rowsList.getWidth(), 640);
    ASSERT_GT (y, 380);

    auto& view = popup->container.viewport;
    EXPECT_EQ (view.getViewPositionY(), y - view.getViewHeight());
    EXPECT_EQ (view.getViewHeight(), 380);
    EXPECT_TRUE (view.getVerticalScrollBar().isVisible());
    EXPECT_EQ (view.getScrollBarThickness(), 10);
    EXPECT_FALSE (view.getHorizontalScrollBar().isVisible());

    const auto image = snapshot (*popup);
    writePng (image, "history-long");
    // The view's last pixel row is the newest response row's background; its text is in view.
    EXPECT_EQ (pixel (image, listX + 3, listY + 379), juce::Colour (0xFF1A1A1A));
    const auto& last = *popup->rows.back();
    EXPECT_EQ (last.label.getText(), "The newest answer.");
    EXPECT_GT (
        countNear (image, { listX + 55, listY + 380 - last.getHeight(), 400, last.getHeight() }, juce::Colours::white),
        30);
    // The view starts inside an earlier row: the first records are out of view.
    EXPECT_GT (view.getViewPositionY(), popup->rows[1]->getBottom());
}

// A long answer: its row gives the label room for every line the text wraps to at the label's
// own text width (535 px less the label's 5-px borders).
TEST_F (ViewHistory, ALongResponseRowHasRoomForEveryLineOfItsLabel)
{
    // Words without ascenders or descenders, so that lines drawn apart show as separate bands.
    juce::StringArray words;
    for (int i = 0; i < 150; ++i)
        words.add (i % 3 == 0 ? "ocean" : (i % 3 == 1 ? "mauve" : "canvas"));
    const auto text = words.joinIntoString (" ");
    state().chordBankHistory = { record (0, "Long", text) };
    auto popup = open();
    auto& row = *popup->rows[1];

    // Greedy word wrap at the label's text width, counted here word by word.
    const juce::Font font (19.0f);
    const float textWidth = 535.0f - 10.0f;
    int lines = 1;
    float lineWidth = 0.0f;
    for (auto& word : words)
    {
        const auto w = font.getStringWidthFloat (word);
        const auto withSpace = lineWidth == 0.0f ? w : lineWidth + font.getStringWidthFloat (" ") + w;
        if (withSpace > textWidth && lineWidth > 0.0f)
        {
            ++lines;
            lineWidth = w;
        }
        else
            lineWidth = withSpace;
    }
    ASSERT_GE (lines, 4);

    const auto labelTextHeight = row.label.getHeight() - row.label.getBorderSize().getTopAndBottom();
    EXPECT_GE (labelTextHeight / 19, lines);
    EXPECT_LE (row.getHeight(), (lines + 2) * 19 + 30);
    EXPECT_EQ (row.label.getWidth(), 535);

    juce::Image image (juce::Image::ARGB, row.getWidth(), row.getHeight(), true);
    {
        juce::Graphics g (image);
        row.paintEntireComponent (g, true);
    }
    writePng (image, "history-long-response-row");

    // The label draws through JUCE's fitted text: given too few lines it squeezes the rest into the
    // last one and cuts it with an ellipsis. Laid out as the label does, every letter of the text
    // is there, at the full font size, inside the label.
    int letters = 0;
    for (auto c : text)
        letters += juce::CharacterFunctions::isWhitespace (c) ? 0 : 1;

    // Letters drawn at the full font size inside the label, and whether an ellipsis shows.
    struct Fitted
    {
        int letters = 0;
        bool ellipsis = false;
    };
    const auto fitted = [&] (int labelHeight)
    {
        const auto area = row.label.getBorderSize().subtractedFrom (juce::Rectangle<int> (535, labelHeight));
        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, text, (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                              (float) area.getHeight(), row.label.getJustificationType(),
                              juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                              row.label.getMinimumHorizontalScale());
        Fitted result;
        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            const auto& glyph = glyphs.getGlyph (i);
            if (glyph.isWhitespace())
                continue;
            result.ellipsis = result.ellipsis || glyph.getCharacter() == '.';
            if (std::abs (glyph.getBounds().getHeight() - font.getHeight()) < 0.01f &&
                glyph.getBounds().getBottom() <= (float) area.getBottom() + 0.5f)
                ++result.letters;
        }
        return result;
    };
    const auto now = fitted (row.getHeight());
    EXPECT_EQ (now.letters, letters);
    EXPECT_FALSE (now.ellipsis);

    // Measured 275 px wider than the label, as before the fix, the row gives the label fewer lines
    // than the text wraps to, so JUCE squeezes or cuts it.
    juce::AttributedString wide (text);
    wide.setFont (font);
    wide.setJustification (juce::Justification::centred);
    juce::TextLayout wideLayout;
    wideLayout.createLayout (wide, 560.0f + 275.0f, 1.0e7f);
    const int oldHeight = (int) wideLayout.getHeight() + 5 + 25;
    EXPECT_LT (oldHeight, row.getHeight());
    EXPECT_LT ((oldHeight - row.label.getBorderSize().getTopAndBottom()) / 19, lines);
}

// A response row draws its text in the very lines its height was measured for: the lines
// juce::TextLayout gives the text at the label's text width, one font height apart, the block
// centred in the label. Compared line by line with JUCE's own drawing of that layout.
TEST_F (ViewHistory, AResponseRowDrawsTheLinesJuceTextLayoutGivesItsText)
{
    const juce::String paragraph ("The chords: Cmaj9, F#m7b5, B7alt and Em11, voiced close with the ninth on top, a "
                                  "walking bass under them through the whole progression, and back to the start "
                                  "again with a turnaround that leans on a tritone substitution.");
    const juce::String texts[] = { paragraph, "First line of the answer.\n\n" + paragraph + "\r\nLast." };

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.quoted());
        state().chordBankHistory = { record (0, "Lines", text) };
        auto popup = open();
        auto& label = popup->rows[1]->label;

        juce::Image drawn (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
        {
            juce::Graphics g (drawn);
            label.paintEntireComponent (g, true);
        }

        juce::AttributedString attributed (text);
        attributed.setFont (juce::Font (19.0f));
        attributed.setColour (juce::Colours::white);
        attributed.setJustification (juce::Justification::topLeft);
        juce::TextLayout layout;
        layout.createLayout (attributed, 525.0f, 1.0e7f);
        const int lines = layout.getNumLines();
        ASSERT_GE (lines, 3);

        const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
        const auto top = (float) area.getY() + ((float) area.getHeight() - (float) lines * 19.0f) / 2.0f;
        juce::Image reference (juce::Image::ARGB, label.getWidth(), label.getHeight(), true);
        {
            juce::Graphics g (reference);
            layout.draw (g, { (float) area.getX(), top, 525.0f, (float) lines * 19.0f });
        }
        writePng (drawn, "history-response-lines");

        // Where each line band holds ink, from its left to its right end.
        const auto inkOf = [] (const juce::Image& image, int y0, int y1)
        {
            int x0 = INT_MAX, x1 = -1;
            for (int y = juce::jmax (0, y0); y < juce::jmin (image.getHeight(), y1); ++y)
                for (int x = 0; x < image.getWidth(); ++x)
                    if (image.getPixelAt (x, y).getAlpha() > 100)
                    {
                        x0 = juce::jmin (x0, x);
                        x1 = juce::jmax (x1, x);
                    }
            return juce::Range<int> (x1 < 0 ? 0 : x0, x1 + 1);
        };

        for (int i = -1; i <= lines; ++i)
        {
            SCOPED_TRACE (i);
            const auto y0 = juce::roundToInt (top + (float) i * 19.0f) + 2, y1 = y0 + 15;
            const auto mine = inkOf (drawn, y0, y1);
            const auto theirs = inkOf (reference, y0, y1);
            EXPECT_EQ (mine.isEmpty(), theirs.isEmpty());
            EXPECT_NEAR (mine.getStart(), theirs.getStart(), 2);
            EXPECT_NEAR (mine.getEnd(), theirs.getEnd(), 2);
        }
    }
}

TEST_F (ViewHistory, ItsTextsFollowTheInterfaceLanguage)
{
    VexloApp::getInstance().setLang ("de");
    auto popup = open();
    EXPECT_EQ (popup->title.getText(), juce::String::fromUTF8 ("Sitzungsverlauf"));
    EXPECT_EQ (popup->closeButton.getButtonText(), juce::String::fromUTF8 ("Schließen"));
}

// Thousands of records: only the rows near the view exist, each where the whole list would put it.
TEST_F (ViewHistory, ALongHistoryBuildsOnlyTheRowsNearTheView)
{
    constexpr int records = 2000;
    for (int i = 0; i < records; ++i)
        state().chordBankHistory.push_back (record (0, "Bank " + juce::String (i), "Answer " + juce::String (i)));
    auto popup = open();

    // Each record: a 40-px name row and a one-line response row of 19 + 5 + 25.
    constexpr int recordHeight = 40 + 49;
    const auto expectedTop = [] (size_t k) { return (int) (k / 2) * recordHeight + (k % 2 == 1 ? 40 : 0); };
    const auto built = [&]
    {
        std::vector<size_t> ks;
        for (size_t k = 0; k < popup->rows.size(); ++k)
            if (popup->rows[k] != nullptr)
                ks.push_back (k);
        return ks;
    };

    ASSERT_EQ (popup->rows.size(), (size_t) records * 2);
    EXPECT_EQ (popup->rowsList.getHeight(), records * recordHeight);
    auto& view = popup->container.viewport;
    EXPECT_EQ (view.getViewPositionY(), records * recordHeight - 380);

    auto shown = built();
    ASSERT_FALSE (shown.empty());
    EXPECT_LT (shown.size(), 40u);
    EXPECT_EQ (shown.back(), popup->rows.size() - 1);
    for (auto k : shown)
    {
        EXPECT_EQ (popup->rows[k]->getBounds(), juce::Rectangle<int> (0, expectedTop (k), 600, k % 2 == 1 ? 49 : 40));
        EXPECT_EQ (popup->rows[k]->label.getText(), (k % 2 == 1 ? "Answer " : "Bank ") + juce::String ((int) k / 2));
    }
    writePng (snapshot (*popup), "history-2000-records-end");

    view.setViewPosition (0, 0);
    shown = built();
    ASSERT_FALSE (shown.empty());
    EXPECT_EQ (shown.front(), 0u);
    EXPECT_EQ (popup->rows.back(), nullptr);
    EXPECT_EQ (popup->rows[1]->getBounds(), juce::Rectangle<int> (0, 40, 600, 49));

    // A row built on scrolling selects its own record.
    view.setViewPosition (0, 1000 * recordHeight);
    ASSERT_NE (popup->rows[2001], nullptr);
    clickText (*popup->rows[2001]);
    EXPECT_EQ (processor->getBankRef(), historyRef (1000));
    EXPECT_EQ (closes, 1);
}

namespace
{
// The height juce::TextLayout gives the text at the label's text width (525 px), plus 5: what a
// response row must measure.
int layoutHeight (const juce::String& text)
{
    juce::AttributedString attributed (text);
    attributed.setFont (juce::Font (19.0f));
    attributed.setJustification (juce::Justification::centred);
    juce::TextLayout layout;
    layout.createLayout (attributed, 525.0f, 1.0e7f);
    return (int) layout.getHeight() + 5;
}
} // namespace

// Response rows are measured without building a juce::TextLayout; the height is the one a layout
// of the same text at the label's text width (525 px) gives, for every kind of text.
TEST (HistoryRowHeights, MatchJuceTextLayoutForEveryKindOfText)
{
    juce::StringArray texts {
        "", " ", "One line.", "  leading and trailing spaces  ", "tabs\tbetween\twords and  double  spaces",
        "Line one\nline two", "Windows\r\nline end", juce::String::repeatedString ("unbreakable", 12),
        juce::String::fromUTF8 ("日本語のテキストは単語の間に空白がありません。") +
            juce::String::fromUTF8 ("長い文章でも一つのトークンとして扱われます。"),
        juce::String::fromUTF8 ("Кириллица и латиница вместе, with ümlauts and éàç."),
        // Line breaks: each its own token, a break after it unless it ends the text.
        "\n", "\r", "\r\n", "ends with a break\n", "ends with two\n\n", "\n\n\nstarts with three",
        "old Mac\rline ends\r\rtwice", "mixed\r\n\nbreaks\n\r", "spaces around \n a break \t\n\t ",
        juce::String::repeatedString ("unbreakable", 12) + "\n" + juce::String::repeatedString ("x", 200) + "\n",
        juce::String::fromUTF8 ("一行目\n二行目\n\n四行目")
    };

    juce::Random random (20261214);
    const char* vocabulary[] = { "a",    "warm",      "neo-soul",  "progression", "in",
                                 "E",    "minor",     "with",      "extended",    "voicings:",
                                 "ii-V", "ninths,",   "elevenths", "tritone",     "substitution",
                                 "—",    "resolves.", "Cmaj9",     "F#m7b5",      "WWWWWWWW" };
    for (int t = 0; t < 300; ++t)
    {
        juce::StringArray words;
        const int n = random.nextInt (90);
        for (int i = 0; i < n; ++i)
            words.add (juce::String::fromUTF8 (vocabulary[random.nextInt ((int) std::size (vocabulary))]));
        texts.add (words.joinIntoString (random.nextInt (5) == 0 ? "  " : " "));
    }

    // Answers the service formats in lines: words and line breaks of every kind, blank lines among them.
    const char* separators[] = { " ", " ", " ", " ", "\n", "\r\n", "\n\n", " \n", "\n ", "\r" };
    for (int t = 0; t < 100; ++t)
    {
        juce::String text;
        const int n = random.nextInt (120);
        for (int i = 0; i < n; ++i)
            text << juce::String::fromUTF8 (vocabulary[random.nextInt ((int) std::size (vocabulary))])
                 << separators[random.nextInt ((int) std::size (separators))];
        texts.add (random.nextBool() ? text : text.trimEnd());
    }

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text.quoted());
        EXPECT_EQ (HistoryRowComponent::measureResponse (text, 600), layoutHeight (text));
    }
}

// Long answers, hundreds to thousands of lines, measured in an order that makes the row's figures
// for many line counts grow and be reused: every height is still the one juce::TextLayout gives.
TEST (HistoryRowHeights, LongAnswersOfAnyLengthMatchJuceTextLayout)
{
    const juce::String sentence ("The progression opens on a Cmaj9 voiced with the ninth on top, moves through an "
                                 "F#m7b5 to a B7alt, and resolves to Em11 before the turnaround. ");
    struct Case
    {
        int sentences;
        const char* between;
    };
    const Case cases[] = { { 400, "" },  { 3, "" },       { 1200, "\n" }, { 50, "\n\n" },
                           { 2500, "" }, { 700, "\r\n" }, { 1, "" },      { 1800, " \n" } };

    for (const auto& c : cases)
    {
        juce::String text;
        for (int i = 0; i < c.sentences; ++i)
            text << sentence << c.between;
        SCOPED_TRACE (juce::String (c.sentences) + " sentences, " + juce::String (text.length()) + " characters");
        const auto expected = layoutHeight (text);
        EXPECT_EQ (HistoryRowComponent::measureResponse (text, 600), expected);
        // A sentence is wider than the label: every case wraps to more lines than sentences.
        EXPECT_GT (expected, c.sentences * 19);
    }

    // Texts of exactly n lines, for line counts out of order.
    for (int n : { 3000, 1, 17, 2999, 3001, 640, 2, 6000, 5999, 0 })
    {
        SCOPED_TRACE (n);
        const auto text = juce::String::repeatedString ("chord\n", n).dropLastCharacters (n > 0 ? 1 : 0);
        EXPECT_EQ (HistoryRowComponent::measureResponse (text, 600), layoutHeight (text));
        // n lines of font 19, plus 5 (the layout's sum of floats may fall a hair short of a whole pixel).
        EXPECT_NEAR (HistoryRowComponent::measureResponse (text, 600), n * 19 + 5, 1);
    }
}
