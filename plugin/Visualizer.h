// The wide display at the top of the editor: the ten band gates as grain-printed hills with the
// channel marker, and on the effects page the band routing editor (route labels and send sliders).
#pragma once

#include "kit/ui/Theme.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AshfenProcessor;

namespace ashfen::ui
{
class Visualizer : public juce::Component, private juce::Timer
{
public:
    Visualizer(mirva::ui::Theme& theme, AshfenProcessor& processor);
    ~Visualizer() override;

    static constexpr int kBands = 10;
    // Band i stands at x = 40 + 50.67 i; hills stand on y = 127 (component units, not scaled).
    static float bandX(int band) { return 40.0f + 50.67f * (float)band; }

    // "route<n>" rounded: 0 none, 1 delay, 2 reverb, 3 both.
    int routeOf(int band) const;
    // "send<n>" as 0..1.
    float sendOf(int band) const;
    // The send slider: y = 123 is no send, y = 23 full.
    void setSend(int band, float y);
    static juce::Path bell(float cx, float peakY, float halfWidth, float bend);

    void resized() override;
    void paint(juce::Graphics& g) override;
    // The well's fill and outline: what does not move.
    void paintFace(juce::Graphics& g) const;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;

    // One animation step of dt seconds (the 33 ms timer measures dt and runs it).
    void advance(float dt);
    void timerCallback() override;

    juce::String helpText;
    int dragBand = -1;

    mirva::ui::Theme* theme;
    AshfenProcessor& processor;
    double lastTick = 0.0;           // Time::getMillisecondCounterHiRes of the previous tick
    float shown[kBands] = {};        // displayed gate opening
    float peak[kBands] = {};         // peak-hold level
    float hold[kBands] = {};         // seconds the peak still holds
    float panShown[kBands] = {};     // smoothed stereo place, −1..1
    juce::String focusId;            // the knob last pointed at
    bool focusActive = false;
    float emphasis = 0.0f;           // follows focusActive over 90 ms
    float channelShown = -1.0f;      // smoothed channel 0..9, −1 before the first tick
    juce::Image frames[4];           // grain masks at twice the component's size
    int frameIndex = 0;
    int ticks = 0;
    // Set by a parent that keeps the face in a cached layer under its children.
    bool faceDrawnBelow = false;
    // Takes the grain frames' clips over the whole well and resamples them in every paint, as the
    // plain drawing does (for the tests that hold the quicker drawing to it).
    bool plainPaint = false;
    // Repaints asked for by ticks (a tick asks only when the picture would change).
    int repaintsAsked = 0;

private:
    // Everything a paint reads: a tick whose picture equals the last one asked for needs no repaint.
    struct Picture
    {
        float radiate, resonance, width, shift, channel, emphasis;
        float shown[kBands], peak[kBands], pan[kBands], send[kBands];
        int route[kBands];
        int frame; // -1 when no hill or peak shadow is printed through a grain frame
        bool effects, solo, focusActive;
        juce::String focusId, helpText;
        bool operator==(const Picture& o) const;
    };
    Picture picture() const;
    // Repaints what differs between two pictures. A glide too small to see leaves the part it moves
    // alone, and `after` keeps the value that part was painted with.
    void repaintChanges(const Picture& before, Picture& after);

    // The grain frames resampled once onto the pixels they land on, at the context's pixel scale and
    // for the fraction of a pixel the component starts at: a hill's brush then takes them pixel for
    // pixel instead of resampling them under every hill in every paint. Dropped on a resize.
    struct PixelFrames
    {
        juce::Image masks[4];
        float scale = 0.0f, fractionX = 0.0f, fractionY = 0.0f;
        int width = 0, height = 0;
    };
    PixelFrames pixelFrames;
    juce::Image brush; // a hill's frame pixels in its colour, the size of the pixel frames
    const juce::Image& pixelFrame(int index, float scale, juce::Point<float> origin);
    Picture lastPicture{};
    bool pictureAsked = false;

    bool effectsShown() const;
    bool soloOn() const;
    float raw(const juce::String& id) const;
    void setGestured(const juce::String& id, float normalised);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Visualizer)
};
} // namespace ashfen::ui
