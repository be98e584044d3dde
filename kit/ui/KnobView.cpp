/*
 * Turns mouse and keyboard input into writes to one parameter and draws whatever value the
 * parameter then holds. Hovering, pressing and resetting wake the timer; timerCallback() advances
 * the hover fade and the reset glide, and stops the timer once both are at rest. A drag and a
 * glide each hold one change gesture open, flagged by `dragging` and `resetting`, and the code
 * that ends either must also close its gesture. Wheel, typed and instant reset writes are complete
 * gestures instead. paint() keeps its stroked paths between calls and remakes them only when their
 * inputs change.
 */
#include "kit/ui/KnobView.h"

#include "kit/ui/Motion.h"
#include "kit/ui/Riso.h"
#include "kit/ui/Selection.h"
#include "kit/ui/TextField.h"

#include <cmath>

namespace mirva::ui
{
namespace
{
// Crossing the whole range takes about 167 pixels, or about 833 with Shift.
constexpr float kDragStep = 0.006f;          // normalised value per pixel
constexpr float kFineDragStep = 0.0012f;     // the same with Shift held
constexpr float kWheelStep = 0.08f;          // per unit of wheel delta
constexpr float kHoverStep = 16.0f / 90.0f;  // a 90 ms hover fade in 16 ms ticks
constexpr float kResetStep = 16.0f / 260.0f; // a 260 ms reset glide in 16 ms ticks
constexpr float kArcThreshold = 0.005f;      // at or below this the value arc is not drawn
constexpr float kAtDefault = 0.0005f;        // this close to the default a reset jumps
constexpr float kStripTop = 46.0f;           // top of the value strip
constexpr int kTickMs = 16;
} // namespace

// The attachment's callback ignores the value it is given and only asks for a repaint, because
// paint() reads the parameter itself.
KnobView::KnobView(Theme& t, juce::RangedAudioParameter& p, const juce::String& text)
    : theme(t), parameter(p), label(text), attachment(p, [this](float) { repaint(); })
{
    attachment.sendInitialUpdate();
}

KnobView::~KnobView()
{
    stopTimer();
    // A gesture left open would keep the host's automation touched for good.
    if (resetting || dragging) attachment.endGesture();
    // Destroying the field can take the keyboard focus from it, and its handlers would then call
    // endTyping() on a knob that is being torn down.
    if (field != nullptr)
    {
        field->onReturnKey = nullptr;
        field->onEscapeKey = nullptr;
        field->onFocusLost = nullptr;
    }
}

// Nothing is clamped here, so callers limit modulated values first. For example 0.5 gives -135 +
// 135 = 0 degrees, straight up, and 0.75 gives 67.5.
float KnobView::angleFor(float normalised)
{
    return juce::degreesToRadians(-135.0f + 270.0f * normalised);
}

bool KnobView::inValueStrip(juce::Point<float> position) const
{
    return position.x >= 0.0f && position.x < static_cast<float>(getWidth()) && position.y >= kStripTop &&
           position.y < static_cast<float>(getHeight());
}

// Accepts the body with 4 units to spare on each side, plus the full-width value strip. In a knob
// 60 wide the body column runs from 11 up to 49; the label and the areas beside the body let the
// mouse through.
bool KnobView::hitTest(int x, int y)
{
    const float left = (static_cast<float>(getWidth()) - 30.0f) / 2.0f - 4.0f;
    const auto fx = static_cast<float>(x);
    if (y >= 10 && y <= 47 && fx >= left && fx < left + 38.0f) return true;
    return inValueStrip({fx, static_cast<float>(y)});
}

void KnobView::updateHot()
{
    // Passing true counts the typing field as part of the knob, so moving onto that child does not
    // end the hover. An open field keeps the knob hot wherever the mouse is.
    const bool now = dragging || field != nullptr || isMouseOver(true);
    if (now == hot) return;
    hot = now;
    if (onHover) onHover(hot);
}

void KnobView::animate()
{
    // Starting a running timer again would restart its interval, so frequent mouse events could
    // hold back the next tick.
    if (!isTimerRunning()) startTimer(kTickMs);
}

// Leaves the value wherever the glide had got to and closes the gesture that mouseDoubleClick()
// opened.
void KnobView::stopReset()
{
    if (!resetting) return;
    resetting = false;
    attachment.endGesture();
}

// With `asGesture` false the caller must already have a gesture open, as a drag and a glide do.
// The attachment takes values in the parameter's own range, hence the conversion.
void KnobView::setNormalised(float v, bool asGesture)
{
    const float value = parameter.convertFrom0to1(juce::jlimit(0.0f, 1.0f, v));
    if (asGesture)
        attachment.setValueAsCompleteGesture(value);
    else
        attachment.setValueAsPartOfGesture(value);
}

void KnobView::mouseEnter(const juce::MouseEvent&)
{
    updateHot();
    animate();
}

void KnobView::mouseExit(const juce::MouseEvent&)
{
    updateHot();
    animate();
}

void KnobView::mouseDown(const juce::MouseEvent& e)
{
    // The strip is tested first, so a press there is never offered to onPress. A taken press is
    // remembered because the drag, release and double-click that follow it must be ignored too.
    if (!inValueStrip(e.position) && onPress && onPress())
    {
        pressTaken = true;
        repaint();
        return;
    }
    pressTaken = false;
    // The glide has to end before the drag begins: its gesture would otherwise overlap the new
    // one, and its ticks would overwrite the dragged value.
    stopReset();
    dragStart = parameter.getValue();
    attachment.beginGesture();
    dragging = true;
    updateHot();
    animate();
}

// Works from the value and position at the press, not from the last event, so rounding does not
// build up. Dragging up 50 pixels from 0.5 gives 0.5 + 50 × 0.006 = 0.8, or 0.56 with Shift.
void KnobView::mouseDrag(const juce::MouseEvent& e)
{
    if (pressTaken) return;
    const int d = juce::roundToInt(e.position.y - e.mouseDownPosition.y);
    const float step = e.mods.isShiftDown() ? kFineDragStep : kDragStep;
    setNormalised(dragStart - static_cast<float>(d) * step, false);
}

void KnobView::mouseUp(const juce::MouseEvent&)
{
    if (pressTaken) return;
    if (dragging)
    {
        attachment.endGesture();
        dragging = false;
    }
    updateHot();
    animate();
}

void KnobView::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (pressTaken) return;
    if (inValueStrip(e.position))
    {
        beginTyping();
        return;
    }

