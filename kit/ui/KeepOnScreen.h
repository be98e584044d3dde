// Keeps a resizable plug-in window no larger than the usable area of the screen under the mouse.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace mirva::ui
{
// Lowers the editor's maximum size to fit the user area of the display under the main mouse
// source (less 30 pixels of height for a title bar, never below the minimum size) and shrinks the
// window, keeping its proportions, when it is now too large. Does nothing without a constrainer.
void keepOnScreen(juce::AudioProcessorEditor& editor);
} // namespace mirva::ui
