/*
 * Draws the preset bar, its menus, its save window in two states, the palette editor and the
 * update link onto one picture, once in the light and once in the dark palette, and checks the
 * PNGs it writes. For each palette the components are built against a temporary home folder and
 * laid out on a sheet, which is then snapshot. While laying out, the code notes a few small areas
 * whose colours are known. The written file is loaded again and the pixels in those areas are
 * compared with the palette, and the totals go back to the caller.
 */
#include "tools/gallery/BarSheet.h"

#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/PalettePanel.h"
#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/Riso.h"
#include "kit/updates/UpdateLink.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "tests/support/ScopedHome.h"

#include <iostream>
#include <memory>
#include <vector>

namespace ashfen::gallery
{
namespace
{
using namespace mirva::ui;

constexpr int kWidth = 560;
constexpr int kHeight = 545;
// Pixels per sheet unit, so the image is 1120 x 1090. The pixel count in writeBarSheets has its
// square written out as 4; change both together.
constexpr float kScale = 2.0f;

// A made-up event at a point inside c, handed straight to mouseEnter() so that a component is
// drawn hovered without a real pointer over it.
juce::MouseEvent mouse(juce::Component& c, juce::Point<float> at)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at,
                            juce::ModifierKeys::leftButtonModifier, juce::MouseInputSource::defaultPressure,
                            0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, at, now, 1, false);
}

// Where the checks look, in sheet units.
struct Marks
{
    juce::Rectangle<int> dimmed; // a corner of the asking save window, outside its panel
    juce::Rectangle<int> swatch; // the light "teal" swatch of the palette editor
    juce::Rectangle<int> link;   // the plain update link
};

// A patch menu drawn item by item through the bar's look-and-feel, laid out as the framework
// lays out a menu window (each item at its ideal height); sub-menus show as their item.
class MenuPicture : public juce::Component
{
  public:
    MenuPicture(KitLookAndFeel& l, juce::PopupMenu m) : look(l), menu(std::move(m)) {}

    // The 8 is the 4 units left free above the first item and below the last; paint() starts at
    // the same 4.
    int idealHeight()
    {
        int h = 0;
        // The iterator stays on this level by default, so a sub-menu adds the height of its one
        // item and not of its contents.
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
            h += itemHeight(it.getItem());
        return h + 8;
    }

    void paint(juce::Graphics& g) override
    {
        look.drawPopupMenuBackground(g, getWidth(), getHeight());
        int y = 4;
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
        {
            const auto& item = it.getItem();
            const int h = itemHeight(item);
            const juce::Rectangle<int> area(0, y, getWidth(), h);
            if (item.isSectionHeader)
                look.drawPopupMenuSectionHeader(g, area, item.text);
            else
                look.drawPopupMenuItem(g, area, item.isSeparator, item.isEnabled, false, item.isTicked,
                                       item.subMenu != nullptr, item.text, {}, nullptr, nullptr);
            y += h;
        }
    }

  private:
    int itemHeight(const juce::PopupMenu::Item& item)
    {
        int w = 0, h = 0;
        // The width is filled in as well but dropped: the sheet decides how wide a picture is.
        look.getIdealPopupMenuItemSize(item.text, item.isSeparator, -1, w, h);
        return h;
    }

    // Belongs to a PresetBar. Measuring and painting both go through it, so they must be done
    // before that bar is destroyed.
    KitLookAndFeel& look;
    juce::PopupMenu menu;
};

