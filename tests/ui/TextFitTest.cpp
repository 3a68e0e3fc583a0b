// Every text of every page and popup, in each of the ten languages, shows whole: nothing cut by its
// component's bounds, no ellipsis, no squeezing beyond its box, no two texts (or a text and an icon)
// running into each other, no font below 12.
//
// The texts are not taken from the layout code: each component is painted on its own into a
// renderer that records every glyph it draws, in the font the look-and-feel chose, and every path
// it fills (the icons). A text is whole when the glyphs drawn are exactly the glyphs of the
// component's text (JUCE's ellipsis replaces the end by dots; an editor skips the lines it cannot
// show), each line measured in that font by JUCE fits the component's width, and the ink of each
// glyph lies inside the area the component may draw in.
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Languages.h"
#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "look/TextFit.h"
#include "overlays/ChordLibrary.h"
#include "overlays/OverlayComponent.h"
#include "support/Images.h"
#include "support/MidiBytes.h"
#include "support/PrivateHome.h"
#include "support/StateFixtures.h"
#include "ui/MainComponent.h"
#include "ui/OnlineUnlockForm.h"
#include "ui/PromptBuilder.h"

#include <algorithm>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using namespace vexlo::testing;

void pump (int ms = 30) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }

// A software renderer that notes, in image coordinates, where each glyph's ink lies and in which
// font it was drawn, and the bounds of every filled path.
class RecordingRenderer final : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct Glyph
    {
        int number;
        juce::Font font;
        juce::Rectangle<float> ink;
        juce::Rectangle<int> clip;
    };

    using juce::LowLevelGraphicsSoftwareRenderer::LowLevelGraphicsSoftwareRenderer;

    void drawGlyph (int glyphNumber, const juce::AffineTransform& t) override
    {
        const auto& font = getFont();
        juce::Path outline;
        font.getTypefacePtr()->getOutlineForGlyph (glyphNumber, outline);
        const auto h = font.getHeight();
        const auto toImage = stack->transform.getTransformWith (
            juce::AffineTransform::scale (h * font.getHorizontalScale(), h).followedBy (t));

        if (!outline.isEmpty())
            glyphs.push_back ({ glyphNumber, font, outline.getBoundsTransformed (toImage), clipBounds() });

        juce::LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, t);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& t) override
    {
        fills.push_back (path.getBoundsTransformed (stack->transform.getTransformWith (t)));
        juce::LowLevelGraphicsSoftwareRenderer::fillPath (path, t);
    }

    std::vector<Glyph> glyphs;
    std::vector<juce::Rectangle<float>> fills;

private:
    juce::Rectangle<int> clipBounds() const
    {
        return stack->clip != nullptr ? stack->clip->getClipBounds() : juce::Rectangle<int>();
    }
};

// One component's drawing: what it drew, where it may draw, and what it should have shown.
struct Item
{
    juce::String name;
    const juce::Component* component = nullptr;
    const juce::Component* scrollContent = nullptr; // the scrolled content it lies in, if any
    juce::Rectangle<int> area;                      // where it may draw, in the root's coordinates
    std::vector<RecordingRenderer::Glyph> glyphs;
    std::vector<juce::Rectangle<float>> icons;
    std::vector<juce::Rectangle<float>> covers; // a button's own background, drawn over what lies below
    juce::StringArray expected;                 // the texts it should show whole; empty when unknown
    bool singleLine = false;
};

bool isEditorInternal (const juce::Component& c) { return c.findParentComponentOfClass<juce::TextEditor>() != nullptr; }

// A viewport the user scrolls: what lies in its content counts as shown. An editor's own viewport
// does not scroll here (the example texts hide their scroll bars), so its content is clipped.
const juce::Viewport* scrollingViewportOf (const juce::Component& c)
{
    auto* viewport = dynamic_cast<const juce::Viewport*> (&c);
    return viewport != nullptr && !isEditorInternal (c) &&
                   dynamic_cast<const juce::TextEditor*> (c.getParentComponent()) == nullptr
               ? viewport
               : nullptr;
}