    const float target = juce::jlimit(0.0f, 1.0f, parameter.getDefaultValue());
    // A live drag owns both the value and the open gesture.
    if (dragging) return;
    const float current = parameter.getValue();
    if (Motion::reduced() || std::abs(current - target) <= kAtDefault)
    {
        stopReset();
        setNormalised(target, true);
        return;
    }
    // One gesture spans the whole glide. It is closed by the last tick, by stopReset() on a new
    // press, or by the destructor.
    if (!resetting) attachment.beginGesture();
    resetting = true;
    resetFrom = current;
    resetTo = target;
    resetProgress = 0.0f;
    updateHot();
    animate();
}

void KnobView::mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    setNormalised(parameter.getValue() + kWheelStep * wheel.deltaY, true);
}

// Each true answer overwrites the former ring end, so repaintModulation() should follow before the
// next call, or an earlier stretch could stay stale. The first call answers true because
// `shownLfo` starts at -1.
bool KnobView::modulationChanged()
{
    const int n = lfoIndex ? lfoIndex() : 0;
    const float m = n > 0 && modulatedValue ? modulatedValue() : 0.0f;
    if (n == shownLfo && m == shownModulation)
        return false;
    ringOnly = n == shownLfo && n >= 1 && n <= 4;
    formerModulation = shownModulation;
    shownLfo = n;
    shownModulation = m;
    return true;
}

void KnobView::repaintModulation()
{
    if (!ringOnly)
        return repaint();
    // Only the stretch of the ring between its former end and its new one changes (both arcs start
    // at the value): the ring is 1.5 wide at radius 17.5 with round ends, a unit to spare.
    const float cx = (static_cast<float>(getWidth()) - 30.0f) / 2.0f + 15.0f;
    const float from = angleFor(juce::jlimit(0.0f, 1.0f, formerModulation));
    const float to = angleFor(juce::jlimit(0.0f, 1.0f, shownModulation));
    juce::Rectangle<float> stretch;
    constexpr int steps = 8;
    for (int i = 0; i <= steps; ++i)
    {
        const float angle = from + (to - from) * (float)i / (float)steps;
        // Angles run clockwise from the top while y grows downwards, so sine gives x and minus
        // cosine gives y.
        const juce::Point<float> at(cx + 17.5f * std::sin(angle), 29.0f - 17.5f * std::cos(angle));
        const auto spot = juce::Rectangle<float>(3.5f, 3.5f).withCentre(at);
        stretch = i == 0 ? spot : stretch.getUnion(spot);
    }
    // The chord between two samples bows in by at most 17.5 (1 - cos(step / 2)) from the arc.
    const float bow = 17.5f * (1.0f - std::cos(std::abs(to - from) / (2.0f * (float)steps)));
    // A full 270 degree sweep has steps of 33.75 degrees and a bow of about 0.75.
    repaint(stretch.expanded(bow + 1.0f).getSmallestIntegerContainer());
}

