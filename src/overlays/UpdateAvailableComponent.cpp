/*
 * Builds the update notice. It has a yellow title, a line with the running version and the latest
 * known one, a hint to read the website, and a button that opens the download page. The frame uses
 * the shared notice colours, and resized stacks the three labels and the button down the popup's
 * centre.
 */
#include "overlays/UpdateAvailableComponent.h"

#include "core/ServiceSettings.h"
#include "core/Version.h"
#include "core/VexloApp.h"
#include "look/CustomLookAndFeel.h"
#include "look/PopupFrame.h"
#include "platform/Browser.h"

UpdateAvailableComponent::UpdateAvailableComponent()
{
    vexlo::configureNoticeLabel (*this, title, TRANS ("Update Available"), 24.0f, CustomLookAndFeel::yellowColour);
    // latestVersion is read once, here. A later change to it does not reach a popup that is
    // already open. fromUTF8 makes the escaped bytes of the separator read as UTF-8, not as
    // separate characters.
    vexlo::configureNoticeLabel (*this, versionLabel,
                                 juce::String (vexlo::pluginVersion) + juce::String::fromUTF8 (" \xe2\x86\x92 ") +
                                     VexloApp::getInstance().latestVersion,
                                 22.0f, vexlo::popupColours::white);
    vexlo::configureNoticeLabel (*this, changesLabel, TRANS ("Please check the website for the full list of changes."),
                                 19.0f, vexlo::popupColours::white);

    // The browser's answer is not ours to report; the popup stays open either way.
    vexlo::configurePopupButton (
        *this, downloadButton, TRANS ("Download now"), "yesButton",
        [] { vexlo::openInBrowser (juce::URL (vexlo::settings::webPageUrl ("/vexlo-desktop-download"))); });
}

UpdateAvailableComponent::~UpdateAvailableComponent() = default;

void UpdateAvailableComponent::paint (juce::Graphics& g)
{
    // Uses the shared notice fill, outline and corner, so this frame matches the other notice
    // popups.
    vexlo::drawPopupFrame (g, getLocalBounds(), vexlo::popupColours::noticeFill, vexlo::popupColours::noticeOutline,
                           vexlo::noticeCorner);
}

// Every label spans the width less 20 and is centred. At 460 × 220, the title spans 30–60, the
// version 78–98 and the changes 113–133. The button is half the inner width, 220, starting at 120,
// and spans 155–193.
void UpdateAvailableComponent::resized()
{
    const auto iw = getWidth() - 20;
    // The title is 30 high unless the popup is under 90 high.
    const auto titleHeight = juce::jlimit (0, 30, getHeight() - 60);

    title.setBounds (10, 30, iw, titleHeight);
    versionLabel.setBounds (10, title.getBottom() + 18, iw, 20);
    changesLabel.setBounds (10, versionLabel.getBottom() + 15, iw, 20);
    downloadButton.setBounds (10 + iw / 4, changesLabel.getBottom() + 22, iw / 2, 38);
}