juce::String describe (const juce::Component& c)
{
    juce::String kind = typeid (c).name();
    if (c.getComponentID().isNotEmpty())
        return c.getComponentID();
    if (c.getName().isNotEmpty())
        return c.getName();
    return kind.fromLastOccurrenceOf ("::", false, false)
        .retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
}

// The texts a component of a known kind shows; empty when its kind is not known here.
juce::StringArray expectedTexts (const juce::Component& c, bool& singleLine, bool& known)
{
    known = true;
    singleLine = false;

    if (auto* label = dynamic_cast<const juce::Label*> (&c))
    {
        singleLine = !label->getText().containsAnyOf ("\r\n");
        return { label->getText() };
    }

    if (auto* editor = dynamic_cast<const juce::TextEditor*> (&c))
    {
        // The editor itself draws only its hints (its text is drawn by a child).
        juce::StringArray hints;
        if (editor->isEmpty())
        {
            hints.add (editor->getTextToShowWhenEmpty());
            if (editor->getComponentID() == "userPrompt" && !editor->hasKeyboardFocus (true))
                hints.add (juce::translate ("Type something"));
        }
        singleLine = !editor->isMultiLine();
        return hints;
    }

    if (isEditorInternal (c))
    {
        auto* editor = c.findParentComponentOfClass<juce::TextEditor>();
        if (c.getParentComponent() != nullptr &&
            dynamic_cast<juce::Viewport*> (c.getParentComponent()->getParentComponent()) != nullptr)
        {
            singleLine = !editor->isMultiLine();
            return { editor->getText() };
        }
        known = false;
        return {};
    }

    if (dynamic_cast<const juce::ArrowButton*> (&c) != nullptr)
        return {};

    if (auto* button = dynamic_cast<const juce::Button*> (&c))
    {
        singleLine = true;
        return { button->getButtonText() };
    }

    known = false;
    return {};
}

// Paints each visible component of the tree on its own and notes what it drew.
class PageRecorder
{
public:
    explicit PageRecorder (juce::Component& rootToUse)
        : root (rootToUse)
        , image (juce::Image::ARGB, rootToUse.getWidth(), rootToUse.getHeight(), true, juce::SoftwareImageType())
    {
        visit (root, root.getLocalBounds(), nullptr);
    }

    std::vector<Item> items;

private:
    void visit (juce::Component& c, juce::Rectangle<int> allowed, const juce::Component* scrollContent)
    {
        if (&c != &root && !c.isVisible())
            return;

        const auto bounds = root.getLocalArea (&c, c.getLocalBounds());
        // A component that paints unclipped may draw anywhere its parent may.
        const auto area = c.isPaintingUnclipped() ? allowed : bounds.getIntersection (allowed);

        Item item;
        item.component = &c;
        item.scrollContent = scrollContent;
        item.area = area;
        item.name = describe (c);
        bool known = false;
        item.expected = expectedTexts (c, item.singleLine, known);
        if (!known)
            item.expected.clear();

        if (!area.isEmpty())
        {
            RecordingRenderer renderer (image);
            juce::Graphics g (renderer);
            g.setOrigin (bounds.getPosition());
            g.reduceClipRegion (area - bounds.getPosition());
            c.paint (g);
            c.paintOverChildren (g);
            item.glyphs = std::move (renderer.glyphs);

            const bool drawable = dynamic_cast<juce::DrawableButton*> (&c) != nullptr;
            for (auto& fill : renderer.fills)
            {
                const bool small = fill.getWidth() <= 20.0f && fill.getHeight() <= 20.0f;
                if (drawable && small)
                    item.icons.push_back (fill);
                else if (dynamic_cast<juce::Button*> (&c) != nullptr && !small)
                    item.covers.push_back (fill.getIntersection (area.toFloat()));
            }
        }

        if (!item.glyphs.empty() || !item.expected.isEmpty())
            items.push_back (std::move (item));

        // The children of a scrolled viewport's content may draw anywhere inside that content.
        auto childAllowed = area;
        auto childScroll = scrollContent;
        if (auto* viewport = scrollingViewportOf (c); viewport != nullptr && viewport->getViewedComponent() != nullptr)
        {
            auto* content = viewport->getViewedComponent();
            childAllowed = root.getLocalArea (content, content->getLocalBounds());
            childScroll = content;
            visit (*content, childAllowed, childScroll);
            for (auto* child : c.getChildren())
                if (child != content && !child->isParentOf (content))
                    visit (*child, area, scrollContent); // the scroll bars
            return;
        }

        for (auto* child : c.getChildren())
            visit (*child, childAllowed, childScroll);
    }

