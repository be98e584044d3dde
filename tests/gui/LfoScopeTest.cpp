// The LFO scope: the previewed waves (the shared ones and the still look-alikes of the random
// shapes), where uni and the depth's sign put the picture, the narrow case, and PNG renders.
#include "ControlFixture.h"

#include "modulation/Waves.h"
#include "plugin/LfoScope.h"

#include <cmath>

namespace
{
using ashfen::ui::LfoScope;

struct LfoScopeTest : ashfen::testing::ControlTest
{
    void shape(int lfo, float norm) { param(ashfen::lfo::Bank::pid(lfo, "Shape")).setValueNotifyingHost(norm); }
    void uni(int lfo, bool on) { param(ashfen::lfo::Bank::pid(lfo, "Uni")).setValueNotifyingHost(on ? 1.0f : 0.0f); }

    // Rows holding pixels of the accent ink (the wave's thin stroke and the dot) of LFO `index`.
    std::pair<int, int> accentRows(const juce::Image& image, int index)
    {
        int top = image.getHeight(), bottom = -1;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (ashfen::testing::near(image.getPixelAt(x, y), theme.palette.accent[index], 20))
                {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        return {top, bottom};
    }
};

TEST_F(LfoScopeTest, EndsOfTheShapeKnobShowSineAndTheLastExciteWave)
{
    for (float t : {0.0f, 0.125f, 0.25f, 0.5f, 0.75f, 0.9f})
    {
        EXPECT_NEAR(LfoScope::previewBlend(0.0f, t), std::sin(2.0f * juce::MathConstants<float>::pi * t), 0.02f) << t;
        EXPECT_FLOAT_EQ(LfoScope::previewBlend(1.0f, t), ashfen::lfo::periodic(31, t)) << t;
        // Half-way between two rows the picture is their mean.
        EXPECT_FLOAT_EQ(LfoScope::previewBlend(2.5f / 31.0f, t),
                        0.5f * (ashfen::lfo::periodic(2, t) + ashfen::lfo::periodic(3, t)));
    }
}

TEST_F(LfoScopeTest, RandomShapesHaveStillLookAlikes)
{
    struct Case
    {
        int shape;
        int steps; // held steps per cycle, 0 for a smooth one
        float bound;
    };
    const Case cases[] = {{14, 0, 1.0f}, {15, 6, 0.9f}, {16, 40, 0.7f}, {17, 120, 0.9f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.shape);
        float lo = 1.0f, hi = -1.0f;
        for (int j = 0; j < 960; ++j)
        {
            const float t = (float)j / 960.0f;
            const float v = LfoScope::preview(c.shape, t);
            EXPECT_FLOAT_EQ(v, LfoScope::preview(c.shape, t)); // the same picture every time
            EXPECT_LE(std::abs(v), c.bound + 1e-5f);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_GT(hi - lo, 0.2f); // not a flat line like the engine's periodic() gives
        if (c.shape == 15 || c.shape == 17)
            for (int n = 0; n < c.steps; ++n) // held across each step
                EXPECT_FLOAT_EQ(LfoScope::preview(c.shape, (n + 0.1f) / c.steps),
                                LfoScope::preview(c.shape, (n + 0.9f) / c.steps));
    }
    // "random 1" glides smoothly: no jump within a quarter.
    for (int j = 1; j < 250; ++j)
        EXPECT_LT(std::abs(LfoScope::preview(14, j / 1000.0f) - LfoScope::preview(14, (j - 1) / 1000.0f)), 0.05f);
    // Knob 0.5 sits between "random 2" and "drift".
    for (float t : {0.1f, 0.4f, 0.7f})
        EXPECT_FLOAT_EQ(LfoScope::previewBlend(0.5f, t), 0.5f * (LfoScope::preview(15, t) + LfoScope::preview(16, t)));
}

TEST_F(LfoScopeTest, UniPutsWaveAndDotOnTheSideTheDepthPointsTo)
{
    // 92 x 44: plot 81 x 29, centre line at y 22, top at 7.5, bottom at 36.5.
    LfoScope scope(theme, processor.bank, 1);
    scope.setSize(92, 44);
    shape(2, 0.0f);
    struct Case
    {
        bool uni;
        float depth;
        int minTop, maxTop, minBottom, maxBottom;
    };
    const Case cases[] = {{false, 0.5f, 5, 9, 35, 39}, {true, 0.5f, 5, 9, 20, 24}, {true, -0.5f, 20, 24, 35, 39}};
    for (const auto& c : cases)
    {
        uni(2, c.uni);
        processor.bank.liveDepth[1].store(c.depth);
        processor.bank.livePhase[1].store(0.25f);
        processor.bank.liveValue[1].store(c.uni ? 2.0f : 1.0f); // the sine's top, uni offset included
        const auto rows = accentRows(ashfen::testing::snapshot(scope), 1);
        SCOPED_TRACE(testing::Message() << c.uni << " " << c.depth);
        EXPECT_GE(rows.first, c.minTop);
        EXPECT_LE(rows.first, c.maxTop);
        EXPECT_GE(rows.second, c.minBottom);
        EXPECT_LE(rows.second, c.maxBottom);
    }
}

TEST_F(LfoScopeTest, NarrowScopeCollapsesToOneColumn)
{
    LfoScope scope(theme, processor.bank, 0);
    scope.setSize(10, 44);
    const auto image = ashfen::testing::snapshot(scope);
    int inkedOutside = 0, inkedAtColumn = 0;
    for (int y = 3; y < 41; ++y)
        for (int x = 0; x < 10; ++x)
        {
            const bool accent = ashfen::testing::near(image.getPixelAt(x, y), theme.palette.accent[0], 20);
            (std::abs(x - 5) <= 2 ? inkedAtColumn : inkedOutside) += accent;
        }
    EXPECT_GT(inkedAtColumn, 10);
    EXPECT_EQ(inkedOutside, 0);
}

TEST_F(LfoScopeTest, RendersPngs)
{
    const auto folder = juce::File(ASHFEN_BINARY_DIR).getChildFile("gallery/editor");
    folder.createDirectory();
    const float shapes[] = {0.0f, 0.5f, 3.0f / 31.0f, 1.0f};
    for (bool light : {true, false})
    {
        theme.palette = theme.paletteFor(light);
        juce::Image sheet(juce::Image::ARGB, 4 * 200, 100, true);
        juce::Graphics g(sheet);
        g.fillAll(theme.palette.panel);
        for (int i = 0; i < 4; ++i)
        {
            LfoScope scope(theme, processor.bank, i);
            scope.setSize(92, 44);
            shape(i + 1, shapes[i]);
            uni(i + 1, i == 3);
            processor.bank.liveDepth[i].store(i == 3 ? -0.6f : 0.6f);
            processor.bank.livePhase[i].store(0.3f);
            processor.bank.liveValue[i].store(0.4f + (i == 3 ? 1.0f : 0.0f));
            g.drawImageAt(ashfen::testing::snapshot(scope, 2.0f), 200 * i + 8, 6);
        }
        auto file = folder.getChildFile(juce::String("scopes-") + (light ? "light" : "dark") + ".png");
        file.deleteFile();
        juce::FileOutputStream out(file);
        ASSERT_TRUE(out.openedOk());
        juce::PNGImageFormat().writeImageToStream(sheet, out);
    }
}
} // namespace