// A stand-in for the editor's header and canvas behind a save window.
class Canvas : public juce::Component
{
  public:
    Canvas(Theme& t, bool withTitle) : theme(t), titled(withTitle) {}
    void paint(juce::Graphics& g) override
    {
        const auto& p = theme.palette;
        g.fillAll(p.paper);
        g.setColour(p.panel);
        // Leaves 8 units at the sides and bottom and 32 at the top. A 290 x 150 canvas gets a
        // panel from (8, 32) to (282, 142); in the 40 high header nothing remains, as 40 − 16 − 24
        // = 0.
        g.fillRoundedRectangle(getLocalBounds().toFloat().reduced(8.0f).withTrimmedTop(24.0f), 3.0f);
        g.setColour(p.keyInk);
        riso::roughOutline(g, getLocalBounds().toFloat().reduced(8.5f).withTrimmedTop(24.0f), 3.0f);
        if (!titled) return;
        g.setFont(theme.titleFont(16.0f));
        g.setColour(p.strongText);
        g.drawText("ashfen", juce::Rectangle<int>(12, 4, 100, 20), juce::Justification::centredLeft);
    }
    Theme& theme;
    const bool titled;
};

class Sheet : public juce::Component
{
  public:
    explicit Sheet(Theme& t) : theme(t) {}

    void paint(juce::Graphics& g) override
    {
        const auto& p = theme.palette;
        g.fillAll(p.paper);
        g.setFont(theme.font(7.5f));
        g.setColour(p.hint);
        for (const auto& [area, text] : captions)
            g.drawText(text, area, juce::Justification::centredTop, false);
    }

    // Takes ownership, places the component in sheet units and puts its caption 3 units below it.
    // The returned reference stays good for the sheet's lifetime, since moving the pointer into
    // the list does not move the component.
    template <typename C> C& add(std::unique_ptr<C> c, juce::Rectangle<int> at, const juce::String& caption)
    {
        auto& ref = *c;
        ref.setBounds(at);
        addAndMakeVisible(ref);
        captions.emplace_back(at.toFloat().withY(static_cast<float>(at.getBottom()) + 3.0f).withHeight(10.0f),
                              caption);
        owned.push_back(std::move(c));
        return ref;
    }

    Theme& theme;
    // A juce::Component does not own its children, so this list is what keeps them alive.
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::pair<juce::Rectangle<float>, juce::String>> captions;
};