    juce::Component& root;
    juce::Image image;
};

std::vector<int> glyphsOf (const juce::Font& font, const juce::String& text)
{
    juce::Array<int> numbers;
    juce::Array<float> xs;
    font.getGlyphPositions (text.removeCharacters (juce::String (" \t\r\n") + juce::String::charToString (0xA0)),
                            numbers, xs);
    std::vector<int> result (numbers.begin(), numbers.end());
    std::sort (result.begin(), result.end());
    return result;
}

juce::String quoted (const juce::String& text)
{
    auto oneLine = text.replace ("\n", "\\n");
    return "\"" + (oneLine.length() > 48 ? oneLine.substring (0, 45) + "..." : oneLine) + "\"";
}

juce::String summary (const Item& item)
{
    juce::Rectangle<float> ink;
    for (auto& g : item.glyphs)
        ink = ink.isEmpty() ? g.ink : ink.getUnion (g.ink);
    juce::String line = item.name + " " + quoted (item.expected.joinIntoString ("|")) + " glyphs " +
                        juce::String ((int) item.glyphs.size()) + " area " + item.area.toString() + " ink " +
                        ink.toString();
    for (auto& icon : item.icons)
        line << " icon " << icon.toString();
    if (!item.glyphs.empty())
        line << " font " << juce::String (item.glyphs.front().font.getHeight(), 1);
    return line;
}

