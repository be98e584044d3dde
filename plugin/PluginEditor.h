// The plug-in window: a fixed 560 x 560 canvas of panels, knobs, choice controls, buttons, the band
// visualiser and the two LFO boxes, scaled uniformly to the square window (420 to 1400 pixels).
// It changes the sound only through parameters, the LFO bank's links and the processor's atomics,
// and polls everything else on a 33 ms timer.
#pragma once

#include "kit/ui/DropView.h"
#include "kit/ui/KitLookAndFeel.h"
#include "kit/ui/KnobView.h"
#include "kit/ui/PageSwitch.h"
#include "kit/ui/PalettePanel.h"
#include "kit/ui/Panel.h"
#include "kit/ui/PolaritySwitch.h"
#include "kit/ui/PresetBar.h"
#include "kit/ui/PresetStore.h"
#include "kit/ui/SegView.h"
#include "kit/ui/SignatureView.h"
#include "kit/ui/SmallButton.h"
#include "kit/ui/Theme.h"
#include "kit/ui/TitleView.h"
#include "kit/updates/UpdateLink.h"
#include "plugin/HostKeys.h"
#include "plugin/LfoScope.h"
#include "plugin/PluginProcessor.h"
#include "plugin/Visualizer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class AshfenEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit AshfenEditor(AshfenProcessor& processor);
    ~AshfenEditor() override;

    void paint(juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;
    void parentHierarchyChanged() override;

    // Shows the knobs and scope of the LFO each box's page selects.
    void showPages();

    // The design canvas: paper, dots and panel shadows below the controls, paper grain above.
    // What does not move is kept as two images of the window's pixels, drawn again only when what
    // they show or the pixel size changes: below the children the paper, the dots, the shadows and
    // the faces of the panels, the visualiser and the scopes; above them the grain. The canvas
    // itself is kept as a third image of opaque pixels: a repaint copies the layer under into the
    // invalid part of it, paints the children there, blends the grain over them in one loop and
    // puts the pixels the window asks for back as they are.
    class Root : public juce::Component
    {
    public:
        explicit Root(mirva::ui::Theme& theme);
        void paint(juce::Graphics& g) override;
        void paintOverChildren(juce::Graphics& g) override;
        // Off: every layer drawn under every dirty region, the plain way (the tests hold the cached
        // picture to it).
        void setCached(bool cached);
        bool isCached() const { return cached; }

        mirva::ui::Theme* theme;
        std::atomic<int> layersDrawn{0}; // times a cached layer was drawn afresh
        long pixelsPainted = 0; // canvas pixels painted afresh, all passes together

    private:
        struct Layer
        {
            juce::Image image;
            std::vector<juce::int64> key; // what it shows, at which pixel size
            int generation = 0;           // counts the times it was drawn afresh
            bool taken = false;           // the image was handed on and let go; the key still holds
            bool staleFor(const std::vector<juce::int64>& shows) const
            {
                return (!image.isValid() && !taken) || shows != key;
            }
        };
        class Canvas;
        void paintBelow(juce::Graphics& g);
        void paintGrain(juce::Graphics& g);
        std::vector<juce::int64> belowKey(int w, int h) const;
        std::vector<juce::int64> grainKey(int w, int h) const;
        // Draws the layer afresh with `draw` when `keyOf` says it shows something else now; false
        // when the component has no pixels at this scale.
        bool update(Layer& layer, bool opaque, float k, std::vector<juce::int64> (Root::*keyOf)(int, int) const,
                    void (Root::*draw)(juce::Graphics&));
        // The canvas into `g`, painting its invalid part first.
        void paintCanvas(juce::Graphics& g, Canvas& canvas);

        bool cached = false;
        bool intoCanvas = false; // the children are being painted into the canvas image
        Layer below, grain;
    };

    static constexpr int kCanvas = 560;

    AshfenProcessor& processor;
    mirva::ui::Theme theme;
    mirva::ui::KitLookAndFeel lookAndFeel;
    mirva::ui::PresetStore store;
    mirva::ui::PresetBar presetBar;
    juce::TooltipWindow tooltips;
    std::unique_ptr<Root> root;
    std::unique_ptr<mirva::ui::TitleView> title;
    std::unique_ptr<mirva::ui::SignatureView> signature;
    mirva::ui::UpdateLink updateLink;
    std::unique_ptr<mirva::ui::PalettePanel> palettePanel;
    std::unique_ptr<ashfen::ui::Visualizer> visualiser;
    std::vector<std::unique_ptr<mirva::ui::Panel>> panels;
    std::vector<std::unique_ptr<mirva::ui::KnobView>> knobs;
    std::unique_ptr<mirva::ui::SmallButton> hitButton, limitButton, oscButton, fxButton, delaySyncButton;
    std::vector<juce::Component*> mainPage, effectsPageControls;
    std::unique_ptr<mirva::ui::SegView> circuitSelector, modelSelector;
    std::unique_ptr<mirva::ui::DropView> spreadModeSelector;

    // The two LFO boxes: box b shows LFO b + 2 × page + 1.
    std::unique_ptr<mirva::ui::SmallButton> lfoSyncButtons[2];
    std::unique_ptr<mirva::ui::SmallButton> lfoAssignButtons[2];
    std::unique_ptr<mirva::ui::SmallButton> lfoClearButtons[2];
    std::unique_ptr<mirva::ui::PageSwitch> pageSwitches[2];
    std::unique_ptr<mirva::ui::PolaritySwitch> polaritySwitches[2];
    std::unique_ptr<ashfen::ui::LfoScope> scopes[4];
    mirva::ui::KnobView* lfoKnobs[4][3] = {}; // shape, rate, depth; owned by `knobs`

    // Sends the keys nothing in the editor uses on to the host's window (in a plug-in format only).
    std::unique_ptr<ashfen::ui::HostKeys> hostKeys;

    int armedLfo = 0;         // 0, or the LFO 1..4 whose knob assignment is armed
    int lastLinksVersion = -1;
    bool ready = false;       // the size is stored only once construction is over

    // Helpers the hooks and the tests share.
    int pageOf(int box) const;
    int lfoInView(int box) const { return box + 2 * pageOf(box) + 1; }
    static juce::String lfoLabel(int lfo);
    void toggleEffectsPage();
    void applyEffectsPage();

private:
    mirva::ui::KnobView* knob(const juce::String& id, const juce::String& label, const juce::String& help, int x,
                              int y);
    mirva::ui::Panel* panel(const juce::String& title, int x, int y);
    mirva::ui::SmallButton* button(std::unique_ptr<mirva::ui::SmallButton>& slot, const juce::String& text,
                                   juce::Rectangle<int> bounds, const juce::String& help);
    bool assignPress(const juce::String& id);
    void toggleSwitch(const juce::String& id);
    float raw(const juce::String& id) const;
    void buildLfoBoxes();
    static void setLit(mirva::ui::SmallButton& b, bool lit);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AshfenEditor)
};
