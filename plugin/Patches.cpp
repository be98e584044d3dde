/*
 * Carries one patch as text and ties a preset store to the processor's LFO bank. Knob values are
 * PARAM lines, but LFO links and the frame count belong to no parameter, so attach() installs two
 * hooks that carry them as properties of the patch tree. Saving writes both properties. Loading
 * reads them back, links first, then has the bank convert the shape values from the patch's frame
 * count.
 */
#include "plugin/Patches.h"

#include "kit/ui/PresetStore.h"
#include "plugin/PluginProcessor.h"

namespace ashfen::patches
{
// Kept byte for byte as the patch was first written: values in the framework's number rendering,
// PARAM lines in ascending id order.
const char* const kReykjavik = R"patch(<?xml version="1.0" encoding="UTF-8"?>

<ashfen presetName="reykjavik" lfoLinks="channel:3 damp:4 response:2 shift:2 strike:1">
  <PARAM id="channel" value="5.0"/>
  <PARAM id="circuit" value="1.0"/>
  <PARAM id="damp" value="46.79999923706055"/>
  <PARAM id="dlFeedback" value="87.60000610351562"/>
  <PARAM id="dlFilter" value="32.4000129699707"/>
  <PARAM id="dlReturn" value="81.40000152587891"/>
  <PARAM id="dlSync" value="1.0"/>
  <PARAM id="dlTime" value="0.7080000042915344"/>
  <PARAM id="dlWear" value="92.40000152587891"/>
  <PARAM id="dryWet" value="100.0"/>
  <PARAM id="feedback" value="26.80000114440918"/>
  <PARAM id="fxSolo" value="0.0"/>
  <PARAM id="level" value="0.0"/>
  <PARAM id="lfo1Depth" value="1.0"/>
  <PARAM id="lfo1Rate" value="0.6159999966621399"/>
  <PARAM id="lfo1Shape" value="0.8020000457763672"/>
  <PARAM id="lfo1Sync" value="1.0"/>
  <PARAM id="lfo2Depth" value="1.0"/>
  <PARAM id="lfo2Rate" value="0.1259999871253967"/>
  <PARAM id="lfo2Shape" value="0.0"/>
  <PARAM id="lfo2Sync" value="0.0"/>
  <PARAM id="lfo3Depth" value="1.0"/>
  <PARAM id="lfo3Rate" value="0.6359999775886536"/>
  <PARAM id="lfo3Shape" value="0.5820000171661377"/>
  <PARAM id="lfo3Sync" value="1.0"/>
  <PARAM id="lfo4Depth" value="1.0"/>
  <PARAM id="lfo4Rate" value="0.449999988079071"/>
  <PARAM id="lfo4Shape" value="0.5640000104904175"/>
  <PARAM id="lfo4Sync" value="0.0"/>
  <PARAM id="limit" value="0.0"/>
  <PARAM id="model" value="1.0"/>
  <PARAM id="osc" value="1.0"/>
  <PARAM id="radiate" value="0.0"/>
  <PARAM id="resonance" value="19.59999656677246"/>
  <PARAM id="response" value="25.60000419616699"/>
  <PARAM id="route1" value="0.0"/>
  <PARAM id="route10" value="0.0"/>
  <PARAM id="route2" value="0.0"/>
  <PARAM id="route3" value="1.0"/>
  <PARAM id="route4" value="0.0"/>
  <PARAM id="route5" value="2.0"/>
  <PARAM id="route6" value="0.0"/>
  <PARAM id="route7" value="1.0"/>
  <PARAM id="route8" value="2.0"/>
  <PARAM id="route9" value="2.0"/>
  <PARAM id="rvDecay" value="80.0"/>
  <PARAM id="rvPitch" value="12.0"/>
  <PARAM id="rvReturn" value="79.59999847412109"/>
  <PARAM id="rvSize" value="83.40000152587891"/>
  <PARAM id="rvTone" value="62.80000305175781"/>
  <PARAM id="send1" value="0.0"/>
  <PARAM id="send10" value="0.0"/>
  <PARAM id="send2" value="0.0"/>
  <PARAM id="send3" value="85.36272430419922"/>
  <PARAM id="send4" value="0.0"/>
  <PARAM id="send5" value="84.83258819580078"/>
  <PARAM id="send6" value="0.0"/>
  <PARAM id="send7" value="90.15066528320312"/>
  <PARAM id="send8" value="85.56919097900391"/>
  <PARAM id="send9" value="89.89118194580078"/>
  <PARAM id="shift" value="-1.536000967025757"/>
  <PARAM id="spread" value="100.0"/>
  <PARAM id="spreadMode" value="2.0"/>
  <PARAM id="strike" value="100.0"/>
  <PARAM id="volume" value="3.576278686523438e-7"/>
  <PARAM id="width" value="5.599997043609619"/>
</ashfen>
)patch";

// The hooks stay in the store after this returns and work directly on the processor's bank, so the
// processor must live for as long as the store can save or load.
void attach(mirva::ui::PresetStore& store, AshfenProcessor& processor)
{
    store.shipped = {{"reykjavik", kReykjavik}};

    // Capturing this reference by reference is sound: the lambdas refer to the bank itself, not to
    // a local that ends with attach().
    auto& bank = processor.bank;
    store.onSave = [&bank](juce::ValueTree& patch)
    {
        patch.setProperty("lfoLinks", bank.assignmentsToString(), nullptr);
        // The frame count that shape values are saved against; it agrees with the editor, which
        // spreads the shape knob over indexes 0 to 31.
        patch.setProperty("lfoFrames", 32, nullptr);
    };
    store.onLoad = [&bank](const juce::ValueTree& patch)
    {
        bank.assignmentsFromString(patch.getProperty("lfoLinks", "").toString());
        // The rescale of older shape values is a preset change like any other: inside gestures.
        juce::Array<juce::AudioProcessorParameter*> shapes;
        // LFO numbers start at 1 in parameter ids. A shape parameter that isn't found is left out,
        // so both gesture loops below work on the same list.
        for (int n = 1; n <= bank.count; ++n)
            if (auto* shape = bank.state.getParameter(ashfen::lfo::Bank::pid(n, "Shape")))
                shapes.add(shape);
        // All gestures open before the bank touches a shape and close after it has finished, so
        // the host sees each change inside its gesture.
        for (auto* shape : shapes)
            shape->beginChangeGesture();
        // A patch without the property, such as kReykjavik, counts as 26 frames; one saved through
        // onSave says 32.
        bank.shapesFromFrames(static_cast<int>(patch.getProperty("lfoFrames", 26)));
        for (auto* shape : shapes)
            shape->endChangeGesture();
    };
}
} // namespace ashfen::patches
