#pragma once

// Shared by the tests of the session history, the chord library and the pack grid: a processor
// over the shared controller with a known history and pack list, snapshots written as PNG, and
// real mouse input through a window when a display is there.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/VexloApp.h"
#include "engine/PluginProcessor.h"
#include "support/Images.h"
#include "support/PrivateHome.h"

#include <memory>
#include <vector>

namespace vexlo::test
{
inline ChordBankResponse record (int status, const juce::String& bankName, const juce::String& response = {})
{
    ChordBankResponse r;
    r.statusCode = status;
    if (bankName.isNotEmpty())
    {
        r.chords = std::make_shared<vexlo::ChordBank>();
        r.chords->name = bankName;
    }
    r.rawResponse = response;
    return r;
}

inline vexlo::ChordPack pack (const juce::String& packId, const juce::String& name,
                              std::initializer_list<const char*> bankNames)
{
    vexlo::ChordPack p;
    p.packId = packId;
    p.name = name;
    for (auto* bankName : bankNames)
    {
        vexlo::ChordPackBank bank;
        bank.name = bankName;
        bank.chords.push_back ({});
        p.chordBanks.push_back (bank);
    }
    return p;
}

constexpr juce::uint64 historyRef (juce::uint64 index) { return (juce::uint64 (1) << 56) | index; }
constexpr juce::uint64 packRef (juce::uint64 packIndex, juce::uint64 bankIndex)
{
    return (juce::uint64 (2) << 56) | (packIndex << 40) | bankIndex;
}

// The shared controller's state is loaded once, before the fixture writes its history and packs,
// so that a popup's State::load() cannot replace them. English texts unless a test switches.
class LibraryFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto& app = VexloApp::getInstance();
        app.state.load();
        app.state.lang = "en";
        app.state.chordBankHistory.clear();
        app.state.chordPacks.clear();
        processor = std::make_unique<DorvvexloAudioProcessor>();
    }

    void TearDown() override
    {
        processor.reset();
        auto& app = VexloApp::getInstance();
        app.state.chordBankHistory.clear();
        app.state.chordPacks.clear();
        app.state.dirty = false;
        app.setLang ("en");
    }

    State& state() { return VexloApp::getInstance().state; }

    vexlo::testing::PrivateHome home;
    std::unique_ptr<DorvvexloAudioProcessor> processor;
};

inline juce::Colour pixel (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y); }

// The mouse-up a release over `on` makes JUCE deliver, in `on`'s coordinates.
inline juce::MouseEvent mouseEventOn (juce::Component& on, juce::Point<float> position = { 5.0f, 5.0f })
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &on, &on, now, position, now, 1, false);
}

inline bool hasDisplay()
{
    const auto* display = std::getenv ("DISPLAY");
    return display != nullptr && *display != 0;
}

// A component on the (virtual) desktop, driven by mouse input fed to its window as the system
// would: JUCE finds the component under the pointer and delivers enter, exit, down and up itself,
// listeners included.
class OnScreen final
{
public:
    explicit OnScreen (juce::Component& c)
        : component (c)
    {
        component.addToDesktop (juce::ComponentPeer::windowHasTitleBar);
        component.setVisible (true);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    ~OnScreen()
    {
        move ({ -50, -50 });
        component.removeFromDesktop();
    }

    bool ok() const { return component.getPeer() != nullptr; }

    // pos is in the top component's coordinates.
    void move (juce::Point<int> pos) { send (pos, {}); }

    void click (juce::Point<int> pos)
    {
        move (pos);
        send (pos, juce::ModifierKeys::leftButtonModifier);
        send (pos, {});
    }

    // One step of the mouse wheel at pos, upwards when steps is positive, as the X11 peer
    // reports a wheel notch (50/256 of a unit).
    void wheel (juce::Point<int> pos, int steps)
    {
        move (pos);
        juce::MouseWheelDetails details {};
        details.deltaY = (float) steps * 50.0f / 256.0f;
        if (auto* peer = component.getPeer())
            peer->handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, pos.toFloat(),
                                    juce::Time::currentTimeMillis(), details);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    // The same, at the centre of a component inside the top one.
    void click (juce::Component& target) { click (centreOf (target)); }
    void move (juce::Component& target) { move (centreOf (target)); }

    juce::Point<int> centreOf (juce::Component& target)
    {
        return component.getLocalPoint (&target, target.getLocalBounds().getCentre());
    }

private:
    void send (juce::Point<int> pos, juce::ModifierKeys mods)
    {
        if (auto* peer = component.getPeer())
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, pos.toFloat(), mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                    juce::Time::currentTimeMillis());
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    juce::Component& component;
};

// Whether the processor's selection changed, and to what, after its notification was delivered.
struct Selection
{
    explicit Selection (DorvvexloAudioProcessor& p)
        : processor (p)
        , before (p.getBankRef())
    {
    }

    juce::uint64 ref() const { return processor.getBankRef(); }
    bool changed() const { return processor.getBankRef() != before; }

    DorvvexloAudioProcessor& processor;
    juce::uint64 before;
};
} // namespace vexlo::test
