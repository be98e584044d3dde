/*
 * Picks a display, scales the constrainer's maximum size to it, then scales the window to the new
 * maximum, one factor serving both axes each time. Every call starts from the maximum the
 * constrainer holds at that moment, so a caller that wants more room after moving to a larger
 * screen must raise the maximum first.
 */
#include "kit/ui/KeepOnScreen.h"

#include <limits>

namespace mirva::ui
{
void keepOnScreen(juce::AudioProcessorEditor& editor)
{
    auto* constrainer = editor.getConstrainer();
    if (constrainer == nullptr)
        return;

    const auto point = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    const auto& displays = juce::Desktop::getInstance().getDisplays();

    // As Displays::getDisplayForPoint: the display containing the point, else the one whose
    // centre is nearest, else the main one.
    const juce::Displays::Display* display = nullptr;
    for (const auto& d : displays.displays)
        if (d.totalArea.contains(point))
        {
            display = &d;
            break;
        }
    if (display == nullptr)
    {
        // Squared distances order the displays as true distances would, and on a tie the earlier
        // one in the list stays.
        int best = std::numeric_limits<int>::max();
        for (const auto& d : displays.displays)
        {
            const int distance = d.totalArea.getCentre().getDistanceSquaredFrom(point);
            if (distance < best)
            {
                best = distance;
                display = &d;
            }
        }
    }
    if (display == nullptr)
        display = displays.getPrimaryDisplay();
    if (display == nullptr)
        return;

    const auto user = display->userArea;
    const int maxW = constrainer->getMaximumWidth(), maxH = constrainer->getMaximumHeight();
    // Rules out a division by zero and a zero or negative scale below.
    if (maxW < 1 || maxH < 1 || user.getWidth() < 1 || user.getHeight() - 30 <= 0)
        return;

    // A 1200 by 900 maximum on a 1920 by 750 user area gives min(720 / 900, 1920 / 1200, 1) = 0.8,
    // so 960 by 720. The 1.0 keeps a large screen from raising the maximum.
    const double s = juce::jmin((double)(user.getHeight() - 30) / maxH, (double)user.getWidth() / maxW, 1.0);
    const int newMaxW = juce::jmax(juce::roundToInt(s * maxW), constrainer->getMinimumWidth());
    const int newMaxH = juce::jmax(juce::roundToInt(s * maxH), constrainer->getMinimumHeight());
    constrainer->setMaximumSize(newMaxW, newMaxH);

    const int w = editor.getWidth(), h = editor.getHeight();
    if (w > newMaxW || h > newMaxH)
    {
        // At least one side is too large here, so k is below 1: 1000 by 600 under a 960 by 720
        // maximum gives k = 0.96 and 960 by 576.
        const double k = juce::jmin((double)newMaxH / h, (double)newMaxW / w);
        editor.setSize(juce::roundToInt(k * w), juce::roundToInt(k * h));
    }
}
} // namespace mirva::ui
