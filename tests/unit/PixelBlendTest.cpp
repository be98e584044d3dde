// The grain's blend loop against the framework's own pixel blend, byte for byte: every alpha over
// every opaque value, odd lengths (the vector body and the tail), and rows that start unaligned.
#include "kit/ui/PixelBlend.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// What the software renderer makes of premultiplied `over` blended onto opaque `under`.
juce::PixelRGB rendered(juce::PixelRGB under, juce::PixelARGB over)
{
    under.blend(over);
    return under;
}

TEST(PixelBlend, EqualsTheRenderersBlendForEveryAlphaAndEveryValue)
{
    // Pixels in the renderer's own layout: one row of every (alpha, under) pair, colours that
    // clamp at 255 included (a premultiplied component may exceed its alpha in a drawn image).
    std::vector<juce::PixelRGB> under, expected;
    std::vector<juce::PixelARGB> over;
    juce::Random random(26);
    for (int a = 0; a < 256; ++a)
        for (int u = 0; u < 256; u += 3)
        {
            juce::PixelRGB below;
            below.setARGB(255, (juce::uint8)u, (juce::uint8)(255 - u), (juce::uint8)random.nextInt(256));
            const auto c = (juce::uint8)random.nextInt(a + 1);
            juce::PixelARGB ink((juce::uint8)a, c, (juce::uint8)random.nextInt(a + 1), (juce::uint8)random.nextInt(256));
            under.push_back(below);
            over.push_back(ink);
            expected.push_back(rendered(below, ink));
        }

    std::vector<std::uint8_t> colour, alpha;
    for (const auto& ink : over)
    {
        juce::PixelRGB c;
        c.set(ink);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&c);
        for (size_t b = 0; b < sizeof(juce::PixelRGB); ++b)
        {
            colour.push_back(bytes[b]);
            alpha.push_back(ink.getAlpha());
        }
    }

    // Whole rows and pieces of odd length starting at odd bytes.
    for (const auto [start, count] : {std::pair<size_t, size_t>{0, under.size()}, {1, 5}, {7, 33}, {101, 1}, {3, 0}})
    {
        SCOPED_TRACE(testing::Message() << "pixels " << start << " + " << count);
        auto pixels = under;
        auto* bytes = reinterpret_cast<std::uint8_t*>(pixels.data());
        const size_t offset = start * sizeof(juce::PixelRGB);
        mirva::ui::blendOver(bytes + offset, colour.data() + offset, alpha.data() + offset, count * sizeof(juce::PixelRGB));
        for (size_t i = 0; i < pixels.size(); ++i)
        {
            const bool blended = i >= start && i < start + count;
            const auto want = blended ? expected[i] : under[i];
            ASSERT_EQ(pixels[i].getNativeARGB(), want.getNativeARGB()) << "pixel " << i << (blended ? "" : " (outside the row)");
        }
    }
}
} // namespace