// Every way the page fails to show a text whole, one line each.
juce::StringArray faultsOf (const std::vector<Item>& items)
{
    juce::StringArray faults;

    for (const auto& item : items)
    {
        const auto label = item.name + " " + quoted (item.expected.joinIntoString (" | "));

        if (!item.glyphs.empty() && !item.expected.isEmpty())
        {
            const auto& font = item.glyphs.front().font;
            std::vector<int> drawn, wanted;
            for (auto& g : item.glyphs)
                drawn.push_back (g.number);
            std::sort (drawn.begin(), drawn.end());
            for (auto& text : item.expected)
            {
                auto numbers = glyphsOf (font, text);
                wanted.insert (wanted.end(), numbers.begin(), numbers.end());
            }
            std::sort (wanted.begin(), wanted.end());
            if (drawn != wanted)
                faults.add (label + ": drew " + juce::String ((int) drawn.size()) + " glyphs of " +
                            juce::String ((int) wanted.size()) + " (cut or ellipsis)");

            if (item.singleLine)
                for (auto& text : item.expected)
                {
                    juce::Font plain (font);
                    plain.setHorizontalScale (1.0f);
                    const auto width = plain.getStringWidthFloat (text.trim());
                    if (width > (float) item.component->getWidth() + 0.5f)
                        faults.add (label + ": measures " + juce::String (width, 1) + " px in a font of " +
                                    juce::String (font.getHeight(), 1) + ", drawn in a width of " +
                                    juce::String (item.component->getWidth()));
                }
        }
        else if (item.glyphs.empty() && !item.expected.joinIntoString ("").trim().isEmpty() &&
                 dynamic_cast<const juce::DrawableButton*> (item.component) == nullptr)
            faults.add (label + ": nothing drawn");

        for (auto& g : item.glyphs)
        {
            if (g.font.getHeight() < 11.99f)
            {
                faults.add (label + ": font " + juce::String (g.font.getHeight(), 1) + " below 12");
                break;
            }
        }

        for (auto& g : item.glyphs)
        {
            // Ink may reach into the last pixel past the edge (its antialiased fringe), not more.
            if (!item.area.toFloat().expanded (1.0f).contains (g.ink))
            {
                faults.add (label + ": ink " + g.ink.toString() + " outside " + item.area.toString());
                break;
            }
        }
    }

    // No two texts come within minimumGap of each other, nor a text and an icon; within one
    // scrolled content only.
    constexpr float minimumGap = 3.0f;
    auto inkOf = [] (const Item& item)
    {
        std::vector<juce::Rectangle<float>> boxes;
        for (auto& g : item.glyphs)
            boxes.push_back (g.ink);
        return boxes;
    };

    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto a = inkOf (items[i]);

        for (auto& icon : items[i].icons)
            for (auto& box : a)
                if (box.expanded (minimumGap / 2.0f).intersects (icon.expanded (minimumGap / 2.0f)))
                {
                    faults.add (items[i].name + " " + quoted (items[i].expected.joinIntoString ("")) +
                                ": text runs into its icon at " + icon.toString());
                    goto nextIcon;
                }
    nextIcon:

        for (size_t j = i + 1; j < items.size(); ++j)
        {
            if (items[i].scrollContent != items[j].scrollContent)
                continue;
            if (items[i].component->isParentOf (items[j].component) ||
                items[j].component->isParentOf (items[i].component))
            {
                // An editor and its text holder are one widget.
                if (isEditorInternal (*items[j].component) || isEditorInternal (*items[i].component))
                    continue;
            }

            // A button painted later hides any text beneath its background.
            bool covered = false;
            for (auto& cover : items[j].covers)
                for (auto& box : a)
                    covered = covered || box.intersects (cover);
            if (covered)
                faults.add (items[i].name + " " + quoted (items[i].expected.joinIntoString ("")) + " lies under " +
                            items[j].name + " " + quoted (items[j].expected.joinIntoString ("")));

            auto b = inkOf (items[j]);
            for (auto& icon : items[j].icons)
                b.push_back (icon);
            auto aWithIcons = a;
            for (auto& icon : items[i].icons)
                aWithIcons.push_back (icon);

            bool touching = false;
            for (auto& x : aWithIcons)
            {
                for (auto& y : b)
                    if (x.expanded (minimumGap / 2.0f).intersects (y.expanded (minimumGap / 2.0f)))
                    {
                        touching = true;
                        break;
                    }
                if (touching)
                    break;
            }

            if (touching)
                faults.add (items[i].name + " " + quoted (items[i].expected.joinIntoString ("")) + " touches " +
                            items[j].name + " " + quoted (items[j].expected.joinIntoString ("")));
        }
    }

    return faults;
}

ChordBankResponse historyEntry (std::shared_ptr<vexlo::ChordBank> bank, const juce::String& reply)
{
    ChordBankResponse response;
    response.statusCode = 0;
    response.chords = std::move (bank);
    response.rawResponse = reply;
    return response;
}

// What each page, popup and state shows in English, counted on its English rendering (the PNGs
// text-fit-*-en.png, and VEXLO_TEXT_FIT_DUMP=1 lists each text): the texts whose glyphs are drawn
// and checked, and the texts that tell that view from the others. Every language must check at
// least as many and show those texts: a popup that did not open, a page whose children are hidden,
// a tab that did not switch or a state that did not come would otherwise leave texts unchecked and
// pass.
struct PageTexts
{
    int texts;
    juce::StringArray shows; // as in English, before translation
};

