// The glide between patches on the real message loop: its 20-tick ease-out, which parameters glide,
// gestures kept open for exactly the glide, interruption by a second morph, reduced motion,
// and destruction half-way.
#include "kit/ui/Motion.h"
#include "kit/ui/PresetStore.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <memory>

// The framework's own hook for running its Linux event loop from outside (its plug-in client
// declares it the same way); the modal-loop helpers are compiled out of this build.
namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Runs the message loop for about `ms` milliseconds: timers fire, posted messages are delivered.
void pump(int ms)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)ms;
    while (juce::Time::getMillisecondCounter() < end)
        if (!juce::dispatchNextMessageOnSystemQueue(true))
            juce::Thread::sleep(1);
}

using mirva::ui::PresetStore;

// Every value change and gesture edge of every parameter, in order, as a host would see them.
struct Recorder : juce::AudioProcessorParameter::Listener
{
    struct Event
    {
        int index;
        enum Kind
        {
            value,
            begin,
            end
        } kind;
        float v;
    };

    explicit Recorder(juce::AudioProcessor& p) : processor(p)
    {
        open.assign((size_t)p.getParameters().size(), 0);
        for (auto* param : p.getParameters())
            param->addListener(this);
    }
    ~Recorder() override
    {
        for (auto* param : processor.getParameters())
            param->removeListener(this);
    }

    void parameterValueChanged(int index, float v) override
    {
        events.push_back({index, Event::value, v});
        if (open[(size_t)index] == 0)
            ++outsideGesture;
    }
    void parameterGestureChanged(int index, bool starting) override
    {
        events.push_back({index, starting ? Event::begin : Event::end, 0.0f});
        open[(size_t)index] += starting ? 1 : -1;
        if (open[(size_t)index] < 0 || open[(size_t)index] > 1)
            ++unbalanced;
    }

    int openGestures() const
    {
        int n = 0;
        for (int o : open)
            n += o;
        return n;
    }

    std::vector<float> valuesOf(int index, size_t from = 0) const
    {
        std::vector<float> v;
        for (size_t i = from; i < events.size(); ++i)
            if (events[i].index == index && events[i].kind == Event::value)
                v.push_back(events[i].v);
        return v;
    }

    juce::AudioProcessor& processor;
    std::vector<Event> events;
    std::vector<int> open;
    int outsideGesture = 0; // value changes no gesture enclosed
    int unbalanced = 0;     // an end without a begin, or a second begin while one is open
};

struct MorphTest : ::testing::Test
{
    ashfen::testing::TempHome home;
    AshfenProcessor processor;
    std::unique_ptr<PresetStore> store = std::make_unique<PresetStore>(processor.parameters, "ashfen");
    Recorder recorder{processor};

    MorphTest()
    {
        ashfen::patches::attach(*store, processor);
        mirva::ui::Motion::forget(); // ask the throw-away desktop settings, not a cached answer
    }
    ~MorphTest() override { mirva::ui::Motion::forget(); }

    void TearDown() override
    {
        store.reset();
        EXPECT_EQ(recorder.openGestures(), 0);
        EXPECT_EQ(recorder.unbalanced, 0);
        EXPECT_EQ(recorder.outsideGesture, 0);
    }

    juce::RangedAudioParameter& param(const juce::String& id) { return *processor.parameters.getParameter(id); }
    int index(const juce::String& id) { return param(id).getParameterIndex(); }
    float value(const juce::String& id) { return processor.parameters.getRawParameterValue(id)->load(); }

    static juce::String patch(std::initializer_list<std::pair<const char*, float>> values)
    {
        juce::String s = "<ashfen>";
        for (const auto& [id, v] : values)
            s << "<PARAM id=\"" << id << "\" value=\"" << v << "\"/>";
        return s + "</ashfen>";
    }

    void morphTo(const juce::String& text)
    {
        store->morph([this, text] { EXPECT_TRUE(store->loadText("p", text)); });
    }

    // Runs the message loop until every gesture is closed (a cap, not a timing assertion).
    void settle()
    {
        for (int i = 0; i < 250 && recorder.openGestures() > 0; ++i)
            pump(20);
        ASSERT_EQ(recorder.openGestures(), 0) << "the morph never finished";
    }
};

TEST_F(MorphTest, ContinuousValuesWalkTwentyEasedTicks)
{
    morphTo(patch({{"level", 100.0f}, {"rvPitch", 12.0f}, {"osc", 1.0f}, {"model", 1.0f}}));

    // Choices and switches stand at once; the continuous ones are back at their start, in a gesture.
    EXPECT_EQ(value("osc"), 1.0f);
    EXPECT_EQ(value("model"), 1.0f);
    EXPECT_FLOAT_EQ(value("level"), 60.0f);
    EXPECT_EQ(value("rvPitch"), 0.0f);
    EXPECT_EQ(recorder.open[(size_t)index("level")], 1);
    EXPECT_EQ(recorder.open[(size_t)index("osc")], 0);
    const size_t mark = recorder.events.size();

    settle();
    EXPECT_EQ(value("level"), 100.0f);
    EXPECT_EQ(value("rvPitch"), 12.0f);

    // 19 eased steps and the landing: from + (to − from)·(1 − (1 − p)³), p += 0.05 per tick.
    const auto steps = recorder.valuesOf(index("level"), mark);
    ASSERT_EQ(steps.size(), 20u);
    float progress = 0.0f;
    for (size_t k = 0; k < 19; ++k)
    {
        progress += 0.05f;
        const float u = 1.0f - progress;
        EXPECT_FLOAT_EQ(steps[k], 0.6f + 0.4f * (1.0f - u * u * u)) << "tick " << k + 1;
    }
    EXPECT_EQ(steps[19], 1.0f);

    // The pitch snaps to whole semitones on its way up.
    for (float v : recorder.valuesOf(index("rvPitch"), mark))
    {
        const float semitones = param("rvPitch").convertFrom0to1(v);
        EXPECT_EQ(semitones, std::round(semitones));
    }
    EXPECT_TRUE(recorder.valuesOf(index("osc"), mark).empty()) << "switches do not glide";
}

