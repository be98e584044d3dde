// The built LV2 bundle as a lilv host reads and runs it: scale points that label every choice and
// switch right, the metadata hosts rely on, and the parameter values a host sees after
// instantiation, after the host sets values and after a state restore (one saved by version 1.0.0).
#include "lv2/LilvHost.h"
#include "plugin/PluginProcessor.h"
#include "support/ParameterTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <regex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using ashfen::lv2test::Instance;
using ashfen::lv2test::World;
using ashfen::testing::Kind;

const std::string kUri = ASHFEN_LV2_URI;
const std::string kLv2 = "http://lv2plug.in/ns/lv2core#";
const std::string kRdfs = "http://www.w3.org/2000/01/rdf-schema#";
const std::string kUi = "http://lv2plug.in/ns/extensions/ui#";

std::string param(const std::string& id) { return kUri + ":" + id; }

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The plug-in's own state block from a host's state file: the framework's LV2 wrapper stores it as
// the string property "StateString", in the framework's base64 ("size." and 6 bits a character).
std::string stateXml(const std::string& stateFile)
{
    std::smatch m;
    const auto text = readFile(stateFile);
    if (!std::regex_search(text, m, std::regex("StateString> \"([0-9]+)\\.([^\"]*)\"")))
        return {};
    const size_t size = std::stoul(m[1]);
    const std::string table = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    std::string bytes(size, '\0');
    const std::string chars = m[2];
    for (size_t i = 0; i < chars.size(); ++i)
    {
        const auto v = table.find(chars[i]);
        for (size_t k = 0; k < 6 && v != std::string::npos; ++k)
            if ((v >> k) & 1u && (i * 6 + k) / 8 < size)
                bytes[(i * 6 + k) / 8] = (char)(bytes[(i * 6 + k) / 8] | (1 << ((i * 6 + k) % 8)));
    }
    return bytes.size() > 8 ? bytes.substr(8) : std::string();
}

double savedValue(const std::string& xml, const std::string& id)
{
    std::smatch m;
    if (!std::regex_search(xml, m, std::regex("<PARAM id=\"" + id + "\" value=\"([^\"]+)\"")))
        return NAN;
    return std::stod(m[1]);
}