const std::map<juce::String, PageTexts>& textsInEnglish()
{
    static const std::map<juce::String, PageTexts> table {
        { "login form", { 10, { "Forgot password" } } },
        { "main view", { 25, { "Favorite chord" } } },
        // The main view's 25, the update button and the modify bar's message.
        { "main view, chord favourited, update announced, empty modify prompt",
          { 27, { "Unfavorite chord", "Update Available", "No modify prompt was provided" } } },
        { "main view, request refused", { 27, { "Please select a chord bank or start a new session" } } },
        { "generating notice of the modify bar", { 1, { "Generating new chords..." } } },
        { "toast", { 1, { "Chords generated!" } } },
        { "prompt page", { 10, { "Generate new chord bank" } } },
        { "prompt page, empty prompt", { 11, { "No prompt was provided" } } },
        // Seven pack cards (a name and a button each), the generated chords tab, Refresh, Close and
        // the footer's two.
        { "chord library", { 19, { "Purchased" } } },
        { "chord library, generated chords", { 5, { "Night Drive" } } },
        { "chord modification examples", { 10, { "Chord modification examples" } } },
        { "example chord prompts", { 11, { "Example chord prompts" } } },
        { "generating notice", { 1, { "Generating new chords..." } } },
        { "session history", { 4, { "Session history", "Here are some warm chords for a late drive." } } },
        { "update notice", { 4, { "Update Available" } } },
        { "credits notice", { 7, { "Need More Credits?" } } },
    };
    return table;
}

// The texts of a page that were drawn and compared with what they should show.
int textsChecked (const std::vector<Item>& items)
{
    return (int) std::count_if (items.begin(), items.end(),
                                [] (const Item& item) {
                                    return !item.glyphs.empty() &&
                                           item.expected.joinIntoString ("").trim().isNotEmpty();
                                });
}

bool showsText (const std::vector<Item>& items, const juce::String& text)
{
    return std::any_of (items.begin(), items.end(),
                        [&] (const Item& item) { return !item.glyphs.empty() && item.expected.contains (text); });
}

