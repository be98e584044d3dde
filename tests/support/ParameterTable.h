// The parameter set as hosts and patch files must see it, written out independently of the layout code.
#pragma once

#include <string>
#include <vector>

namespace ashfen::testing
{
enum class Kind
{
    Float,
    Choice,
    Bool
};

// Rows fill this by position, so the order of the fields matters. The trailing defaults let a
// plain row stop after defaultText.
struct ExpectedParam
{
    std::string id;
    std::string name;
    Kind kind;
    // For a Choice these are indices into choices: circuit runs from 0 to 2 and its default 1 is
    // "both". A Bool uses 0 and 1.
    float min, max, def;
    // The expected display text of def, which can differ from the bare number: channel 5 reads
    // "411 hz".
    std::string defaultText;
    float interval = 0.0f;
    float skew = 1.0f;
    std::vector<std::string> choices = {};
};

// Builds the table in groups: 18 single parameters, 20 for the bands, 12 for the effects and 20
// for the LFOs, 70 in all. The bundle test expects that same total, so adding or removing a row
// means changing its number too.
inline std::vector<ExpectedParam> expectedParameters()
{
    using K = Kind;
    // Ids and names are separate and may disagree, as in "radiate", which is shown as "scope".
    // Volume spells out interval 0 only to reach the skew after it.
    std::vector<ExpectedParam> p = {
        {"channel", "channel", K::Float, 1, 10, 5, "411 hz"},
        {"radiate", "scope", K::Float, 0, 100, 40, "40"},
        {"level", "level", K::Float, 0, 100, 60, "60"},
        {"strike", "excite", K::Float, 0, 100, 70, "70"},
        {"circuit", "circuit", K::Choice, 0, 2, 1, "both", 1, 1, {"vca", "both", "filter"}},
        {"damp", "dampen", K::Float, 0, 100, 45, "45"},
        {"response", "response", K::Float, 0, 100, 25, "25"},
        {"model", "gate model", K::Choice, 0, 1, 0, "a", 1, 1, {"a", "b"}},
        {"shift", "shift", K::Float, -12, 12, 0, "0 st"},
        {"width", "width", K::Float, 0, 100, 50, "50"},
        {"resonance", "resonance", K::Float, 0, 100, 35, "35"},
        {"feedback", "feedback", K::Float, 0, 100, 0, "0"},
        {"osc", "osc", K::Bool, 0, 1, 0, "Off"},
        {"spreadMode", "spread mode", K::Choice, 0, 2, 0, "odd / even", 1, 1,
         {"odd / even", "low to high", "scattered"}},
        {"spread", "spread", K::Float, -100, 100, 0, "0"},
        {"dryWet", "dry/wet", K::Float, 0, 100, 100, "100"},
        {"volume", "volume", K::Float, -36, 6, 0, "0 db", 0, 1.6f},
        {"limit", "limit", K::Bool, 0, 1, 1, "On"},
    };
    // Bands count from 1 in both id and name: b = 3 gives "send3" with "band 3 send", then
    // "route3" with "band 3 route".
    for (int b = 1; b <= 10; ++b)
    {
        const auto n = std::to_string(b);
        p.push_back({"send" + n, "band " + n + " send", K::Float, 0, 100, 0, "0"});
        p.push_back({"route" + n, "band " + n + " route", K::Choice, 0, 3, 0, "none", 1, 1,
                     {"none", "delay", "reverb", "both"}});
    }
    const std::vector<ExpectedParam> fx = {
        {"dlTime", "delay time", K::Float, 0, 1, 0.6f, "317 ms"},
        {"dlSync", "delay sync", K::Bool, 0, 1, 0, "Off"},
        {"dlFeedback", "delay feedback", K::Float, 0, 100, 45, "45"},
        {"dlWear", "delay wear", K::Float, 0, 100, 30, "30"},
        {"dlFilter", "delay filter", K::Float, -100, 100, 0, "off"},
        {"dlReturn", "delay return", K::Float, 0, 100, 70, "70"},
        {"rvSize", "reverb size", K::Float, 0, 100, 60, "60"},
        {"rvDecay", "reverb decay", K::Float, 0, 100, 50, "1.9 s"},
        {"rvPitch", "reverb pitch", K::Float, -12, 12, 0, "0 st", 1},
        {"rvTone", "reverb tone", K::Float, 0, 100, 40, "40"},
        {"rvReturn", "reverb return", K::Float, 0, 100, 55, "55"},
        {"fxSolo", "fx solo", K::Bool, 0, 1, 0, "Off"},
    };
    p.insert(p.end(), fx.begin(), fx.end());
    // Ids number the LFOs 1 to 4 while names use these labels, so "lfo2Rate" is "LFO 2a Rate" and
    // "lfo3Rate" is "LFO 1b Rate".
    const char* labels[] = {"1a", "2a", "1b", "2b"};
    for (int n = 1; n <= 4; ++n)
    {
        const auto id = "lfo" + std::to_string(n);
        const auto name = std::string("LFO ") + labels[n - 1] + " ";
        p.push_back({id + "Shape", name + "Shape", K::Float, 0, 1, 0, "0.0000000"});
        // The first LFO alone has a default rate of 0.34; the value and its text switch on the
        // same test and must change together.
        p.push_back({id + "Rate", name + "Rate", K::Float, 0, 1, n == 1 ? 0.34f : 0.45f,
                     n == 1 ? "0.3400000" : "0.4500000"});
        p.push_back({id + "Sync", name + "Sync", K::Bool, 0, 1, 0, "Off"});
        p.push_back({id + "Depth", name + "Depth", K::Float, -1, 1, 0.5f, "0.5000000"});
    }
    // A separate loop puts the four Unipolar switches after the last LFO's Depth instead of inside
    // each LFO's group.
    for (int n = 1; n <= 4; ++n)
        p.push_back({"lfo" + std::to_string(n) + "Uni", std::string("LFO ") + labels[n - 1] + " Unipolar", K::Bool,
                     0, 1, 0, "Off"});
    return p;
}
} // namespace ashfen::testing