// What a host shows for each value of a parameter: the label of the scale point with that value,
// in the order of the values.
std::vector<std::pair<float, std::string>> scalePoints(const World& world, const std::string& id)
{
    std::vector<std::pair<float, std::string>> labelled;
    LilvNode* s = world.uri(param(id));
    LilvNode* scalePoint = world.uri(kLv2 + "scalePoint");
    LilvNode* value = world.uri("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
    LilvNode* label = world.uri(kRdfs + "label");
    LilvNodes* found = lilv_world_find_nodes(world.world, s, scalePoint, nullptr);
    LILV_FOREACH (nodes, i, found)
    {
        const LilvNode* point = lilv_nodes_get(found, i);
        LilvNode* v = lilv_world_get(world.world, point, value, nullptr);
        LilvNode* l = lilv_world_get(world.world, point, label, nullptr);
        if (v != nullptr && l != nullptr)
            labelled.emplace_back(lilv_node_as_float(v), lilv_node_as_string(l));
        else
            labelled.emplace_back(NAN, "a scale point without a value or a label");
        lilv_node_free(v);
        lilv_node_free(l);
    }
    lilv_nodes_free(found);
    for (auto* n : {s, scalePoint, value, label})
        lilv_node_free(n);
    std::sort(labelled.begin(), labelled.end());
    return labelled;
}

TEST(Lv2Metadata, ChoiceAndSwitchScalePointsMatchTheRangeAndTheNames)
{
    World world(ASHFEN_LV2_BUNDLE);
    ASSERT_NE(world.plugin(kUri), nullptr);
    for (const auto& e : ashfen::testing::expectedParameters())
    {
        SCOPED_TRACE(e.id);
        const auto points = world.objects(param(e.id), kLv2 + "scalePoint");
        if (e.kind == Kind::Float)
        {
            EXPECT_TRUE(points.empty());
            continue;
        }
        const auto labelled = scalePoints(world, e.id);

        const std::vector<std::string> names = e.kind == Kind::Bool ? std::vector<std::string>{"Off", "On"} : e.choices;
        ASSERT_EQ(labelled.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            // The choice index is the plain value hosts send and receive.
            EXPECT_EQ(labelled[i].first, (float)i) << names[i];
            EXPECT_EQ(labelled[i].second, names[i]);
        }
        const auto lo = world.objects(param(e.id), kLv2 + "minimum");
        const auto hi = world.objects(param(e.id), kLv2 + "maximum");
        ASSERT_EQ(lo.size(), 1u);
        ASSERT_EQ(hi.size(), 1u);
        EXPECT_EQ(std::stof(lo[0]), labelled.front().first);
        EXPECT_EQ(std::stof(hi[0]), labelled.back().first);
        EXPECT_TRUE(world.ask(param(e.id), kLv2 + "portProperty", kLv2 + "enumeration"));
        EXPECT_EQ(world.ask(param(e.id), kLv2 + "portProperty", kLv2 + "toggled"), e.kind == Kind::Bool);
    }
}

// The same against the plug-in's own parameter layout: every choice lists its names at their
// indices, every switch "Off" and "On" at 0 and 1.
TEST(Lv2Metadata, ScalePointsFollowTheParameterLayout)
{
    World world(ASHFEN_LV2_BUNDLE);
    AshfenProcessor processor;
    int checked = 0;
    for (auto* p : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        ASSERT_NE(ranged, nullptr);
        const auto id = ranged->getParameterID().toStdString();
        SCOPED_TRACE(id);
        std::vector<std::string> names;
        if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
            for (const auto& c : choice->choices)
                names.push_back(c.toStdString());
        else if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
            names = {p->getText(0.0f, 64).toStdString(), p->getText(1.0f, 64).toStdString()};
        const auto labelled = scalePoints(world, id);
        ASSERT_EQ(labelled.size(), names.size());
        for (size_t i = 0; i < names.size(); ++i)
        {
            EXPECT_EQ(labelled[i].first, ranged->convertFrom0to1(ranged->convertTo0to1((float)i)));
            EXPECT_EQ(labelled[i].first, (float)i);
            EXPECT_EQ(labelled[i].second, names[i]);
        }
        checked += names.empty() ? 0 : 1;
    }
    EXPECT_EQ(checked, 25); // 3 + 10 choices, 12 switches
}

// What hosts read besides the parameters stays: features, extension data, ports, the editor and the
// framework's program preset.
TEST(Lv2Metadata, KeepsWhatHostsRead)
{
    World world(ASHFEN_LV2_BUNDLE);
    const LilvPlugin* plugin = world.plugin(kUri);
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(lilv_plugin_get_num_ports(plugin), 9u); // 2 + 2 audio, atom in and out, latency, free-wheel, enable
    const auto required = world.objects(kUri, kLv2 + "requiredFeature");
    for (const char* f : {"http://lv2plug.in/ns/ext/urid#map", "http://lv2plug.in/ns/ext/options#options",
                          "http://lv2plug.in/ns/ext/buf-size#boundedBlockLength"})
        EXPECT_NE(std::find(required.begin(), required.end(), f), required.end()) << f;
    EXPECT_TRUE(world.ask(kUri, kLv2 + "extensionData", "http://lv2plug.in/ns/ext/state#interface"));
    EXPECT_EQ(world.objects(kUri, "http://lv2plug.in/ns/ext/patch#writable").size(), 70u);
    EXPECT_EQ(world.objects(kUri, "http://lv2plug.in/ns/ext/patch#readable").size(), 70u);

    const std::string ui = kUri + ":UI";
    EXPECT_TRUE(world.ask(kUri, kUi + "ui", ui));
    EXPECT_TRUE(world.ask(ui, "http://www.w3.org/1999/02/22-rdf-syntax-ns#type", kUi + "X11UI"));
    for (const auto& x : {kUi + "idleInterface", std::string("http://lv2plug.in/ns/ext/options#interface"), kUi + "resize"})
        EXPECT_TRUE(world.ask(ui, kLv2 + "extensionData", x)) << x;
    for (const auto& f : {kUi + "idleInterface", std::string("http://lv2plug.in/ns/ext/urid#map"), kUi + "parent",
                          std::string("http://lv2plug.in/ns/ext/instance-access")})
        EXPECT_TRUE(world.ask(ui, kLv2 + "requiredFeature", f)) << f;
    // The editor can be resized, and says so.
    EXPECT_TRUE(world.ask(ui, kLv2 + "optionalFeature", kUi + "resize"));
    EXPECT_FALSE(world.ask(ui, kLv2 + "optionalFeature", kUi + "noUserResize"));
    EXPECT_FALSE(world.ask(ui, kLv2 + "extensionData", kUi + "noUserResize"));
    EXPECT_TRUE(world.ask(ui, kLv2 + "optionalFeature", "http://lv2plug.in/ns/ext/options#options"));

    const std::string preset = kUri + ":preset1";
    EXPECT_TRUE(world.ask(preset, "http://lv2plug.in/ns/lv2core#appliesTo", kUri));
    const auto label = world.objects(preset, kRdfs + "label");
    ASSERT_EQ(label.size(), 1u);
    EXPECT_EQ(label[0], "init");
}

TEST(Lv2Host, SeesEveryValueAfterInstantiation)
{
    World world(ASHFEN_LV2_BUNDLE);
    Instance plug(world, kUri);
    ASSERT_TRUE(plug.ok());
    plug.run();
    for (const auto& e : ashfen::testing::expectedParameters())
    {
        SCOPED_TRACE(e.id);
        const auto it = plug.reported.find(param(e.id));
        ASSERT_NE(it, plug.reported.end()) << "the host never hears this parameter's value";
        EXPECT_NEAR(it->second, e.def, 1e-6 * (e.max - e.min));
    }
    EXPECT_EQ(plug.reported.size(), 70u);
    // Only once: the next blocks carry nothing that did not change.
    const int first = plug.messages;
    plug.run(3);
    EXPECT_EQ(plug.messages, first);
}

// Plain values in, plain values kept: a host setting `route1` to 1 means "delay", not the 1 at the
// top of a normalised range ("both"); `circuit` 1 is "both", not "filter".
struct Sent
{
    const char* id;
    float value;
};
const Sent kSent[] = {{"circuit", 1}, {"route1", 1}, {"route2", 2}, {"model", 1}, {"osc", 1},
                      {"channel", 3.5f}, {"volume", -6}, {"dlTime", 0.25f}, {"rvPitch", 7}, {"lfo4Depth", -0.25f}};

TEST(Lv2Host, SetsPlainValuesAndSeesThemAgainAfterTheStateIsRestored)
{
    const std::string dir = ::testing::TempDir() + "ashfen-lv2-state-" + std::to_string(::getpid());
    World world(ASHFEN_LV2_BUNDLE);
    {
        Instance plug(world, kUri);
        ASSERT_TRUE(plug.ok());
        for (const auto& s : kSent)
            plug.set(param(s.id), s.value);
        plug.run(2);
        ASSERT_TRUE(plug.save(dir));
    }
    const auto xml = stateXml(dir + "/state.ttl");
    ASSERT_FALSE(xml.empty()) << "no plug-in state in the saved file";
    for (const auto& s : kSent)
        EXPECT_NEAR(savedValue(xml, s.id), s.value, 1e-6) << s.id;

    Instance again(world, kUri);
    ASSERT_TRUE(again.ok());
    again.run();
    again.reported.clear();
    ASSERT_TRUE(again.restore(dir + "/state.ttl"));
    again.run();
    for (const auto& s : kSent)
        EXPECT_NEAR(again.reported[param(s.id)], s.value, 1e-6) << s.id;
    EXPECT_EQ(again.reported.size(), 70u);
    std::remove((dir + "/state.ttl").c_str());
    std::remove((dir + "/manifest.ttl").c_str());
    ::rmdir(dir.c_str());
}

// A state that version 1.0.0 saved (through this host, from the bundle built from the sources of
// that day) restores every value, and the host hears all 70 of them, also those equal to what the
// instance held before.
TEST(Lv2Host, RestoresAStateSavedByVersion100AndSeesEveryValue)
{
    const std::string file = std::string(ASHFEN_LV2_FIXTURES) + "/saved-1.0.0/state.ttl";
    const std::pair<const char*, float> saved[] = {
        {"channel", 3.5f}, {"circuit", 2}, {"model", 1}, {"shift", -5}, {"osc", 1}, {"spreadMode", 2},
        {"volume", -6}, {"limit", 0}, {"route1", 1}, {"route2", 2}, {"route10", 3}, {"send10", 80},
        {"dlTime", 0.25f}, {"dlSync", 1}, {"rvPitch", 7}, {"fxSolo", 1}, {"lfo2Rate", 0.7f}, {"lfo3Uni", 1},
        {"lfo4Depth", -0.25f}};
    World world(ASHFEN_LV2_BUNDLE);
    Instance plug(world, kUri);
    ASSERT_TRUE(plug.ok());
    plug.run();
    plug.reported.clear();
    ASSERT_TRUE(plug.restore(file));
    plug.run();
    EXPECT_EQ(plug.reported.size(), 70u);
    for (const auto& e : ashfen::testing::expectedParameters())
    {
        float want = e.def;
        for (const auto& [id, v] : saved)
            if (e.id == id)
                want = v;
        EXPECT_NEAR(plug.reported[param(e.id)], want, 1e-6 * (e.max - e.min)) << e.id;
    }
}
} // namespace
