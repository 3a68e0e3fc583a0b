#include "overlays/OverlayComponent.h"

#include "look/CustomLookAndFeel.h"
#include "overlays/ChordInspirationComponent.h"
#include "overlays/ChordLibrary.h"
#include "overlays/GeneratingComponent.h"
#include "overlays/NeedMoreCreditsComponent.h"
#include "overlays/NewChordInspirationComponent.h"
#include "overlays/UpdateAvailableComponent.h"
#include "overlays/ViewHistoryComponent.h"

#include <utility>

namespace
{
constexpr int chordLibraryWidth = 830, chordLibraryHeight = 733;
constexpr int viewHistoryWidth = 680, viewHistoryHeight = 560;
const juce::Colour overlayColour { 0xCC000000 };

// Division that rounds toward zero, as C++ integer division does: (830 - 835) / 2 is -2.
int centred (int outer, int inner) { return (outer - inner) / 2; }

// The chord library and the session history select banks, so they get the processor.
std::unique_ptr<PopupComponent> buildPopup (Popup p, DorvvexloAudioProcessor& processor)
{
    switch (p)
    {
        case Popup::chordLibrary:
            return std::make_unique<vexlo::ChordLibrary> (processor);
        case Popup::viewHistory:
            return std::make_unique<ViewHistoryComponent> (processor);
        case Popup::chordInspiration:
            return std::make_unique<ChordInspirationComponent>();
        case Popup::newChordInspiration:
            return std::make_unique<NewChordInspirationComponent>();
        case Popup::generating:
            return std::make_unique<GeneratingComponent>();
        case Popup::updateAvailable:
            return std::make_unique<UpdateAvailableComponent>();
        case Popup::needMoreCredits:
            return std::make_unique<NeedMoreCreditsComponent>();
        case Popup::savePreset:
        case Popup::resetChanges:
            break;
    }

    return std::make_unique<PopupComponent>();
}
} // namespace

OverlayComponent::OverlayComponent (DorvvexloAudioProcessor& processorToUse)
    : processor (processorToUse)
    , closeButton (TRANS ("Close"), juce::DrawableButton::ImageFitted)
{
    setWantsKeyboardFocus (true);
    // Tab moves among the popup's controls only, never to the page beneath.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
}

OverlayComponent::~OverlayComponent()
{
    if (listeningForFocus)
        juce::Desktop::getInstance().removeFocusChangeListener (this);
    closeButton.setLookAndFeel (nullptr);
}

juce::Rectangle<int> OverlayComponent::popupSize (int popupValue)
{
    switch (static_cast<Popup> (popupValue))
    {
        case Popup::chordLibrary:
            return { chordLibraryWidth, chordLibraryHeight };
        case Popup::chordInspiration:
            return { ChordInspirationComponent::popupWidth, ChordInspirationComponent::popupHeight };
        case Popup::newChordInspiration:
            return { NewChordInspirationComponent::popupWidth, NewChordInspirationComponent::popupHeight };
        case Popup::generating:
            return { GeneratingComponent::popupWidth, GeneratingComponent::popupHeight };
        case Popup::viewHistory:
            return { viewHistoryWidth, viewHistoryHeight };
        case Popup::updateAvailable:
            return { UpdateAvailableComponent::popupWidth, UpdateAvailableComponent::popupHeight };
        case Popup::needMoreCredits:
            return { NeedMoreCreditsComponent::popupWidth, NeedMoreCreditsComponent::popupHeight };
        case Popup::savePreset:
        case Popup::resetChanges:
            break;
    }
    return {};
}

void OverlayComponent::showPopup (Popup p)
{
    currentPopup = static_cast<int> (p);

    for (int i = getNumChildComponents(); --i >= 0;)
        removeChildComponent (i);

    // The previous popup goes only once the new one is complete.
    auto fresh = buildPopup (p, processor);
    fresh->onClose = [this] { requestClose(); };
    popup = std::move (fresh);

    addAndMakeVisible (*popup);
    renderCloseButton();
    resized();
}

void OverlayComponent::requestClose()
{
    if (onClose)
        onClose();
}

void OverlayComponent::renderCloseButton()
{
    closeButton.setButtonText (TRANS ("Close"));
    closeButton.setLookAndFeel (&SharedResources::getCustomLookAndFeel());
    closeButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    // The look-and-feel draws this componentID as its text (when any) and a cross, without border.
    closeButton.setComponentID ("closeButton");
    closeButton.onClick = [this] { requestClose(); };
    addAndMakeVisible (closeButton);
}

void OverlayComponent::paint (juce::Graphics& g) { g.fillAll (overlayColour); }

