/*
 * The account login page builds its logo, labels, links, two fields and Login button once, then
 * places them at absolute positions inside a fixed 525 x 671 frame. Its links open their pages
 * through vexlo::openInBrowser. The form starts no login and shows no outcome by itself; the error
 * label stays hidden until something outside writes and shows it.
 */
#include "ui/OnlineUnlockForm.h"

#include "core/ServiceSettings.h"
#include "core/Version.h"
#include "look/PopupFrame.h"
#include "look/TextFit.h"
#include "platform/Browser.h"

#include <optional>

namespace
{
constexpr float poweredByFontHeight = 20.0f;
constexpr float welcomeFontHeight = 26.0f;

// An empty colour leaves the label's text colour as the look and feel gives it; a set one
// overrides it.
void setUpLabel (juce::Label& label, const juce::String& text, float fontHeight, std::optional<juce::Colour> colour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (juce::Font (fontHeight));
    if (colour)
        label.setColour (juce::Label::textColourId, *colour);
}

// Links open through the plug-in's one browser road, never through the button's own URL.
void setUpLink (juce::HyperlinkButton& link, const juce::String& text, const juce::String& address, juce::Colour colour)
{
    link.setButtonText (text);
    // With the URL empty, onClick is the only thing a click does; the address is copied into the
    // lambda, so it outlives the caller's string.
    link.setURL ({});
    link.onClick = [address] { vexlo::openInBrowser (juce::URL (address)); };
    link.setColour (juce::HyperlinkButton::textColourId, colour);
}
} // namespace

OnlineUnlockForm::OnlineUnlockForm()
{
    logo = juce::Drawable::createFromImageData (BinaryData::vexlologo_svg, (size_t) BinaryData::vexlologo_svgSize);
    // When the image data cannot be parsed, no logo is added and the rest of the page lays out as
    // usual.
    if (logo != nullptr)
    {
        // The logo is scaled into this box, keeping its proportions, and centred in it.
        logo->setTransformToFit ({ 50.0f, 76.05f, 144.5f, 47.9f }, juce::RectanglePlacement::centred);
        addAndMakeVisible (*logo);
    }

    setUpLabel (versionLabel, "V" + juce::String (vexlo::pluginVersion), 19.0f, CustomLookAndFeel::greyTextColour);
    setUpLabel (poweredByLabel, juce::translate ("Powered by "), poweredByFontHeight,
                CustomLookAndFeel::greyTextColour);
    // The maker's name is a name, never translated.
    setUpLink (makerLink, "Dorv", vexlo::settings::webSiteUrl(), CustomLookAndFeel::greyTextColour);
    addAndMakeVisible (makerLink);
    setUpLabel (helloLabel, juce::translate ("Hi, hello"), 28.0f, CustomLookAndFeel::blueColour);
    // Its font is taller than its box: descenders and marks like the one of "¡" reach below, uncut.
    helloLabel.setPaintingIsUnclipped (true);

    // The wave picture sits in the greeting's row, 151 to 173 against the label's 155 to 175.
    waveImage = juce::ImageCache::getFromMemory (BinaryData::wave_png, BinaryData::wave_pngSize);
    waveImageComponent.setImage (waveImage);
    addAndMakeVisible (waveImageComponent);

    setUpLabel (welcomeLabel, juce::translate ("Vexlo your next big idea with AI. \nLog in to get started."),
                welcomeFontHeight, juce::Colours::white);
    setUpLabel (emailLabel, juce::translate ("Email/Username"), 19.0f, {});
    setUpLabel (passwordLabel, juce::translate ("Password"), 19.0f, {});

    setUpLink (forgotPasswordLink, juce::translate ("Forgot password"),
               vexlo::settings::webPageUrl ("/forgot-password"), CustomLookAndFeel::yellowColour);
    forgotPasswordLink.changeWidthToFitText();

    loginButton.setButtonText (juce::translate ("Login"));
    loginButton.setLookAndFeel (&lookAndFeel.get());
    loginButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    loginButton.setComponentID ("loginButton");

    setUpLink (createAccountLink, juce::translate ("or Create Account"), vexlo::settings::webPageUrl ("/join"),
               CustomLookAndFeel::yellowColour);

    addAndMakeVisible (versionLabel);
    addAndMakeVisible (poweredByLabel);
    addAndMakeVisible (helloLabel);
    addAndMakeVisible (welcomeLabel);
    addAndMakeVisible (emailLabel);

    emailEditor.setComponentID ("emailEditor");
    emailEditor.setFont (juce::Font (19.0f));
    emailEditor.setLookAndFeel (&lookAndFeel.get());
    addAndMakeVisible (emailEditor);

    addAndMakeVisible (passwordLabel);

    passwordEditor.setComponentID ("passwordEditor");
    passwordEditor.setFont (juce::Font (19.0f));
    passwordEditor.setLookAndFeel (&lookAndFeel.get());
    passwordEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    addAndMakeVisible (passwordEditor);

    addAndMakeVisible (forgotPasswordLink);
    addAndMakeVisible (loginButton);
    addAndMakeVisible (createAccountLink);

    // The error label starts empty and hidden.
    setUpLabel (errorLabel, {}, 19.0f, CustomLookAndFeel::errorColour);
    addAndMakeVisible (errorLabel);
    errorLabel.setVisible (false);
}

