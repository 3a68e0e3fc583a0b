#include "overlays/HistoryRowComponent.h"

#include "BinaryData.h"
#include "look/CustomLookAndFeel.h"

#include <cmath>
#include <optional>
#include <vector>

namespace
{
constexpr int textInset = 10;
constexpr int iconRoom = 45; // the icon's column, left of a response row's text
const juce::Rectangle<int> iconBounds { 16, 9, 25, 25 };

// A label draws its text inside its border (a default label's is 5 px left and right).
const juce::BorderSize<int>& labelBorder()
{
    static const auto border = juce::Label().getBorderSize();
    return border;
}

int iconColumn (int rowWidth) { return juce::jmin (iconRoom, rowWidth - 2 * textInset); }
} // namespace

int HistoryRowComponent::responseTextWidth (int rowWidth)
{
    const int labelWidth = juce::jmax (0, rowWidth - 2 * textInset - iconColumn (rowWidth));
    return juce::jmax (0, labelWidth - labelBorder().getLeftAndRight());
}

namespace
{
juce::AttributedString responseText (const juce::String& text)
{
    juce::AttributedString attributed (text);
    attributed.setFont (juce::Font (HistoryRowComponent::fontHeight));
    attributed.setJustification (juce::Justification::centred);
    return attributed;
}

// Message thread only. The height juce::TextLayout gives a text that wraps to n lines of the row
// font. It depends on n alone: every line is one font height apart, and the layout's height is the
// union of its lines' bounds, taken line by line from the first. So one layout of enough one-letter
// lines gives every figure up to its length: the union of its first n lines, folded in the same
// order, is exactly what a layout of n lines computes. It grows by doubling, so measuring a text of
// L lines costs a layout of at most 2L short lines once per process, never one per line count.
float layoutHeightOfLines (int n)
{
    static std::vector<float> heights { 0.0f }; // an empty text has no lines and no height

    if (n >= (int) heights.size())
    {
        const int lines = juce::jmax (n, 2 * (int) heights.size());
        juce::String words;
        words.preallocateBytes ((size_t) lines * 2);
        for (int i = 0; i < lines; ++i)
            words << (i == 0 ? "m" : " m");

        juce::TextLayout layout;
        layout.createLayout (responseText (words), 1.0f, 1.0e7f);

        heights.resize (1);
        if (layout.getNumLines() > 0)
        {
            auto bounds = layout.getLine (0).getLineBounds();
            for (int i = 0; i < layout.getNumLines(); ++i)
            {
                bounds = bounds.getUnion (layout.getLine (i).getLineBounds());
                heights.push_back (bounds.getHeight());
            }
        }

        jassert ((int) heights.size() > n);
        if ((int) heights.size() <= n)
            return heights.back();
    }

    return heights[(size_t) n];
}

// The lines juce::TextLayout lays a text out in: the same tokens (a line break, a run of other
// whitespace, a run of anything else), each measured as a whole as the layout measures it, broken
// by the same rule (after a line break, or before a token that is not whitespace and does not fit),
// without building the glyphs, runs and lines a layout holds. Thousands of answers are measured
// when the history opens, and this is the part of the layout that decides the height. Returns the
// number of lines; when lineStarts is given, it receives the byte offset in the text's UTF-8 where
// each line starts, and the text's length in bytes after the last.
int layOutLines (const juce::String& text, float maxWidth, std::vector<size_t>* lineStarts)
{
    enum class Kind
    {
        lineBreak,
        space,
        word
    };
    const auto kindOf = [] (juce::juce_wchar c)
    {
        if (c == '\r' || c == '\n')
            return Kind::lineBreak;
        return juce::CharacterFunctions::isWhitespace (c) ? Kind::space : Kind::word;
    };

    struct Token
    {
        float width = 0.0f;
        bool isWhitespace = false, isLineBreak = false;
        size_t start = 0; // byte offset
    };

    const juce::Font font (HistoryRowComponent::fontHeight);
    const auto* const begin = text.getCharPointer().getAddress();
    auto p = text.getCharPointer();

    // The next token, or none at the end of the text. A line break is a token of its own ("\r\n"
    // is one); the layout counts a token as whitespace when it is a run of whitespace, or a line
    // break that something follows.
    const auto next = [&]() -> std::optional<Token>
    {
        if (p.isEmpty())
            return std::nullopt;

        const auto start = p;
        const auto kind = kindOf (p.getAndAdvance());
        if (kind == Kind::lineBreak)
        {
            if (*start == '\r' && *p == '\n')
                ++p;
        }
        else
        {
            while (!p.isEmpty() && kindOf (*p) == kind)
                ++p;
        }

        Token t;
        t.width = font.getStringWidthFloat (juce::String (start, p));
        t.isLineBreak = kind == Kind::lineBreak;
        t.isWhitespace = kind == Kind::space || (t.isLineBreak && !p.isEmpty());
        t.start = (size_t) (start.getAddress() - begin);
        return t;
    };

    if (lineStarts != nullptr)
        lineStarts->clear();

    auto current = next();
    if (!current)
        return 0;

    int lines = 1;
    if (lineStarts != nullptr)
        lineStarts->push_back (0);
    float x = 0.0f;

    while (true)
    {
        x += current->width;
        const auto following = next();
        if (!following)
            break;

        if (current->isLineBreak || (!following->isWhitespace && x + following->width > maxWidth))
        {
            ++lines;
            if (lineStarts != nullptr)
                lineStarts->push_back (following->start);
            x = 0.0f;
        }
        current = following;
    }

    if (lineStarts != nullptr)
        lineStarts->push_back (text.getNumBytesAsUTF8());
    return lines;
}
} // namespace