class TextFit : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& state = app().state;
        state.load();
        vexlo::testing::useExactSettings (state);
        state.credits = 250;
        state.username = "mara.lind";
        state.updateHasNagged = true;
        app().latestVersion = {};

        bank = std::make_shared<vexlo::ChordBank>();
        bank->name = "Night Drive";
        auto chord = chordOf ({ 57, 60, 64, 67 });
        chord.name = "Am7";
        bank->addChord (chord, 60);
        state.chordBankHistory = { historyEntry (bank, "Here are some warm chords for a late drive.") };
        vexlo::ChordPack owned;
        owned.packId = "glimra_1";
        owned.name = "Glimra 1";
        owned.chordBanks.push_back ({});
        owned.chordBanks.back().name = "Glimra 1 - Dusk";
        state.chordPacks = { owned };

        processor = std::make_unique<DorvvexloAudioProcessor>();
        processor->setRateAndBufferSizeDetails (48000.0, 480);
    }

    void TearDown() override
    {
        processor.reset();
        auto& state = app().state;
        state.chordBankHistory.clear();
        state.chordPacks.clear();
        state.dirty = false;
        app().setLang ("en");
    }

    static VexloApp& app() { return VexloApp::getInstance(); }

    // Every page and popup in one language: the faults found, each line naming the page.
    juce::StringArray faultsInLanguage (const juce::String& code, bool writePictures)
    {
        app().setLang (code);
        juce::StringArray faults;
        std::set<juce::String> pagesSeen;
        auto add = [&] (const juce::String& page, juce::Component& root)
        {
            PageRecorder recorder (root);
            pagesSeen.insert (page);
            // VEXLO_TEXT_FIT_DUMP=1 lists every text found, where it may draw and where its ink lies.
            if (std::getenv ("VEXLO_TEXT_FIT_DUMP") != nullptr)
                for (auto& item : recorder.items)
                    std::cerr << code << " " << page << " | " << summary (item) << "\n";
            for (auto& fault : faultsOf (recorder.items))
                faults.add ("[" + code + "] " + page + ": " + fault);

            const auto checked = textsChecked (recorder.items);
            const auto known = textsInEnglish().find (page);
            if (known == textsInEnglish().end())
                faults.add ("[" + code + "] " + page + ": no count of its English texts (" + juce::String (checked) +
                            " checked here)");
            else
            {
                if (checked < known->second.texts)
                    faults.add ("[" + code + "] " + page + ": " + juce::String (checked) + " texts checked, " +
                                juce::String (known->second.texts) + " in English");
                for (auto& text : known->second.shows)
                    if (!showsText (recorder.items, juce::translate (text)))
                        faults.add ("[" + code + "] " + page + ": does not show " + quoted (juce::translate (text)));
            }
        };

        {
            OnlineUnlockForm form;
            form.setBounds (0, 0, 830, 733);
            add ("login form", form);
            if (writePictures)
                vexlo::test::writePng (vexlo::test::snapshot (form), "text-fit-login-form-" + code);
        }

        {
            processor->selectHistoryBank (0);
            pump();
            MainComponent view (*processor);
            view.setBounds (0, 0, 830, 733);
            pump();
            add ("main view", view);
            if (writePictures)
                vexlo::test::writePng (vexlo::test::snapshot (view), "text-fit-main-view-" + code);

            auto favourite = bank->chords[0];
            favourite.favorited = true;
            view.updateFavoriteButton (&favourite);
            app().updateAvailable.send ("9.9.9", false);
            view.modifyChords.getInputContainer().modifyChords(); // an empty prompt: the red message
            add ("main view, chord favourited, update announced, empty modify prompt", view);

            app().requestError.trigger (
                { true, juce::translate ("Please select a chord bank or start a new session") });
            add ("main view, request refused", view);
            app().requestError.trigger ({ false, {} });

            // A request that succeeds: the notice while it runs, then the toast.
            // The notice and the toast lie over the page by design: each is checked on its own.
            app().generatingChanged.trigger (true);
            add ("generating notice of the modify bar", view.modifyChords.getOverlay());
            app().generatingChanged.trigger (false);
            add ("toast", view.modifyChords.getToast());
        }

        {
            PromptBuilder page (*processor);
            page.setBounds (0, 0, 830, 733);
            add ("prompt page", page);
            page.generateChords(); // an empty prompt: the red message
            add ("prompt page, empty prompt", page);
        }

        const std::map<Popup, const char*> popups { { Popup::chordLibrary, "chord library" },
                                                    { Popup::chordInspiration, "chord modification examples" },
                                                    { Popup::newChordInspiration, "example chord prompts" },
                                                    { Popup::generating, "generating notice" },
                                                    { Popup::viewHistory, "session history" },
                                                    { Popup::updateAvailable, "update notice" },
                                                    { Popup::needMoreCredits, "credits notice" } };
        for (auto& [popup, name] : popups)
        {
            OverlayComponent overlay (*processor);
            overlay.showPopup (popup);
            overlay.setBounds (0, 0, 830, 733);
            pump (10);
            add (name, overlay);

            if (popup == Popup::chordLibrary)
            {
                vexlo::ChordLibrary* library = nullptr;
                for (auto* child : overlay.getChildren())
                    if (auto* found = dynamic_cast<vexlo::ChordLibrary*> (child))
                        library = found;

                if (library == nullptr)
                    faults.add ("[" + code + "] chord library: not opened, so its generated chords are not shown");
                else
                {
                    library->generatedChordsTab.triggerClick();
                    pump (10);
                    add ("chord library, generated chords", overlay);
                }
            }
        }

        for (const auto& [page, known] : textsInEnglish())
            if (pagesSeen.count (page) == 0)
                faults.add ("[" + code + "] " + page + ": never shown");

        return faults;
    }

    vexlo::testing::PrivateHome home;
    std::shared_ptr<vexlo::ChordBank> bank;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
};

