/*
 * Draws a captioned field and turns a click on it into a pop-up menu whose answer is written to
 * the parameter as one complete gesture. No copy of the choice is kept: a parameter change reaches
 * the attachment, whose callback just repaints, and paint asks the parameter for its current text.
 * The field is the band from y = 14 to 30, a range written out in both mouseUp and paint, so the
 * two must change together.
 */
#include "kit/ui/DropView.h"

#include "kit/ui/Riso.h"
#include "kit/ui/Selection.h"

namespace mirva::ui
{
DropView::DropView(Theme& t, juce::RangedAudioParameter& p, const juce::String& text)
    : theme(t), parameter(p), label(text), attachment(p, [this](float) { repaint(); })
{
    attachment.sendInitialUpdate();
}

void DropView::mouseEnter(const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void DropView::mouseExit(const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void DropView::mouseUp(const juce::MouseEvent& e)
{
    // The place of release decides: a press that starts on the caption opens the menu if it ends
    // on the field, and sliding off the field cancels.
    const auto pos = e.position;
    if (pos.x >= 0.0f && pos.x < static_cast<float>(getWidth()) && pos.y >= 14.0f && pos.y < 30.0f)
        showMenu();
}

void DropView::showMenu()
{
    juce::PopupMenu menu;
    const auto choices = parameter.getAllValueStrings();
    const int current = choiceIndex(parameter);
    // Item ids start at 1 because a dismissed menu returns 0. The third choice has i = 2 and id 3,
    // and the callback writes 3 - 1 = 2.
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem(i + 1, choices[i], true, i == current);
    // The nearest parent's look-and-feel, or the default one.
    menu.setLookAndFeel(&getLookAndFeel());

    juce::Component::SafePointer<DropView> safe(this);
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth()),
                       [safe](int result)
                       {
                           if (result > 0)
                               if (auto* drop = safe.getComponent())
                                   drop->attachment.setValueAsCompleteGesture(static_cast<float>(result - 1));
                       });
}

void DropView::paint(juce::Graphics& g)
{
    const auto& p = theme.palette;
    const auto w = static_cast<float>(getWidth());

    g.setFont(theme.font(9.68f));
    g.setColour(p.label);
    g.drawText(label, juce::Rectangle<float>(0.0f, 0.0f, w, 10.0f), labelJustification);

    g.setColour(p.fieldFill);
    g.fillRoundedRectangle(0.0f, 14.0f, w, 16.0f, 1.5f);
    g.setColour(p.keyInk);
    riso::roughOutline(g, {0.5f, 14.5f, juce::jmax(w - 1.0f, 0.0f), 15.0f}, 1.5f);

    if (hovered)
    {
        g.setColour(p.hover.withAlpha(static_cast<juce::uint8>(0x8c)));
        g.fillRoundedRectangle(1.0f, 15.0f, juce::jmax(w - 2.0f, 0.0f), 14.0f, 1.0f);
    }

    g.setFont(theme.font(8.47f));
    g.setColour(p.fieldText);
    // At w = 80 the text may run from 5 to 67, which leaves 3 pixels before the chevron at 70.
    g.drawText(
        parameter.getCurrentValueAsText(),
        juce::Rectangle<float>(5.0f, 14.0f, juce::jmax(juce::jmax(w - 10.0f, 0.0f) - 8.0f, 0.0f), 16.0f),
        juce::Justification::centredLeft, true);

    juce::Path chevron;
    chevron.startNewSubPath(w - 10.0f, 20.8f);
    chevron.lineTo(w - 7.5f, 23.3f);
    chevron.lineTo(w - 5.0f, 20.8f);
    g.setColour(p.arrow);
    g.strokePath(chevron,
                 juce::PathStrokeType(0.75f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
} // namespace mirva::ui