// The sheet in one palette; patches and the update cache in a throw-away home.
juce::Image render(Theme& theme, bool light, Marks& marks)
{
    // The theme is the caller's and is changed in place. The palette is put back at the end, so a
    // return added in between would have to restore it too.
    const auto kept = theme.palette;
    theme.palette = theme.paletteFor(light);

    // Declared before the processor and the store, so it is in place when they are built and goes
    // only after they are gone.
    ashfen::testing::ScopedHome home;
    // Today's update cache naming a newer version: the link shows and nothing is fetched.
    const auto cache = mirva::Updates::cacheFile();
    cache.getParentDirectory().createDirectory();
    cache.replaceWithText("{\"day\": " + juce::String(mirva::Updates::today()) +
                          ", \"latest\": {\"ashfen\": \"1.0.1\"}}");

    AshfenProcessor processor;
    PresetStore store(processor.parameters, "ashfen");
    ashfen::patches::attach(store, processor);
    // The slashes give the menu its sub-menus; the "drones" item searched for below comes from
    // these names.
    for (const char* name : {"drones/dusk", "drones/dawn", "drones/deep/under", "late night", "tape/wow"})
        store.save(name);
    store.setCurrent("drones/dusk");

    // Lives outside the block so that the picture outlasts the sheet and its components.
    juce::Image image;
    {
        Sheet sheet(theme);
        sheet.setSize(kWidth, kHeight);

        // The bar as the editor places it, and its menu.
        auto& header = sheet.add(std::make_unique<Canvas>(theme, false), {10, 10, 230, 40}, "preset bar");
        auto bar = std::make_unique<PresetBar>(theme, store);
        bar->showReset = true;
        bar->setBounds(20, 14, 200, 16);
        // No message loop runs between here and the snapshot, so the timer's tick is given by
        // hand.
        bar->timerCallback();
        header.addAndMakeVisible(*bar);
        bar->saveButton.mouseEnter(mouse(bar->saveButton, {5.0f, 5.0f}));

        juce::StringArray names;
        auto menu = std::make_unique<MenuPicture>(bar->menuLook, bar->buildMenu(names));
        // Measured first: the next line gives the menu away.
        const int menuHeight = menu->idealHeight();
        sheet.add(std::move(menu), {10, 66, 150, menuHeight}, "patch menu");
        // Built again because the first menu now belongs to its picture. It needs a name, as the
        // iterator only refers to the menu it walks.
        const auto whole = bar->buildMenu(names);
        for (juce::PopupMenu::MenuItemIterator it(whole); it.next();)
            if (it.getItem().text == "drones" && it.getItem().subMenu != nullptr)
            {
                auto sub = std::make_unique<MenuPicture>(bar->menuLook, *it.getItem().subMenu);
                const int subHeight = sub->idealHeight();
                sheet.add(std::move(sub), {164, 130, 90, subHeight}, "drones");
            }

        // The save window asking, and after a failed save.
        auto& asking =
            sheet.add(std::make_unique<Canvas>(theme, true), {260, 10, 290, 150}, "save window: asking");
        auto askingBar = std::make_unique<PresetBar>(theme, store);
        askingBar->setBounds(120, 6, 160, 16);
        asking.addAndMakeVisible(*askingBar);
        askingBar->askName();
        auto& askWindow = *askingBar->saveWindow;
        // Every name counts as taken, so confirm() meets an existing patch and the window is
        // caught asking.
        askWindow.exists = [](const juce::String&) { return true; };
        askWindow.field.setText("drones/dawn", false);
        askWindow.confirm();
        // Drops the text selection, so the field is drawn without a highlight.
        askWindow.field.setHighlightedRegion({});
        // In sheet units: this canvas sits at (260, 10), so its panel covers (268, 42) to (542,
        // 152). The expected colour is worked out from the panel colour, so the mark must stay on
        // it.
        marks.dimmed =
            juce::Rectangle<int>(280, 130, 8, 8); // inside the canvas's panel, outside the window's

        auto& failing =
            sheet.add(std::make_unique<Canvas>(theme, true), {260, 176, 290, 150}, "save window: failed");
        auto failingBar = std::make_unique<PresetBar>(theme, store);
        failingBar->setBounds(120, 6, 160, 16);
        failing.addAndMakeVisible(*failingBar);
        failingBar->askName();
        auto& failWindow = *failingBar->saveWindow;
        // A save that reports failure, without the need for a disk that really fails.
        failWindow.onSave = [](const juce::String&) { return false; };
        failWindow.field.setText("a full disk", false);
        failWindow.confirm();
        failWindow.field.setHighlightedRegion({});

        // The palette editor and the link.
        auto& palette =
            sheet.add(std::make_unique<PalettePanel>(theme), {12, 342, 536, 185}, "palette editor");
        const auto teal = palette.rowBounds(5);
        // rowBounds() is relative to the panel; adding the panel's position turns it into sheet
        // units. The row index and offsets follow the panel's layout and must move with it.
        marks.swatch =
            juce::Rectangle<int>(teal.getX() + 206 + 3, teal.getY() + 6, 6, 8) + palette.getPosition();

        // Added without bounds, since placeBeside() sets them. add() would place a caption from
        // the empty bounds, so the one for both links is added by hand below.
        auto& link = sheet.add(std::make_unique<UpdateLink>(theme), {}, "");
        link.placeBeside(190, 250, 16);
        auto& hoveredLink = sheet.add(std::make_unique<UpdateLink>(theme), {}, "");
        hoveredLink.placeBeside(290, 250, 16);
        hoveredLink.mouseEnter(mouse(hoveredLink, {5.0f, 5.0f}));
        sheet.captions.emplace_back(juce::Rectangle<float>(20.0f, 269.0f, 200.0f, 10.0f),
                                    "update link: plain, hovered");
        marks.link = link.getBounds();

        image = sheet.createComponentSnapshot(sheet.getLocalBounds(), true, kScale);

        // Children owned here, not by their parents.
        for (auto& c : sheet.owned)
            c->removeAllChildren();
        bar.reset();
        askingBar.reset();
        failingBar.reset();
    }
    theme.palette = kept;
    return image;
}
} // namespace