TEST_F (TextFit, EveryTextShowsWholeOnEveryPageAndPopupInEveryLanguage)
{
    for (const auto& [page, known] : textsInEnglish())
        ASSERT_GT (known.texts, 0) << page;

    juce::StringArray all;
    for (auto& language : vexlo::languages)
        all.addArray (faultsInLanguage (language.code, true));

    EXPECT_TRUE (all.isEmpty()) << all.size() << " faults:\n" << all.joinIntoString ("\n");
}
} // namespace

namespace
{
// The width of each line as JUCE lays it out in a glyph arrangement, whitespace at the end left out.
float laidOutWidth (const juce::Font& font, const juce::String& text)
{
    float widest = 0.0f;
    for (auto& line : juce::StringArray::fromLines (text))
    {
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, line.trimEnd(), 0.0f, 0.0f);
        widest = juce::jmax (widest, glyphs.getBoundingBox (0, -1, true).getWidth());
    }
    return widest;
}
} // namespace

TEST (TextFitFont, ShrinksOnlyAsFarAsTheTextNeedsAndNeverBelowTwelve)
{
    SharedLookAndFeel look; // the embedded typeface

    struct Case
    {
        const char* text;
        float height, width;
        const char* expect; // "kept", "fitted" or "floor"
    };
    const Case cases[] = {
        { "Settings", 19.0f, 200.0f, "kept" },
        { "Einstellungen und noch mehr", 19.0f, 150.0f, "fitted" },
        { "Short\nthe longer of the two lines decides", 26.0f, 250.0f, "fitted" },
        { "A sentence far too long for the little box it has to live in", 19.0f, 60.0f, "floor" },
        { "Small", 10.0f, 5.0f, "kept" }, // a font already below 12 is never made larger
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto fitted = vexlo::fitFontToWidth (juce::Font (c.height), c.text, c.width);
        const juce::String expect (c.expect);

        EXPECT_EQ (fitted.getHorizontalScale(), 1.0f);
        if (expect == "kept")
            EXPECT_EQ (fitted.getHeight(), c.height);
        else if (expect == "floor")
            EXPECT_EQ (fitted.getHeight(), 12.0f);
        else
        {
            EXPECT_LT (fitted.getHeight(), c.height);
            EXPECT_GE (fitted.getHeight(), 12.0f);
            EXPECT_LE (laidOutWidth (fitted, c.text), c.width);
            EXPECT_GT (laidOutWidth (fitted.withHeight (fitted.getHeight() + 0.5f), c.text), c.width)
                << "half a pixel larger would still fit";
        }
    }
}

// A fitted label draws every glyph of its text, at full width, inside its box.
TEST (TextFitFont, AFittedLabelDrawsItsWholeTextUnsqueezed)
{
    SharedLookAndFeel look;
    juce::Label label;
    label.setText ("No prompt was provided", juce::dontSendNotification);
    label.setBounds (0, 0, 150, 25);

    auto faultsWith = [&] (float height)
    {
        label.setFont (juce::Font (height));
        PageRecorder recorder (label);
        bool squeezed = false;
        for (auto& item : recorder.items)
            for (auto& g : item.glyphs)
                squeezed = squeezed || g.font.getHorizontalScale() < 1.0f;
        return std::make_pair (faultsOf (recorder.items), squeezed);
    };

    // Unfitted, JUCE squeezes it and ends it with dots.
    const auto [before, squeezedBefore] = faultsWith (19.0f);
    EXPECT_FALSE (before.isEmpty());
    EXPECT_TRUE (squeezedBefore);

    label.setFont (juce::Font (19.0f));
    vexlo::fitLabelToWidth (label, 19.0f);
    EXPECT_LT (label.getFont().getHeight(), 19.0f);
    PageRecorder recorder (label);
    EXPECT_TRUE (faultsOf (recorder.items).isEmpty()) << faultsOf (recorder.items).joinIntoString ("\n");
    for (auto& item : recorder.items)
        for (auto& g : item.glyphs)
            EXPECT_EQ (g.font.getHorizontalScale(), 1.0f);
}
