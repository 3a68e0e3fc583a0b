// The overlay as its hosts use it: the popup centred at its fixed size, the close button of each
// popup kind, one popup at a time and a new one for every request, positions rounded toward zero.

#include "PopupTestSupport.h"

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "overlays/ChordInspirationComponent.h"
#include "overlays/ChordLibrary.h"
#include "overlays/GeneratingComponent.h"
#include "overlays/NeedMoreCreditsComponent.h"
#include "overlays/NewChordInspirationComponent.h"
#include "overlays/OverlayComponent.h"
#include "overlays/UpdateAvailableComponent.h"
#include "overlays/ViewHistoryComponent.h"

using namespace popuptest;

namespace
{
// A host page the size of the plug-in window, owning its overlay as the pages do.
struct Host : juce::Component
{
    DorvvexloAudioProcessor processor;
    OverlayComponent overlay { processor };
    int closes = 0;

    Host()
    {
        setSize (830, 733);
        setVisible (true);
    }

    // The four steps every host takes.
    void show (Popup p)
    {
        overlay.showPopup (p);
        overlay.setBounds (0, 0, getWidth(), getHeight());
        overlay.onClose = [this]
        {
            ++closes;
            removeChildComponent (&overlay);
        };
        overlay.setVisible (true);
        addChildComponent (overlay);
        overlay.toFront (false);
    }

    juce::Component& popup() { return *overlay.getChildComponent (0); }

    juce::DrawableButton& closeButton()
    {
        auto buttons = childrenOf<juce::DrawableButton> (overlay);
        EXPECT_EQ (buttons.size(), 1u);
        return *buttons.front();
    }
};

const char* popupName (Popup p)
{
    switch (p)
    {
        case Popup::chordLibrary:
            return "chord-library";
        case Popup::chordInspiration:
            return "chord-inspiration";
        case Popup::newChordInspiration:
            return "new-chord-inspiration";
        case Popup::generating:
            return "generating";
        case Popup::viewHistory:
            return "view-history";
        case Popup::updateAvailable:
            return "update-available";
        case Popup::needMoreCredits:
            return "need-more-credits";
        default:
            return "other";
    }
}
} // namespace

TEST (Overlay, IsEmptyUntilTheFirstRequest)
{
    DorvvexloAudioProcessor processor;
    OverlayComponent overlay (processor);
    EXPECT_EQ (overlay.getNumChildComponents(), 0);
    EXPECT_FALSE (overlay.onClose);
}