int HistoryRowComponent::measureResponse (const juce::String& text, int rowWidth)
{
    // Measured at the width the label draws in, so that every line the text wraps to gets room.
    const auto lines = layOutLines (text, (float) responseTextWidth (rowWidth), nullptr);
    return (int) layoutHeightOfLines (lines) + 5;
}

void HistoryRowComponent::TextLabel::paint (juce::Graphics& g)
{
    // Lines of another text than the one shown are of no use: draw it as a label does.
    if (lineStarts.empty() || lineStarts.back() != getText().getNumBytesAsUTF8())
    {
        juce::Label::paint (g);
        return;
    }

    // The block of lines is centred vertically in the text area, as a label centres its text.
    const auto area = getBorderSize().subtractedFrom (getLocalBounds());
    const auto lineFont = getFont();
    const auto lineHeight = lineFont.getHeight();
    const auto numLines = (int) lineStarts.size() - 1;
    const auto top = (float) area.getY() + ((float) area.getHeight() - (float) numLines * lineHeight) / 2.0f;

    const auto clip = g.getClipBounds();
    const auto first = juce::jlimit (0, numLines, (int) std::floor (((float) clip.getY() - top) / lineHeight));
    const auto end = juce::jlimit (0, numLines, (int) std::ceil (((float) clip.getBottom() - top) / lineHeight));

    g.setColour (findColour (juce::Label::textColourId));
    g.setFont (lineFont);
    const auto* const utf8 = getText().toRawUTF8();

    for (int i = first; i < end; ++i)
    {
        const juce::String line (juce::CharPointer_UTF8 (utf8 + lineStarts[(size_t) i]),
                                 juce::CharPointer_UTF8 (utf8 + lineStarts[(size_t) i + 1]));
        const auto y = top + (float) i * lineHeight;
        // One line each: a word wider than the label is squeezed or cut as a label does it.
        g.drawFittedText (line.trimEnd(), { area.getX(), juce::roundToInt (y), area.getWidth(), (int) lineHeight },
                          juce::Justification::centredLeft, 1, getMinimumHorizontalScale());
    }
}

HistoryRowComponent::HistoryRowComponent (const juce::String& text, std::function<void()> onClickToUse,
                                          bool isResponseRow, int rowWidth)
    : isResponse (isResponseRow)
    , onClick (std::move (onClickToUse))
{
    label.setFont (juce::Font (fontHeight));
    label.setText (text, juce::dontSendNotification);
    label.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    addAndMakeVisible (label);

    if (!isResponse)
    {
        label.setColour (juce::Label::textColourId, CustomLookAndFeel::yellowColour);
        background = nameBackground;
        rowHeight = nameRowHeight;
    }
    else
    {
        icon = juce::ImageCache::getFromMemory (BinaryData::iconvexlo_png, BinaryData::iconvexlo_pngSize);
        iconComponent.setImage (icon);
        addAndMakeVisible (iconComponent);

        label.setColour (juce::Label::textColourId, responseColour);
        background = responseBackground;
        // The lines the text is measured in are the lines it is drawn in.
        const auto lines = layOutLines (text, (float) responseTextWidth (rowWidth), &label.lineStarts);
        rowHeight = (int) layoutHeightOfLines (lines) + 5;
    }

    // A click on the label must reach mouseUp.
    clickWatcher.onUp = [this] (const juce::MouseEvent& e) { mouseUp (e); };
    addMouseListener (&clickWatcher, true);
}

HistoryRowComponent::~HistoryRowComponent() { removeMouseListener (&clickWatcher); }

void HistoryRowComponent::mouseUp (const juce::MouseEvent& e)
{
    if (e.eventComponent == &label && onClick)
        onClick();
}

void HistoryRowComponent::paint (juce::Graphics& g) { g.fillAll (background); }

void HistoryRowComponent::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    if (!isResponse)
    {
        label.setBounds (textInset, 0, juce::jmax (0, W - 2 * textInset), juce::jmax (0, H));
        return;
    }

    const int a = iconColumn (W);
    iconComponent.setBounds (iconBounds);
    label.setBounds (juce::jmax (0, textInset + a), 0, juce::jmax (0, W - 2 * textInset - a), juce::jmax (0, H));
}