TEST_F(MorphTest, UnchangedContinuousValuesStartNoTimer)
{
    morphTo(patch({{"level", 60.0f}, {"damp", 45.0f}, {"osc", 1.0f}}));
    EXPECT_EQ(value("osc"), 1.0f);
    EXPECT_EQ(recorder.openGestures(), 0);
    const size_t mark = recorder.events.size();
    pump(100);
    EXPECT_EQ(recorder.events.size(), mark) << "nothing ticks";
}

TEST_F(MorphTest, ReducedMotionAppliesAtOnce)
{
    const auto gtk = home.config().getChildFile("gtk-3.0");
    ASSERT_TRUE(gtk.createDirectory());
    ASSERT_TRUE(gtk.getChildFile("settings.ini").replaceWithText("[Settings]\ngtk-enable-animations=false\n"));
    mirva::ui::Motion::forget();
    ASSERT_TRUE(mirva::ui::Motion::reduced());

    morphTo(patch({{"level", 100.0f}, {"channel", 2.0f}}));
    EXPECT_EQ(value("level"), 100.0f);
    EXPECT_EQ(value("channel"), 2.0f);
    EXPECT_EQ(recorder.openGestures(), 0);
    const size_t mark = recorder.events.size();
    pump(100);
    EXPECT_EQ(recorder.events.size(), mark);
}

TEST_F(MorphTest, SecondMorphFinishesTheFirst)
{
    morphTo(patch({{"level", 100.0f}, {"width", 0.0f}}));
    pump(100);
    EXPECT_LT(value("level"), 100.0f) << "100 ms is at most six of the twenty ticks";

    const size_t mark = recorder.events.size();
    morphTo(patch({{"level", 20.0f}, {"width", 0.0f}}));

    // The first glide lands (100), the load sets 20, the second glide starts back at 100.
    const auto level = recorder.valuesOf(index("level"), mark);
    ASSERT_EQ(level.size(), 3u);
    EXPECT_EQ(level[0], 1.0f);
    EXPECT_FLOAT_EQ(level[1], 0.2f);
    EXPECT_EQ(level[2], 1.0f);
    EXPECT_EQ(value("width"), 0.0f) << "already at the second patch's value, so it does not glide";
    EXPECT_EQ(recorder.open[(size_t)index("width")], 0);

    settle();
    EXPECT_EQ(value("level"), 20.0f);
}

TEST_F(MorphTest, FailedLoadGlidesNothing)
{
    store->setCurrent("dusk");
    store->morph([this] { EXPECT_FALSE(store->load("nothing")); });
    EXPECT_EQ(store->current(), "dusk");
    pump(50);
    EXPECT_TRUE(recorder.events.empty());
}

TEST_F(MorphTest, DestructionMidMorphLeavesEveryTarget)
{
    // Where the factory patch puts everything, loaded directly on a second instance.
    AshfenProcessor reference;
    {
        PresetStore direct(reference.parameters, "ashfen");
        ashfen::patches::attach(direct, reference);
        direct.loadFactory(1);
    }

    store->morph([this] { store->loadFactory(1); });
    EXPECT_GT(recorder.openGestures(), 20);
    pump(60);
    store.reset();

    EXPECT_EQ(recorder.openGestures(), 0);
    for (int i = 0; i < processor.getParameters().size(); ++i)
        EXPECT_EQ(processor.getParameters()[i]->getValue(), reference.getParameters()[i]->getValue())
            << processor.getParameters()[i]->getName(64);
}

TEST_F(MorphTest, LinksStandAtOnceRescaledShapesGlide)
{
    store->morph([this] { store->loadFactory(1); });
    EXPECT_EQ(processor.bank.assignmentsToString(), "channel:3 damp:4 response:2 shift:2 strike:1");
    EXPECT_EQ(value("lfo1Shape"), 0.0f) << "back at its start";
    EXPECT_EQ(recorder.open[(size_t)index("lfo1Shape")], 1);
    settle();
    EXPECT_FLOAT_EQ(value("lfo1Shape"), 0.8020000457763672f * 25.0f / 31.0f);
}

TEST_F(MorphTest, MorphedInitLandsOnDefaults)
{
    store->loadFactory(1);
    store->morph([this] { store->loadInit(); });
    EXPECT_EQ(store->current(), "init");
    settle();
    for (auto* p : processor.getParameters())
        EXPECT_EQ(p->getValue(), p->getDefaultValue()) << p->getName(64);
}
} // namespace