void KnobView::beginTyping()
{
    // Typing anew discards the old field uncommitted; its focus handler goes first so that
    // removing it cannot commit the text.
    if (field != nullptr)
    {
        field->onFocusLost = nullptr;
        field.reset();
    }

    field = std::make_unique<juce::TextEditor>();
    auto& f = *field;
    styleTextEditor(f, theme, 8.47f);
    f.setJustification(juce::Justification::centred);
    f.setIndents(1, 1);
    f.setBorder(juce::BorderSize<int>(0));
    f.setText(parameter.getCurrentValueAsText(), false);
    f.onReturnKey = [this] { endTyping(true); };
    f.onEscapeKey = [this] { endTyping(false); };
    f.onFocusLost = [this] { endTyping(true); };
    addAndMakeVisible(f);
    f.setBounds(0, getHeight() - 13, getWidth(), 13);
    f.selectAll();
    // Comes after the field is added and placed, since a component must be showing to take the
    // keyboard focus.
    f.grabKeyboardFocus();

    updateHot();
    animate();
    repaint();
}

void KnobView::endTyping(bool commit)
{
    // The field outlives this call until the message below runs, and may lose focus meanwhile. The
    // flag stops that from committing twice after Return, or at all after Escape.
    if (field == nullptr || typingEnding) return;
    typingEnding = true;

    if (commit)
    {
        const auto text = field->getText().trim();
        // Blank text leaves the parameter as it was.
        if (text.isNotEmpty()) setNormalised(parameter.getValueForText(text), true);
    }

    // The field is still inside its own key or focus callback here, so it goes on the next message.
    juce::MessageManager::callAsync(
        [safe = juce::Component::SafePointer<KnobView>(this)]
        {
            // The knob may have been deleted before this message arrived.
            auto* knob = safe.getComponent();
            if (knob == nullptr) return;
            // Taking the field out of the knob first means `field` is already null while the
            // editor is destroyed, and updateHot() below no longer counts it.
            auto old = std::move(knob->field);
            if (old != nullptr) old->onFocusLost = nullptr;
            old.reset();
            knob->typingEnding = false;
            knob->updateHot();
            knob->animate();
            knob->repaint();
        });
}

void KnobView::timerCallback()
{
    updateHot();

    const float before = hoverAmount;
    hoverAmount = approach(hoverAmount, hot ? 1.0f : 0.0f, kHoverStep, Motion::reduced());
    const bool moved = hoverAmount != before;

    if (resetting)
    {
        resetProgress += kResetStep;
        // A cubic ease-out: halfway through, u is 0.5 and eased is 1 - 0.125 = 0.875, so a glide
        // from 0.2 to 0.6 stands at 0.55. The last tick writes `resetTo` itself, free of rounding.
        const float u = 1.0f - juce::jlimit(0.0f, 1.0f, resetProgress);
        const float eased = 1.0f - u * u * u;
        const float v = resetProgress < 1.0f ? resetFrom + (resetTo - resetFrom) * eased : resetTo;
        setNormalised(v, false);
        if (resetProgress >= 1.0f)
        {
            resetting = false;
            attachment.endGesture();
        }
    }

    repaint();
    // A tick that changes nothing ends the timer; animate() starts it again.
    if (!resetting && !moved) stopTimer();
}

