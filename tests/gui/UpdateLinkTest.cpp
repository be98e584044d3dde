// The update link on real components: shown only for a newer cached version, one checker shared
// by every link of the process, its placement, the hover underline and colour in both palettes,
// and a click handing the downloads page to the system's opener. Every test writes today's cache
// first, so no link ever asks the real feed.
#include "gui/ControlFixture.h"
#include "gui/FakeOpener.h"
#include "kit/updates/UpdateLink.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
using ashfen::testing::countPixels;
using ashfen::testing::mouse;
using mirva::Updates;
using mirva::ui::UpdateLink;

struct UpdateLinkTest : ashfen::testing::ControlTest
{
    static void cacheToday(const juce::String& version)
    {
        const auto file = Updates::cacheFile();
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE(file.replaceWithText("{\"day\": " + juce::String(Updates::today()) +
                                         ", \"latest\": {\"ashfen\": \"" + version + "\"}}"));
    }
};

TEST_F(UpdateLinkTest, ShownOnlyForNewerVersion)
{
    struct Case
    {
        const char* version;
        bool shown;
    };
    const Case cases[] = {{"1.0.1", true}, {"1.1", true},    {"1.0.0", false},
                          {"1.0", false},  {"0.9.9", false}, {"", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.version);
        cacheToday(c.version);
        UpdateLink link(theme);
        EXPECT_FALSE(link.updates->isThreadRunning()); // today's cache: no request
        EXPECT_EQ(link.isVisible(), c.shown);
        EXPECT_EQ(link.text, "update available");
        EXPECT_TRUE(link.getTooltip().isNotEmpty());
        EXPECT_EQ(link.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

        // Something else showing it does not make it stay.
        link.setVisible(true);
        EXPECT_EQ(link.isVisible(), c.shown);
        link.timerCallback();
        EXPECT_EQ(link.isVisible(), c.shown);
    }
}

// One checker while any link lives; the next link after the last one went gets a fresh checker,
// which reads the cache again.
TEST_F(UpdateLinkTest, LinksShareOneChecker)
{
    cacheToday("1.0.0");
    {
        UpdateLink a(theme);
        auto b = std::make_unique<UpdateLink>(theme);
        EXPECT_EQ(&a.updates.get(), &b->updates.get());
        EXPECT_EQ(a.updates.getReferenceCount(), 2);

        // The live checker keeps what it read, whatever the file says now.
        cacheToday("2.0.0");
        b.reset();
        EXPECT_EQ(a.updates.getReferenceCount(), 1);
        a.timerCallback();
        EXPECT_FALSE(a.isVisible());
    }
    UpdateLink c(theme);
    EXPECT_EQ(c.updates.getReferenceCount(), 1);
    EXPECT_TRUE(c.isVisible());
    EXPECT_EQ(c.updates->newerVersion(), "2.0.0");
}

TEST_F(UpdateLinkTest, PlacedLeftOfTheRightEdge)
{
    cacheToday("1.0.1");
    UpdateLink link(theme);
    EXPECT_EQ(link.getBounds(), juce::Rectangle<int>()); // not placed before the editor asks
    link.placeBeside(560, 535, 16);
    EXPECT_EQ(link.getRight(), 560 - 90 + 8);
    EXPECT_EQ(link.getY(), 535);
    EXPECT_EQ(link.getHeight(), 16);
    // The label's width at 8.47 plus 8: about 60 units for "update available".
    EXPECT_GT(link.getWidth(), 8 + 40);
    EXPECT_LT(link.getWidth(), 8 + 90);
}

// Hovering underlines the label at height / 2 + half the font's height and darkens (light) or
// brightens (dark) the focus colour; leaving restores the plain label exactly.
TEST_F(UpdateLinkTest, HoverUnderlinesAndShiftsColour)
{
    cacheToday("1.0.1");
    constexpr float zoom = 4.0f;
    for (const bool light : {true, false})
    {
        SCOPED_TRACE(light ? "light" : "dark");
        theme.palette = theme.paletteFor(light);
        UpdateLink link(theme);
        link.placeBeside(560, 535, 16);
        const auto focus = theme.palette.focus;
        const auto shifted =
            focus.withBrightness(juce::jmin(1.0f, focus.getBrightness() * (light ? 0.8f : 1.2f)));
        ASSERT_FALSE(ashfen::testing::near(focus, shifted, 12));

        const auto plain = ashfen::testing::snapshot(link, zoom);
        const int w = plain.getWidth();
        const float lineY = 8.0f + theme.font(8.47f).getHeight() * 0.5f + 0.5f; // middle of the 1-unit rule
        const juce::Rectangle<int> rule(0, static_cast<int>(lineY * zoom), w, 1);
        EXPECT_EQ(countPixels(plain, rule, shifted, 16), 0);
        EXPECT_GT(countPixels(plain, plain.getBounds(), focus, 16), 20);

        link.mouseEnter(mouse(link, {5.0f, 8.0f}));
        EXPECT_TRUE(link.hovered);
        const auto hovered = ashfen::testing::snapshot(link, zoom);
        // The rule runs under the whole label (width - 8 units) and ends at the right edge.
        const int ruleLength = countPixels(hovered, rule, shifted, 16);
        EXPECT_GE(ruleLength, (link.getWidth() - 8 - 2) * static_cast<int>(zoom));
        EXPECT_TRUE(ashfen::testing::near(hovered.getPixelAt(w - 2, rule.getY()), shifted, 16));
        EXPECT_FALSE(hovered.getPixelAt(2, rule.getY()).getAlpha() > 0);
        EXPECT_EQ(countPixels(hovered, hovered.getBounds(), focus, 6), 0);

        link.mouseExit(mouse(link, {-5.0f, 8.0f}));
        EXPECT_FALSE(link.hovered);
        const auto left = ashfen::testing::snapshot(link, zoom);
        int differing = 0;
        for (int y = 0; y < left.getHeight(); ++y)
            for (int x = 0; x < w; ++x)
                differing += left.getPixelAt(x, y) != plain.getPixelAt(x, y) ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

// A release inside opens the downloads page with the system's opener; a release outside (the
// press slid off) opens nothing. The opener is a stand-in script first on PATH that notes its
// argument.
TEST_F(UpdateLinkTest, ClickOpensDownloadsPage)
{
    cacheToday("1.0.1");
    ashfen::testing::FakeOpener opener(home.root);
    UpdateLink link(theme);
    link.placeBeside(560, 535, 16);
    link.mouseDown(mouse(link, {10.0f, 8.0f}));
    link.mouseUp(mouse(link, {10.0f, 40.0f}, {10.0f, 8.0f}, juce::ModifierKeys()));
    link.mouseDown(mouse(link, {10.0f, 8.0f}));
    link.mouseUp(mouse(link, {10.0f, 8.0f}, {10.0f, 8.0f}, juce::ModifierKeys()));

    EXPECT_EQ(opener.opened(), juce::StringArray(Updates::kDownloads));
    EXPECT_TRUE(juce::String(Updates::kDownloads).startsWith("https://"));
    EXPECT_TRUE(juce::String(Updates::kFeed).startsWith("https://"));
}
} // namespace
