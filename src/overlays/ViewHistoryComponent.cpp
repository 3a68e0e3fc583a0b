/*
 * Shows the chord-bank history as read from the app state when the popup is built. Each record
 * that holds a bank gets a Record and two measured row heights, which go to a VisibleRowsList
 * inside a viewport. When the range in view changes, showRows builds the rows that came into view
 * and destroys the rest. A click on a row of a successful record selects that bank through the
 * processor and then asks the overlay to close.
 */
#include "overlays/ViewHistoryComponent.h"

#include "engine/PluginProcessor.h"
#include "look/CustomLookAndFeel.h"
#include "look/PopupFrame.h"
#include "look/TextFit.h"

namespace
{
constexpr float titleFontHeight = 20.0f;
const juce::Colour frameFill { 0xFF000000 };
const juce::Colour frameOutline { 0xFF555555 };
constexpr float frameCorner = 20.0f;
// Rows are this much narrower than the list. In a 640-wide list that leaves 600, the same width
// listWidth uses to measure them.
constexpr int rowRightMargin = 40; // room for the scroll bar
constexpr int scrollBarThickness = 10;
} // namespace

ViewHistoryComponent::ViewHistoryComponent (DorvvexloAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    title.setText (juce::translate ("Session history"), juce::dontSendNotification);
    title.setFont (juce::Font (titleFontHeight));
    title.setColour (juce::Label::textColourId, CustomLookAndFeel::yellowColour);
    addAndMakeVisible (title);

    const auto& state = VexloApp::getInstance().state;

    // The width is fixed at listWidth now; the height stays 0 until resized sets it from the
    // measured total.
    rowsList.setSize (listWidth, 0);

    // Every record that holds a bank gets its two rows; their heights are measured now, the rows
    // themselves are built as they come into view.
    std::vector<int> heights;
    const auto& history = state.chordBankHistory;
    for (size_t i = 0; i < history.size(); ++i)
    {
        const auto& record = history[i];
        // Records without a bank get no rows. That is why each Record keeps its history position
        // in index, and why that index, not the Record's own position, is what gets selected.
        if (record.chords == nullptr)
            continue;

        // The status as it is now decides, for the life of this popup.
        records.push_back ({ (unsigned long) i, record.statusCode == ChordBankStatus::success, record.chords->name,
                             record.rawResponse });
        // The two heights are pushed in a fixed order. Row 2j is record j's name and row 2j+1 is
        // its response, which makeRow reads back with k / 2 and k % 2.
        heights.push_back (HistoryRowComponent::nameRowHeight);
        heights.push_back (HistoryRowComponent::measureResponse (record.rawResponse, listWidth) +
                           HistoryRowComponent::responseExtraHeight);
    }

    // rows gets one empty slot per height before the callback is installed, so showRows never
    // indexes past the end.
    rows.resize (heights.size());
    rowsList.setRowHeights (heights);
    rowsList.onRowsInViewChanged = [this] (juce::Range<size_t> inView) { showRows (inView); };

    container.border = false;

    // false leaves rowsList owned by this popup, not the viewport. The viewport shows a vertical
    // scroll bar only.
    container.viewport.setViewedComponent (&rowsList, false);
    container.viewport.setScrollBarsShown (true, false);
    container.viewport.setScrollBarThickness (scrollBarThickness);

    container.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    addAndMakeVisible (container);

    closeButton.setButtonText (juce::translate ("Close"));
    closeButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    closeButton.setComponentID ("dismissButton");
    closeButton.onClick = [this] { requestClose(); };
    addAndMakeVisible (closeButton);
}

ViewHistoryComponent::~ViewHistoryComponent()
{
    // The callback is cleared first, so the list cannot call showRows while this popup's members
    // are being destroyed. The shared look-and-feel is then detached from the two components it
    // was set on.
    rowsList.onRowsInViewChanged = nullptr;
    container.setLookAndFeel (nullptr);
    closeButton.setLookAndFeel (nullptr);
}

void ViewHistoryComponent::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrame (g, getLocalBounds(), frameFill, frameOutline, frameCorner);
}

void ViewHistoryComponent::resized()
{
    const int W = getWidth();
    const int H = getHeight();

    // The title keeps a fixed 150 × 25 box, and fitLabelToWidth starts from titleFontHeight.
    title.setBounds (25, 40, 150, 25);
    vexlo::fitLabelToWidth (title, titleFontHeight);
    // At 680 × 560 the container is 640 wide and spans 90–490.
    container.setBounds (20, 90, W - 40, 400);

    const int listHeight = rowsList.totalHeight();
    rowsList.setSize (container.getWidth(), listHeight);

    // The viewport keeps the position within the list: a short list stays at its top.
    auto& view = container.viewport;
    // This scrolls to the end of the list. For example, a list 1000 high in a view 400 high opens
    // at 600.
    view.setViewPosition (0, listHeight - view.getViewHeight());

    // Row k goes at (0, the heights of the rows above it, list width - 40, its height) once in view.
    rowsList.update();

    // At 680 × 560 the close button sits at (552, 490).
    closeButton.setBounds (W - 128, H - 70, 67, 35);
}

std::unique_ptr<HistoryRowComponent> ViewHistoryComponent::makeRow (size_t k)
{
    // For example, k = 5 gives record 2 and its response row.
    const auto& record = records[k / 2];
    const bool isResponse = k % 2 == 1;

    // Rows of a failed record get a callback that does nothing rather than an empty one.
    std::function<void()> select = [] {};
    if (record.selectable)
    {
        // Only the history index is captured, not the Record itself. The rows belong to this
        // popup, so this outlives them.
        const auto index = record.index;
        select = [this, index]
        {
            // The bank is selected before the close request, so it is already chosen when the
            // overlay goes.
            processor.selectHistoryBank (index);
            requestClose();
        };
    }

    // The row is built with listWidth, the width its height was measured at, so the text fills the
    // height reserved for it.
    return std::make_unique<HistoryRowComponent> (isResponse ? record.response : record.name, std::move (select),
                                                  isResponse, listWidth);
}

void ViewHistoryComponent::showRows (juce::Range<size_t> inView)
{
    const int width = rowsList.getWidth() - rowRightMargin;

    for (size_t k = 0; k < rows.size(); ++k)
    {
        auto& row = rows[k];

        // Resetting destroys the row, which also takes it out of rowsList. A row that scrolls back
        // into view is built again from its Record.
        if (!inView.contains (k))
        {
            row.reset();
            continue;
        }

        if (row == nullptr)
        {
            row = makeRow (k);
            rowsList.addAndMakeVisible (*row);
        }

        // Bounds are set again for rows that already exist, so a change to the list width reaches
        // them too.
        row->setBounds (0, rowsList.rowTop (k), width, rowsList.rowHeight (k));
    }
}
