#pragma once

#include <JuceHeader.h>

#include "overlays/CustomViewportContainer.h"
#include "overlays/HistoryRowComponent.h"
#include "overlays/PopupComponent.h"
#include "overlays/VisibleRowsList.h"

#include <memory>
#include <vector>

class DorvvexloAudioProcessor;

// The session history popup: every record of the chord-bank history, oldest first, as a name row
// and a response row; a click on either row of a successful record selects its bank and asks to
// be closed. Shows the history of the moment it is built, opened at its end. Every row is measured
// at construction; a row is built only while it is in view, so thousands of records open at once.
//
// Threads: message thread only.
class ViewHistoryComponent final : public PopupComponent
{
public:
    static constexpr int popupWidth = 680, popupHeight = 560;
    static constexpr int listWidth = 600; // the rows' width in the list

    explicit ViewHistoryComponent (DorvvexloAudioProcessor& processor);
    ~ViewHistoryComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    DorvvexloAudioProcessor& processor;

public:
    juce::Label title;
    vexlo::CustomViewportContainer container { true };
    vexlo::VisibleRowsList rowsList;
    // One slot per row, in list order (name row, then response row, oldest record first); empty
    // while the row is out of view.
    std::vector<std::unique_ptr<HistoryRowComponent>> rows;
    juce::TextButton closeButton;

private:
    // What the two rows of one record show, and whether a click on them selects it.
    struct Record
    {
        unsigned long index;
        bool selectable;
        juce::String name;
        juce::String response;
    };

    void showRows (juce::Range<size_t> inView);
    std::unique_ptr<HistoryRowComponent> makeRow (size_t k);

    std::vector<Record> records;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ViewHistoryComponent)
};
