// What the control tests share: a temporary home with a theme, the real processor's parameters,
// a recorder of what reaches the host, synthesized mouse events, the message pump and pixels.
#pragma once

#include "kit/ui/Motion.h"
#include "kit/ui/Theme.h"
#include "plugin/PluginProcessor.h"
#include "support/OfflineUpdates.h"
#include "support/ScopedHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages); // juce_events, not in its headers
}

namespace ashfen::testing
{
// Everything one parameter tells its listeners: "begin", "end" and "value" for each change.
class HostLog : public juce::AudioProcessorParameter::Listener
{
  public:
    explicit HostLog(juce::AudioProcessorParameter& p) : parameter(p) { parameter.addListener(this); }
    ~HostLog() override { parameter.removeListener(this); }

    void parameterValueChanged(int, float v) override
    {
        events.push_back("value");
        values.push_back(v);
    }
    void parameterGestureChanged(int, bool starting) override
    {
        events.push_back(starting ? "begin" : "end");
    }

    // The events with runs of "value" folded into one, e.g. "begin value end".
    std::string shape() const
    {
        std::string out;
        std::string last;
        for (const auto& e : events)
        {
            if (e == "value" && last == "value") continue;
            out += (out.empty() ? "" : " ") + e;
            last = e;
        }
        return out;
    }
    void clear()
    {
        events.clear();
        values.clear();
    }

    std::vector<std::string> events;
    std::vector<float> values;

  private:
    juce::AudioProcessorParameter& parameter;
};

struct ControlTest : ::testing::Test
{
    ScopedHome home;
    OfflineUpdates offline; // editors opened by these tests never ask the real feed
    mirva::ui::Theme theme;
    AshfenProcessor processor;

    void SetUp() override { mirva::ui::Motion::forget(); }
    void TearDown() override { mirva::ui::Motion::forget(); }

    juce::RangedAudioParameter& param(const juce::String& id)
    {
        auto* p = processor.parameters.getParameter(id);
        EXPECT_NE(p, nullptr) << id;
        return *p;
    }

    // Reduced motion on Linux is GTK's "gtk-enable-animations" in the temporary home.
    void reduceMotion(bool reduced)
    {
        auto file = home.config().getChildFile("gtk-3.0/settings.ini");
        file.getParentDirectory().createDirectory();
        file.replaceWithText(juce::String("[Settings]\ngtk-enable-animations=") +
                             (reduced ? "false" : "true") + "\n");
        mirva::ui::Motion::forget();
    }

    // Runs the messages already posted (async calls, menu answers), as the message loop would.
    static void pump()
    {
        for (int i = 0; i < 200 && juce::dispatchNextMessageOnSystemQueue(true); ++i)
        {
        }
    }
};

// A mouse event at `at` for a press that began at `down`, in the component's own coordinates.
inline juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at, juce::Point<float> down,
                              juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                              int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now,
                            down, now, clicks, false);
}

inline juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at)
{
    return mouse(c, at, at);
}

inline void click(juce::Component& c, juce::Point<float> at)
{
    c.mouseDown(mouse(c, at));
    c.mouseUp(mouse(c, at, at, juce::ModifierKeys()));
}

// The full sequence the framework sends for a double click: two presses, then the double click.
inline void doubleClick(juce::Component& c, juce::Point<float> at)
{
    click(c, at);
    c.mouseDown(mouse(c, at, at, juce::ModifierKeys::leftButtonModifier, 2));
    c.mouseUp(mouse(c, at, at, juce::ModifierKeys(), 2));
    c.mouseDoubleClick(mouse(c, at, at, juce::ModifierKeys(), 2));
}

inline juce::MouseWheelDetails wheel(float deltaY)
{
    juce::MouseWheelDetails w{};
    w.deltaX = 0.0f;
    w.deltaY = deltaY;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    return w;
}

// The component painted alone, at `scale` pixels per unit, on a transparent image.
inline juce::Image snapshot(juce::Component& c, float scale = 1.0f)
{
    return c.createComponentSnapshot(c.getLocalBounds(), true, scale);
}

// Close enough to a colour after anti-aliasing.
inline bool near(juce::Colour a, juce::Colour b, int tolerance = 12)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance &&
           std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance && a.getAlpha() > 200;
}

inline int countPixels(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour,
                       int tolerance = 12)
{
    int n = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near(image.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
    return n;
}
} // namespace ashfen::testing