void KnobView::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());
    const float cx = (w - 30.0f) / 2.0f + 15.0f;
    const float v = parameter.getValue();
    const float a = angleFor(v);

    const int n = lfoIndex ? lfoIndex() : 0;
    const bool assigned = n >= 1 && n <= 4;
    const juce::Colour mark = assigned ? p.accent[n - 1] : p.keyInk;
    const juce::Colour markText = assigned ? p.accentText[n - 1] : p.label;

    g.setFont(theme.font(9.68f));
    g.setColour(assigned ? markText : p.label.interpolatedWith(p.strongText, hoverAmount));
    g.drawText(label, juce::Rectangle<float>(-6.0f, 0.0f, w + 12.0f, 10.0f), juce::Justification::centred);

    // The ring runs from the set value to the modulated one. Until modulationChanged() has seen
    // this assignment, its stored value belongs to another state, so the modulated value is asked
    // for directly.
    if (assigned && modulatedValue)
    {
        // The value the last tick saw, so a repaint of part of the ring joins the rest of it.
        const float m = juce::jlimit(0.0f, 1.0f, n == shownLfo ? shownModulation : modulatedValue());
        juce::Path ring;
        ring.addCentredArc(cx, 29.0f, 17.5f, 17.5f, 0.0f, a, angleFor(m), true);
        g.setColour(mark);
        g.strokePath(ring,
                     juce::PathStrokeType(1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const juce::Rectangle<float> body((w - 30.0f) / 2.0f, 14.0f, 30.0f, 30.0f);
    g.setColour(p.panel);
    g.fillEllipse(body);

    const float t = assigned ? 2.0f : 1.0f + 0.5f * hoverAmount;
    // The rough outline depends only on the body's size and place: it is worked out again only
    // when the stroke's width (hover, assignment) or the knob's width changes.
    const float d = juce::jmax(30.0f - t, 0.0f);
    // Shrinking the circle by the stroke width keeps the stroke's outer edge on the body: at width
    // 2 the radius is 14 and the line reaches 15.
    const auto circle = body.withSizeKeepingCentre(d, d);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (circle != outlineFor)
    {
        juce::Path outline;
        outline.addEllipse(circle);
        roughOutline = riso::rough(outline);
        outlineFor = circle;
        // No real stroke has this width, so the new outline is stroked below even if the width and
        // scale are unchanged.
        outlineStrokeWidth = -1.0f;
    }
    if (t != outlineStrokeWidth || scale != outlineStrokeScale)
    {
        outlineStroke.clear();
        juce::PathStrokeType(t, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)
            .createStrokedPath(outlineStroke, roughOutline, {}, scale);
        outlineStrokeWidth = t;
        outlineStrokeScale = scale;
    }
    g.setColour(assigned ? mark : p.keyInk);
    g.fillPath(outlineStroke);

    if (v > kArcThreshold)
    {
        // The scale sets how finely the curve is flattened, so a display with another pixel
        // density needs a new path.
        if (a != arcAngle || cx != arcCentre || scale != arcScale || arcStroke.isEmpty())
        {
            juce::Path arc;
            arc.addCentredArc(cx + 0.7f, 29.5f, 12.2f, 12.2f, 0.0f, angleFor(0.0f), a, true);
            arcStroke.clear();
            juce::PathStrokeType(2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::butt)
                .createStrokedPath(arcStroke, arc, {}, scale);
            arcAngle = a;
            arcCentre = cx;
            arcScale = scale;
        }
        g.setColour(n == 3 ? p.yellow : (assigned ? mark : p.teal));
        g.fillPath(arcStroke);
    }

    g.setColour(p.keyInk);
    g.fillEllipse(juce::Rectangle<float>(4.5f, 4.5f)
                      .withCentre({cx + 8.75f * std::sin(a), 29.0f - 8.75f * std::cos(a)}));

    // The typing field covers this strip, so the text is left out while it is open.
    if (field == nullptr && hoverAmount > 0.01f)
    {
        auto colour = assigned ? markText : p.value.interpolatedWith(p.strongText, hoverAmount);
        // Multiplies the colour's own alpha by the fade, so a translucent colour stays in
        // proportion: 200 at half fade gives 100.
        const int alpha =
            juce::jmin(255, juce::roundToInt(static_cast<float>(colour.getAlpha()) * hoverAmount));
        colour = colour.withAlpha(static_cast<juce::uint8>(alpha));
        g.setFont(theme.font(8.47f));
        g.setColour(colour);
        g.drawText(valueText ? valueText() : parameter.getCurrentValueAsText(),
                   juce::Rectangle<float>(-8.0f, 48.0f, w + 16.0f, 9.0f), juce::Justification::centred);
    }
}
} // namespace mirva::ui