// Placement and close button for a host of 830 x 733, with the PNG of each as the user sees it.
TEST (Overlay, PlacesEachPopupAndItsCloseButtonAsTheTableSays)
{
    struct Case
    {
        Popup popup;
        juce::Rectangle<int> popupBounds;
        bool closeShown;
        juce::Rectangle<int> closeBounds;
        juce::String closeText;
        const std::type_info& kind;
    } cases[] = {
        { Popup::chordLibrary, { 0, 0, 830, 733 }, true, { 745, 19, 80, 30 }, "Close", typeid (vexlo::ChordLibrary) },
        { Popup::chordInspiration,
          { 165, 41, 500, 650 },
          true,
          { 605, 56, 90, 34 },
          "",
          typeid (ChordInspirationComponent) },
        { Popup::newChordInspiration,
          { 165, 56, 500, 620 },
          true,
          { 605, 71, 90, 34 },
          "",
          typeid (NewChordInspirationComponent) },
        { Popup::generating, { 190, 261, 450, 210 }, false, {}, "", typeid (GeneratingComponent) },
        { Popup::viewHistory, { 75, 86, 680, 560 }, true, { 695, 115, 90, 34 }, "", typeid (ViewHistoryComponent) },
        { Popup::updateAvailable,
          { 185, 256, 460, 220 },
          true,
          { 590, 271, 90, 34 },
          "",
          typeid (UpdateAvailableComponent) },
        { Popup::needMoreCredits,
          { 177, 174, 475, 385 },
          true,
          { 597, 189, 90, 34 },
          "",
          typeid (NeedMoreCreditsComponent) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (popupName (c.popup));
        Host host;
        host.show (c.popup);

        ASSERT_EQ (host.overlay.getNumChildComponents(), 2);
        EXPECT_EQ (typeid (host.popup()), c.kind);
        EXPECT_EQ (host.popup().getBounds(), c.popupBounds);
        EXPECT_TRUE (host.popup().isVisible());

        auto& close = host.closeButton();
        EXPECT_EQ (host.overlay.getChildComponent (1), &close) << "the close button lies above the popup";
        EXPECT_EQ (close.isVisible(), c.closeShown);
        EXPECT_EQ (close.getComponentID(), "closeButton");
        EXPECT_EQ (close.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
        EXPECT_EQ (close.getStyle(), juce::DrawableButton::ImageFitted);
        if (c.closeShown)
        {
            EXPECT_EQ (close.getBounds(), c.closeBounds);
            EXPECT_EQ (close.getButtonText(), c.closeText);
        }

        const auto image = snapshot (host);
        writePng (image, juce::String ("overlay-") + popupName (c.popup));

        // Clicks beside the popup land on the overlay, never on the page beneath.
        auto* hit = host.getComponentAt (2, 725);
        EXPECT_TRUE (hit == &host.overlay || host.overlay.isParentOf (hit));

        // Translucent black over the page, outside the popup (the chord library covers it all).
        if (!c.popupBounds.contains (2, 725))
        {
            EXPECT_EQ (hex (image.getPixelAt (2, 725)).substr (0, 2), "CC") << hex (image.getPixelAt (2, 725));
            EXPECT_EQ (image.getPixelAt (2, 725).getRed(), 0);
        }

        // The cross sits inside the popup's top-right corner, left in its button.
        if (c.closeShown && c.closeText.isEmpty())
        {
            const juce::Rectangle<int> cross (c.closeBounds.getX() + 23, c.closeBounds.getY() + 12, 10, 10);
            EXPECT_TRUE (c.popupBounds.contains (cross));
            EXPECT_GT (countColour (image, cross, juce::Colours::white, 40), 5);
        }
    }
}

// Integer division toward zero: a host narrower or shorter than a popup, and the first layout of
// a fresh overlay, which is still 0 x 0.
TEST (Overlay, NegativePositionsAreRoundedTowardZeroNotClamped)
{
    struct Case
    {
        Popup popup;
        int hostW, hostH;
        juce::Point<int> popupAt, closeAt;
    } cases[] = {
        { Popup::chordLibrary, 825, 700, { -2, -16 }, { 740, 19 } },
        { Popup::needMoreCredits, 0, 0, { -237, -192 }, { 183, -177 } },
        { Popup::chordInspiration, 499, 1, { 0, -324 }, { 440, -309 } },
        { Popup::updateAvailable, 455, 100, { -2, -60 }, { 403, -45 } },
        { Popup::viewHistory, 600, 300, { -40, -130 }, { 465, 115 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (popupName (c.popup));
        DorvvexloAudioProcessor processor;
        OverlayComponent overlay (processor);
        overlay.setSize (c.hostW, c.hostH);
        overlay.showPopup (c.popup);
        EXPECT_EQ (overlay.getChildComponent (0)->getPosition(), c.popupAt);
        EXPECT_EQ (overlay.getChildComponent (1)->getPosition(), c.closeAt);
    }

    // A fresh overlay's first layout is at 0 x 0; the host's bounds then centre it.
    DorvvexloAudioProcessor processor;
    OverlayComponent overlay (processor);
    overlay.showPopup (Popup::newChordInspiration);
    EXPECT_EQ (overlay.getChildComponent (0)->getBounds(), juce::Rectangle<int> (-250, -310, 500, 620));
    overlay.setBounds (0, 0, 830, 733);
    EXPECT_EQ (overlay.getChildComponent (0)->getBounds(), juce::Rectangle<int> (165, 56, 500, 620));
}

TEST (Overlay, BuildsANewPopupForEveryRequestAndShowsOneAtATime)
{
    Host host;
    host.show (Popup::needMoreCredits);
    juce::Component::SafePointer<juce::Component> first (&host.popup());

    host.show (Popup::needMoreCredits);
    EXPECT_EQ (first.getComponent(), nullptr) << "the first instance is destroyed once the second is in place";
    ASSERT_EQ (host.overlay.getNumChildComponents(), 2);

    // Across kinds, in place: the overlay stays on the host, and only one popup is its child.
    const Popup sequence[] = { Popup::chordInspiration, Popup::viewHistory,  Popup::updateAvailable,
                               Popup::generating,       Popup::chordLibrary, Popup::generating };
    for (const auto p : sequence)
    {
        SCOPED_TRACE (popupName (p));
        juce::Component::SafePointer<juce::Component> previous (&host.popup());
        host.overlay.showPopup (p);
        EXPECT_EQ (previous.getComponent(), nullptr);
        EXPECT_EQ (host.overlay.getParentComponent(), &host);
        EXPECT_EQ (host.overlay.getNumChildComponents(), 2);
        EXPECT_EQ (childrenOf<PopupComponent> (host.overlay).size(), 1u);
    }
}

// The modify bar shows the generating notice after the examples or the history: no close button,
// and nothing of the earlier popup's layout carries over.
TEST (Overlay, GeneratingNoticeHasNoCloseButtonAfterAnyOtherPopup)
{
    for (const auto before : { Popup::chordInspiration, Popup::viewHistory, Popup::chordLibrary })
    {
        SCOPED_TRACE (popupName (before));
        Host host;
        host.show (before);
        ASSERT_TRUE (host.closeButton().isVisible());
        host.show (Popup::generating);
        EXPECT_FALSE (host.closeButton().isVisible());

        const auto image = snapshot (host);
        EXPECT_EQ (countColour (image, { 600, 0, 230, 120 }, juce::Colours::white, 60), 0) << "no cross, no Close";

        // Requested again, another popup brings the button back with its own text and place.
        host.show (Popup::chordLibrary);
        EXPECT_TRUE (host.closeButton().isVisible());
        EXPECT_EQ (host.closeButton().getButtonText(), "Close");
    }
}

TEST (Overlay, CloseButtonAndPopupDismissalCallTheHostsCallback)
{
    Host host;
    host.show (Popup::chordInspiration);
    click (host.closeButton());
    EXPECT_EQ (host.closes, 1);
    EXPECT_EQ (host.overlay.getParentComponent(), nullptr) << "closing takes the overlay off the host";

    // The closed popup stays inside its overlay until the next request.
    EXPECT_EQ (host.overlay.getNumChildComponents(), 2);

    host.show (Popup::needMoreCredits);
    auto buttons = childrenOf<juce::TextButton> (host.popup());
    auto* dismiss =
        *std::find_if (buttons.begin(), buttons.end(), [] (auto* b) { return b->getComponentID() == "dismissButton"; });
    click (*dismiss);
    EXPECT_EQ (host.closes, 2);
    EXPECT_EQ (host.overlay.getParentComponent(), nullptr);

    // Without a callback neither closes anything.
    DorvvexloAudioProcessor processor;
    OverlayComponent bare (processor);
    bare.setSize (830, 733);
    bare.showPopup (Popup::newChordInspiration);
    click (*childrenOf<juce::DrawableButton> (bare).front());
    click (*childrenOf<juce::TextButton> (*bare.getChildComponent (0)).back());
    EXPECT_EQ (bare.getNumChildComponents(), 2);
}

TEST (Overlay, CloseTextIsTranslatedOnEveryRequest)
{
    Host host;
    host.show (Popup::chordLibrary);
    EXPECT_EQ (host.closeButton().getButtonText(), "Close");

    juce::LocalisedStrings::setCurrentMappings (
        new juce::LocalisedStrings ("language: French\ncountries: fr\n\n\"Close\" = \"Fermer\"", false));
    host.show (Popup::chordLibrary);
    EXPECT_EQ (host.closeButton().getButtonText(), "Fermer");
    juce::LocalisedStrings::setCurrentMappings (nullptr);
}
