#include "overlays/ViewHistoryComponent.h"

#include "engine/PluginProcessor.h"
#include "overlays/PopupFrame.h"

namespace
{
const juce::Colour titleColour { 0xFFF9CC04 };
const juce::Colour frameFill { 0xFF000000 };
const juce::Colour frameOutline { 0xFF555555 };
constexpr float frameCorner = 20.0f;
constexpr int rowRightMargin = 40; // room for the scroll bar
constexpr int scrollBarThickness = 10;
} // namespace

ViewHistoryComponent::ViewHistoryComponent (DorvvexloAudioProcessor& processorToUse)
    : processor (processorToUse)
{
    title.setText (juce::translate ("Session history"), juce::dontSendNotification);
    title.setFont (juce::Font (20.0f));
    title.setColour (juce::Label::textColourId, titleColour);
    addAndMakeVisible (title);

    auto& state = VexloApp::getInstance().state;
    state.load();

    rowsList.setSize (listWidth, 0);

    const auto& history = state.chordBankHistory;
    for (size_t i = 0; i < history.size(); ++i)
    {
        const auto& record = history[i];
        if (record.chords == nullptr)
            continue;

        // The status as it is now decides, for the life of this popup.
        std::function<void()> select = [] {};
        if (record.statusCode == ChordBankStatus::success)
        {
            const auto index = (unsigned long) i;
            select = [this, index]
            {
                processor.selectHistoryBank (index);
                requestClose();
            };
        }

        for (const bool isResponse : { false, true })
        {
            const auto& text = isResponse ? record.rawResponse : record.chords->name;
            auto row = std::make_unique<HistoryRowComponent> (text, select, isResponse, listWidth);
            rowsList.addAndMakeVisible (*row);
            rows.push_back (std::move (row));
        }
    }

    container.border = false;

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

    title.setBounds (25, 40, 150, 25);
    container.setBounds (20, 90, W - 40, 400);

    int listHeight = 0;
    for (const auto& row : rows)
        listHeight += row->heightInList();

    rowsList.setSize (container.getWidth(), listHeight);

    // The viewport keeps the position within the list: a short list stays at its top.
    auto& view = container.viewport;
    view.setViewPosition (0, listHeight - view.getViewHeight());

    int y = 0;
    for (const auto& row : rows)
    {
        row->setBounds (0, y, rowsList.getWidth() - rowRightMargin, row->heightInList());
        y += row->heightInList();
    }

    closeButton.setBounds (W - 128, H - 70, 67, 35);
}