// The three children that use the shared look drop it here, before any member is destroyed, so
// none points at it while it goes.
OnlineUnlockForm::~OnlineUnlockForm()
{
    loginButton.setLookAndFeel (nullptr);
    emailEditor.setLookAndFeel (nullptr);
    passwordEditor.setLookAndFeel (nullptr);
}

void OnlineUnlockForm::paint (juce::Graphics& g)
{
    vexlo::drawPopupFrame (g, getLocalBounds(), juce::Colours::black, CustomLookAndFeel::editorOutlineColour, 20.0f);
}

void OnlineUnlockForm::resized()
{
    // Any other size makes the form take its fixed size: given 810 x 713 it moves to (142, 21) at
    // 525 x 671, and setCentrePosition then puts its centre on that size's midpoint (405, 356).
    if (getWidth() != formWidth || getHeight() != formHeight)
    {
        // Setting the fixed size runs this again with it, which lays the children out.
        const int w = getWidth(), h = getHeight();
        setBounds ((w - formWidth) / 2, (h - formHeight) / 2, formWidth, formHeight);
        setCentrePosition (w / 2, h / 2);
        return;
    }

    // Positions are absolute within the fixed frame; both editors and the Login button share the
    // column from 50 to 475.
    versionLabel.setBounds (430, 75, 50, 19);
    poweredByLabel.setBounds (352, 94, 85, 25);
    // Fitting follows setBounds, so it starts from the width just given and the label's own font
    // height.
    vexlo::fitLabelToWidth (poweredByLabel, poweredByFontHeight);
    makerLink.setBounds (437, 92, 38, 28);
    helloLabel.setBounds (45, 155, 435, 20);
    waveImageComponent.setBounds (133, 151, 22, 22);
    welcomeLabel.setBounds (45, 195, 435, 50);
    vexlo::fitLabelToWidth (welcomeLabel, welcomeFontHeight); // two lines, as in English, never three
    emailLabel.setBounds (45, 275, 435, 20);
    emailEditor.setBounds (50, 300, 425, 35);
    passwordLabel.setBounds (45, 355, 435, 20);
    passwordEditor.setBounds (50, 380, 425, 35);
    errorLabel.setBounds (159, 420, 250, 30);
    forgotPasswordLink.setBounds (25, 441, 170, 30);
    vexlo::fitLinkToWidth (forgotPasswordLink);
    loginButton.setBounds (50, 507, 425, 50);
    // The link is centred: 162 + 200 / 2 = 262, half the form's width.
    createAccountLink.setBounds (162, 582, 200, 30);
}