// A sheet adds four checks, one for the file and three for its colours. If the file cannot be
// written and read back at the same size, it adds one check and one failure and the colours are
// skipped.
SheetChecks writeBarSheets(Theme& theme, const juce::File& folder)
{
    folder.createDirectory();
    SheetChecks result;
    for (const bool light : {true, false})
    {
        const auto file = folder.getChildFile(light ? "bar-light.png" : "bar-dark.png");
        const auto name = file.getFileNameWithoutExtension();
        Marks marks;
        const auto image = render(theme, light, marks);
        // A juce::FileOutputStream appends to a file that exists, so an old shot has to go first.
        file.deleteFile();
        bool written = false;
        {
            // The inner block closes the stream, so the file is complete before it is loaded
            // again.
            juce::FileOutputStream out(file);
            written = out.openedOk() && juce::PNGImageFormat().writeImageToStream(image, out);
        }
        auto back = written ? juce::ImageFileFormat::loadFrom(file) : juce::Image();
        ++result.checks;
        if (!back.isValid() || back.getBounds() != image.getBounds())
        {
            std::cout << "FAIL " << name << ": written and read back as " << file.getFullPathName()
                      << std::endl;
            ++result.failures;
            continue;
        }
        std::cout << "wrote " << file.getFullPathName() << " (" << image.getWidth() << " x "
                  << image.getHeight() << ")" << std::endl;
        back = back.convertedToFormat(juce::Image::ARGB);

        const auto p = theme.paletteFor(light);
        const auto near = [](juce::Colour a, juce::Colour b, int tolerance)
        {
            return std::abs(a.getRed() - b.getRed()) <= tolerance &&
                   std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
                   std::abs(a.getBlue() - b.getBlue()) <= tolerance;
        };
        const auto count = [&](juce::Rectangle<int> area, juce::Colour colour, int tolerance)
        {
            int n = 0;
            // Sheet units to pixels, clipped to the image: the 8 x 8 mark at (280, 130) becomes 16
            // x 16 pixels at (560, 260). A mark partly off the sheet counts fewer pixels than
            // area() gives and fails its check.
            const auto px = (area.toFloat() * kScale).toNearestInt().getIntersection(back.getBounds());
            for (int y = px.getY(); y < px.getBottom(); ++y)
                for (int x = px.getX(); x < px.getRight(); ++x)
                    n += near(back.getPixelAt(x, y), colour, tolerance) ? 1 : 0;
            return n;
        };
        const auto area = [](juce::Rectangle<int> r) { return r.getWidth() * r.getHeight() * 4; };
        // The canvas's panel colour with paper laid over it at alpha 184 of 255, about 72 %.
        const auto dim = p.panel.overlaidWith(p.paper.withAlpha(static_cast<juce::uint8>(0xb8)));
        // The first two areas are flat colour, so each pixel must match: 256 for the dimmed
        // corner, 192 for the swatch. The link is thin, smoothed text, so more than 20 pixels near
        // the focus colour are enough. The swatch is compared with the light teal on the dark
        // sheet as well.
        const struct
        {
            const char* what;
            bool ok;
        } checks[] = {
            {"the save window dims its host with paper at 0xb8",
             count(marks.dimmed, dim, 3) == area(marks.dimmed)},
            {"the light teal swatch in the palette editor",
             count(marks.swatch, theme.paletteFor(true).teal, 2) == area(marks.swatch)},
            {"the update link's label in focus", count(marks.link, p.focus, 10) > 20},
        };
        for (const auto& c : checks)
        {
            ++result.checks;
            if (!c.ok)
            {
                std::cout << "FAIL " << name << ": " << c.what << std::endl;
                ++result.failures;
            }
        }
    }
    return result;
}
} // namespace ashfen::gallery
