// The factory patches ashfen carries inside the plug-in, as patch-file text.
#pragma once

namespace ashfen::patches
{
// "reykjavik": 66 parameters (no unipolar switches) and four LFO links, written by a version with
// 26 LFO frames (no "lfoFrames"), so its shapes are rescaled on load. LF line ends.
extern const char* const kReykjavik;
} // namespace ashfen::patches
