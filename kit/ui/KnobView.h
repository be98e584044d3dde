// The rotary control for one continuous parameter: label strip, body with value arc and pointer,
// and a value strip below that shows the value while hot and takes typed values. Drags, wheel,
// typed entry and the reset glide reach the host inside change gestures. Message thread only.
#pragma once

#include "kit/ui/Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace mirva::ui
{
class KnobView : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
  public:
    KnobView(Theme& theme, juce::RangedAudioParameter& parameter, const juce::String& label);
    ~KnobView() override;

    // Called with the new hot state whenever it changes (hot: dragged, typed into, or under the mouse).
    std::function<void(bool)> onHover;
    // Replaces the parameter's own value text under the knob.
    std::function<juce::String()> valueText;
    // The LFO (1 to 4) the knob is assigned to, 0 for none.
    std::function<int()> lfoIndex;
    // The knob's current modulated value, normalised.
    std::function<float()> modulatedValue;
    // Offered every press outside the value strip; true takes the press and the knob ignores it.
    std::function<bool()> onPress;

    // True when the LFO it is assigned to or its modulated value differs from when this last
    // answered true: the modulation ring then needs a repaint.
    bool modulationChanged();
    // Repaints what the last change modulationChanged() saw moves: the stretch of the ring between
    // its two ends when only the modulated value moved, the whole knob when the assignment changed.
    void repaintModulation();

    // Opens the typing field in the value strip with the current value text selected.
    void beginTyping();
    // Closes it, setting the typed value when `commit`; the field itself goes on the next message.
    void endTyping(bool commit);

    bool hitTest(int x, int y) override;
    void mouseEnter(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    void timerCallback() override;

    // The pointer angle of a normalised value in radians, clockwise from twelve o'clock: 0 at the
    // lower left, 1 at the lower right, 270 degrees apart.
    static float angleFor(float normalised);

  private:
    bool inValueStrip(juce::Point<float> position) const;
    void updateHot();
    void animate();
    void stopReset();
    void setNormalised(float v, bool asGesture);

    Theme& theme;
    juce::RangedAudioParameter& parameter;
    juce::String label;
    juce::ParameterAttachment attachment;
    std::unique_ptr<juce::TextEditor> field;
    float dragStart = 0.0f;
    bool pressTaken = false;
    bool typingEnding = false;
    bool dragging = false;
    bool resetting = false;
    bool hot = false;
    float hoverAmount = 0.0f;
    float resetFrom = 0.0f, resetTo = 0.0f, resetProgress = 0.0f;
    juce::Path roughOutline;            // the body's outline, for outlineFor
    juce::Rectangle<float> outlineFor;  // empty until the first paint
    // The outline and the value arc as stroked, for the stroke width, angle and pixel scale they
    // were stroked at (what Graphics::strokePath would work out in every paint).
    juce::Path outlineStroke, arcStroke;
    float outlineStrokeWidth = -1.0f, outlineStrokeScale = 0.0f;
    float arcAngle = 0.0f, arcCentre = 0.0f, arcScale = 0.0f;
    int shownLfo = -1;
    float shownModulation = 0.0f, formerModulation = 0.0f;
    bool ringOnly = false; // the last change modulationChanged() saw moved the ring alone

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(KnobView)
};
} // namespace mirva::ui
