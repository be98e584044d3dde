// Premultiplied colour printed over opaque pixels, byte for byte the way the software renderer
// blends one pixel over another: out = min(255, colour + (under × (256 − alpha)) >> 8) in each
// channel. The three rows line up byte for byte: `alpha` holds each pixel's alpha once for every
// colour byte of that pixel, so one loop serves any channel order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mirva::ui
{
void blendOver(std::uint8_t* under, const std::uint8_t* colour, const std::uint8_t* alpha, std::size_t bytes);
} // namespace mirva::ui
