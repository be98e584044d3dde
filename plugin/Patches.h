// The factory patches ashfen carries inside the plug-in, as patch-file text, and the wiring that
// makes a preset store load and save ashfen's patches.
#pragma once

class AshfenProcessor;

namespace mirva::ui
{
class PresetStore;
}

namespace ashfen::patches
{
// "reykjavik": 66 parameters (no unipolar switches) and four LFO links, written by a version with
// 26 LFO frames (no "lfoFrames"), so its shapes are rescaled on load. LF line ends.
extern const char* const kReykjavik;

// Fills the store's factory list and its save and load hooks for this processor: the editor and
// ashfen-render both use it, so both load a patch alike.
void attach(mirva::ui::PresetStore& store, AshfenProcessor& processor);
} // namespace ashfen::patches