void OverlayComponent::resized()
{
    const auto W = getWidth();
    const auto H = getHeight();
    const auto size = popupSize (currentPopup);
    const auto px = centred (W, size.getWidth());
    const auto py = centred (H, size.getHeight());

    if (popup != nullptr)
        popup->setBounds (px, py, size.getWidth(), size.getHeight());

    // The close button by popup: the chord library keeps its text; the others show only the cross,
    // reaching past the popup's right edge so the cross sits inside the popup's top-right corner.
    switch (static_cast<Popup> (currentPopup))
    {
        case Popup::chordLibrary:
            closeButton.setBounds (W - 85, 19, 80, 30);
            break;
        case Popup::chordInspiration:
        case Popup::newChordInspiration:
            closeButton.setButtonText ({});
            closeButton.setBounds (px + 440, py + 15, 90, 34);
            break;
        case Popup::viewHistory:
            closeButton.setButtonText ({});
            closeButton.setBounds (W - 135, 115, 90, 34);
            break;
        case Popup::updateAvailable:
            closeButton.setButtonText ({});
            closeButton.setBounds (px + 405, py + 15, 90, 34);
            break;
        case Popup::needMoreCredits:
            closeButton.setButtonText ({});
            closeButton.setBounds (px + 420, py + 15, 90, 34);
            break;
        case Popup::generating:
            // The generating notice cannot be dismissed: its host removes it.
            closeButton.setVisible (false);
            break;
        case Popup::savePreset:
        case Popup::resetChanges:
            // No control asks for these; the button still offers a way out.
            closeButton.setBounds (W - 85, 19, 80, 30);
            break;
    }
}

//==============================================================================
void OverlayComponent::parentHierarchyChanged()
{
    auto* parent = getParentComponent();
    if (parent != host.getComponent())
    {
        juce::Component* formerHost = host;
        host = parent;
        lostFocusWithHost = lostFocusWithHost && parent == nullptr;
        if (parent == nullptr)
        {
            juce::Desktop::getInstance().removeFocusChangeListener (this);
            listeningForFocus = false;
            giveFocusBack (formerHost);
            return;
        }
        juce::Desktop::getInstance().addFocusChangeListener (this);
        listeningForFocus = true;
    }

    // Put on a page, or the page it covers put back into the window.
    if (parent != nullptr)
        takeFocus (juce::Component::getCurrentlyFocusedComponent());
}

void OverlayComponent::focusOfChildComponentChanged (FocusChangeType)
{
    // Taking the overlay off its host takes the focus away once the overlay has left it.
    if (getParentComponent() == nullptr && host != nullptr && !hasKeyboardFocus (true))
        lostFocusWithHost = true;
}

bool OverlayComponent::isTopOverlayOf (const juce::Component& page) const
{
    for (int i = page.getNumChildComponents(); --i >= 0;)
    {
        auto* child = page.getChildComponent (i);
        if (child == this)
            return true;
        if (dynamic_cast<OverlayComponent*> (child) != nullptr && child->isVisible())
            return false;
    }
    return false;
}

void OverlayComponent::takeFocus (juce::Component* from)
{
    auto* parent = getParentComponent();
    if (parent == nullptr || !isShowing() || hasKeyboardFocus (true) || !isTopOverlayOf (*parent))
        return;

    // Grabbing the focus would raise this window over the one the user is typing into; a window
    // brought back to the front hands the focus over through keepFocusAbove.
    const bool focusInWindow = from != nullptr && getTopLevelComponent()->isParentOf (from);
    auto* peer = getPeer();
    if (!focusInWindow && (peer == nullptr || !peer->isFocused()))
        return;

    if (focusInWindow)
        focusBefore = from;
    grabKeyboardFocus();
}

void OverlayComponent::giveFocusBack (juce::Component* formerHost)
{
    auto target = focusBefore;
    focusBefore = nullptr;
    if (!std::exchange (lostFocusWithHost, false))
        return;

    if (target != nullptr && target->isShowing())
    {
        target->grabKeyboardFocus();
        return;
    }

    // It was nowhere in this window: not on whatever control the page offered first either.
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (formerHost != nullptr && focused != nullptr && formerHost->isParentOf (focused))
        focused->giveAwayKeyboardFocus();
}

void OverlayComponent::globalFocusChanged (juce::Component* focused)
{
    auto* parent = getParentComponent();
    if (focused != nullptr && parent != nullptr && parent->isParentOf (focused) && focused != this &&
        !isParentOf (focused))
        takeFocus (focused);
}

void OverlayComponent::keepFocusAbove (juce::Component& page)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || !page.isParentOf (focused))
        return;

    for (int i = page.getNumChildComponents(); --i >= 0;)
    {
        if (auto* overlay = dynamic_cast<OverlayComponent*> (page.getChildComponent (i));
            overlay != nullptr && overlay->isVisible())
        {
            if (overlay != focused && !overlay->isParentOf (focused))
                overlay->takeFocus (focused);
            return;
        }
    }
}
