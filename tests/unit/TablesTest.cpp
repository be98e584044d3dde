// The product's fixed tables, held entry by entry against copies written out here by hand from their
// definitions: the hits of the rhythmic excite waves, the 32 shape names, the 15 sync divisions and
// the 11 synced delay names, which parameters glide and which change inside the switch fade, the
// host state's attributes and the upgrades of older states, and the factory patch "reykjavik".
// Each table is read through the code's public functions, never through its own arrays of numbers.
#include "engine/EngineParams.h"
#include "kit/ui/PresetStore.h"
#include "modulation/Waves.h"
#include "plugin/EngineSnapshot.h"
#include "plugin/Parameters.h"
#include "plugin/Patches.h"
#include "plugin/PluginProcessor.h"
#include "unit/PresetTestHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
using namespace ashfen::lfo;

// ---------------------------------------------------------------------------------------------
// Excite waves: each hit {time, accent} lands at its time with 0.2 + 0.8 × accent and decays as
// 2 × (0.6 + 0.4 × accent) × e^(−18 × (x − time)) − 1 until the next hit.

struct Hit
{
    // Time is a fraction of the cycle, 0 up to but not including 1. Accent runs from 0 (softest)
    // to 1, which the height formula maps to 0.2 up to 1.0.
    double time, accent;
};

// One rhythmic wave: its place in the shape list, its name there and its hits in the order they
// sound.
struct ExciteRow
{
    // Used both as the index into kShapeNames and as the shape handed to periodic(), so one number
    // ties the name to the sound.
    int shape;
    const char* name;
    // Must be in ascending time with the first hit at 0. The scan over the cycle starts from
    // hits[0] and keeps the last hit whose time has passed, so an unsorted row would pick the
    // wrong tail.
    std::vector<Hit> hits;
};

// The rows cover shapes 18 to 31 without a gap. They are typed by hand and not read from the wave
// code, so a changed accent or time there makes the two disagree.
const ExciteRow kExcite[] = {
    {18, "single", {{0, 1}}},
    {19, "pair", {{0, 1}, {0.5, 0.5}}},
    {20, "triplet", {{0, 1}, {1.0 / 3, 0.5}, {2.0 / 3, 0.5}}},
    {21, "gallop", {{0, 1}, {0.5, 0.4}, {0.75, 0.4}}},
    {22, "swing", {{0, 1}, {2.0 / 3, 0.4}}},
    {23, "tresillo", {{0, 1}, {0.375, 0.5}, {0.75, 0.75}}},
    {24, "ratchet", {{0, 1}, {0.09, 0.7}, {0.18, 0.4}, {0.27, 0.1}}},
    {25, "bounce", {{0, 1}, {0.38, 0.75}, {0.62, 0.55}, {0.78, 0.35}, {0.88, 0.18}, {0.94, 0}}},
    {26, "flam", {{0, 1}, {0.955, 0.1}}},
    {27, "drag", {{0, 1}, {0.91, 0.1}, {0.955, 0.1}}},
    {28, "paradiddle", {{0, 1}, {0.125, 0.15}, {0.25, 0.5}, {0.375, 0.5}, {0.5, 1}, {0.625, 0.5}, {0.75, 0.15}, {0.875, 0.15}}},
    {29, "roll", {{0, 0.85}, {0.125, 0.45}, {0.25, 0.85}, {0.375, 0.45}, {0.5, 0.85}, {0.625, 0.45}, {0.75, 0.85}, {0.875, 0.45}}},
    {30, "5 stroke", {{0, 1}, {0.6, 0.4}, {0.7, 0.3}, {0.8, 0.4}, {0.9, 0.3}}},
    {31, "6 stroke", {{0, 1}, {1.0 / 6, 0.35}, {1.0 / 3, 0.25}, {0.5, 0.35}, {2.0 / 3, 0.25}, {5.0 / 6, 1}}},
};

// At the hit itself the exponential is 1, which leaves 2 × (0.6 + 0.4 × accent) − 1 = 0.2 + 0.8 ×
// accent. An accent of 0.5 therefore starts at 2 × 0.8 − 1 = 0.6 and falls towards −1. Valid for x
// at or after the hit; before it the formula would grow instead.
double decay(const Hit& h, double x) { return 2.0 * (0.6 + 0.4 * h.accent) * std::exp(-18.0 * (x - h.time)) - 1.0; }

// Two views of each wave: exact heights at the hits and just before them, then a sweep over the
// whole cycle against the tail of whichever hit sounded last.
TEST(Tables, ExciteHitsLandAtTheirTimesWithTheirAccents)
{
    for (const auto& row : kExcite)
    {
        EXPECT_STREQ(kShapeNames[row.shape], row.name) << row.shape;
        for (std::size_t k = 0; k < row.hits.size(); ++k)
        {
            const Hit& h = row.hits[k];
            // Times such as 1/3 have no exact float, so the wave is asked at the nearest one. The
            // hit must already count there: if it did not, the result would be the low tail of the
            // hit before and not the new height.
            const float t = (float)h.time;
            // On the hit: the height it jumps to. Just before it: the tail of the hit before.
            EXPECT_NEAR(periodic(row.shape, t), 0.2 + 0.8 * h.accent, 2e-6) << row.name << " hit " << k;
            // The first hit has none before it in the cycle: k − 1 would wrap round as an unsigned
            // index, and t − 1e-4 would fall below 0.
            if (k > 0)
                EXPECT_NEAR(periodic(row.shape, t - 1e-4f), decay(row.hits[k - 1], t - 1e-4), 2e-5)
                    << row.name << " before hit " << k;
        }
        // The whole cycle between the hits, so a hit the table lacks shows too.
        double worst = 0.0, worstAt = 0.0;
        // The offset 0.37 keeps the samples off the hit times, where rounding x to float could
        // decide which hit counts. The closest they come is 3.7e-5, at 0.33337 after the hit at
        // 1/3 and at 0.83337 after the one at 5/6.
        for (int i = 0; i < 1000; ++i)
        {
            const double x = (i + 0.37) / 1000.0;
            // Starts at the hit at time 0, so there is a valid one for every x. The loop then
            // overwrites it with each later hit already passed. For "swing" at x = 0.7 that ends
            // on the hit at 2/3.
            const Hit* last = &row.hits[0];
            for (const auto& h : row.hits)
                if (h.time <= x)
                    last = &h;
            // The wave gets x in single precision and the expected value is worked out in double,
            // so the limit below leaves room for rounding.
            const double error = std::abs(periodic(row.shape, (float)x) - decay(*last, x));
            // Only the largest error is kept, so a wrong wave gives one message that names the
            // place and not up to a thousand of them.
            if (error > worst)
                worst = error, worstAt = x;
        }
        EXPECT_LT(worst, 2e-5) << row.name << ", worst at " << worstAt;
    }
}

// ---------------------------------------------------------------------------------------------
// Names.

TEST(Tables, ShapeNames)
{
    // The position counts as much as the spelling. Entries 18 to 31 are the waves of kExcite, and
    // saved shape values are positions along this list, so moving a name would change what older
    // states play.
    const char* const names[32] = {"sine",     "triangle", "saw",      "ramp",       "square",     "pulse",
                                   "thin pulse", "4 steps", "8 steps",  "rise",       "fall",       "bump",
                                   "harmonic", "chirp",    "random 1", "random 2",   "drift",      "noise",
                                   "single",   "pair",     "triplet",  "gallop",     "swing",      "tresillo",
                                   "ratchet",  "bounce",   "flam",     "drag",       "paradiddle", "roll",
                                   "5 stroke", "6 stroke"};
    // An ASSERT and not an EXPECT: with a shorter list the loop below would read past its end.
    ASSERT_EQ(kNumShapes, 32);
    for (int i = 0; i < 32; ++i)
        EXPECT_STREQ(kShapeNames[i], names[i]) << i;
}

// Checks name, index and length together, for example rate 0.5: 15 × 0.5 = 7.5, index 7, "1/8 d",
// 0.75 beats.
TEST(Tables, SyncDivisions)
{
    struct Division
    {
        const char* name;
        // In quarter notes, so a bar is 4 beats and a triplet is 2/3 of its plain length: "1/4 t"
        // is 2/3, "1/8 t" is 1/3.
        double beats;
    };
    // Runs from longest to shortest, so turning the rate up makes a synced LFO faster.
    const Division table[15] = {{"8 bars", 32},      {"4 bars", 16},      {"2 bars", 8},     {"1 bar", 4},
                                {"1/2", 2},          {"1/4 d", 1.5},      {"1/4", 1},        {"1/8 d", 0.75},
                                {"1/4 t", 2.0 / 3},  {"1/8", 0.5},        {"1/16 d", 0.375}, {"1/8 t", 1.0 / 3},
                                {"1/16", 0.25},      {"1/16 t", 1.0 / 6}, {"1/32", 0.125}};
    ASSERT_EQ(kNumDivisions, 15);
    for (int i = 0; i < 15; ++i)
    {
        EXPECT_STREQ(kDivisionNames[i], table[i].name) << i;
        // index = clamp(floor(15 × rate), 0, 14): the middle and both ends of each step
        for (const float rate : {(i + 0.5f) / 15.0f, (i + 0.02f) / 15.0f, (i + 0.98f) / 15.0f})
        {
            // The outer probes sit 2 % inside each step. On the border itself, the rounding of 15
            // × rate could give either neighbour.
            EXPECT_EQ(divisionIndex(rate), i) << rate;
            EXPECT_DOUBLE_EQ(divisionBeats(rate), table[i].beats) << table[i].name;
        }
    }
    // The ends are clamped, not wrapped. A rate of 1 would give index 15, one past the last entry,
    // and −0.5 would give −8.
    EXPECT_EQ(divisionIndex(0.0f), 0);
    EXPECT_EQ(divisionIndex(-0.5f), 0);
    EXPECT_EQ(divisionIndex(1.0f), 14);
    EXPECT_EQ(divisionIndex(2.0f), 14);
}

// The synced delay: index clamp(floor(11 × dlTime), 0, 10), a length in beats, seconds = beats × 60 / max(bpm, 20).
TEST(Tables, SyncedDelayDivisions)
{
    // The same idea as the LFO divisions, but with its own shorter list.
    struct Division
    {
        const char* name;
        double beats;
    };
    // Runs from shortest to longest, the reverse of the LFO table, because a higher delay knob
    // means a longer delay.
    const Division table[11] = {{"1/32", 0.125}, {"1/16 t", 1.0 / 6}, {"1/16", 0.25},   {"1/8 t", 1.0 / 3},
                                {"1/16 d", 0.375}, {"1/8", 0.5},      {"1/4 t", 2.0 / 3}, {"1/8 d", 0.75},
                                {"1/4", 1},      {"1/4 d", 1.5},      {"1/2", 2}};
    // The tempos include 20, the lowest one used as it stands, and 5, which is held to 20. "1/2"
    // at 5 bpm is thus 2 × 60 / 20 = 6 seconds and not 24.
    for (int i = 0; i < 11; ++i)
    {
        EXPECT_STREQ(ashfen::params::kDelayNames[i], table[i].name) << i;
        for (const float knob : {(i + 0.5f) / 11.0f, (i + 0.02f) / 11.0f, (i + 0.98f) / 11.0f})
            for (const double bpm : {120.0, 87.5, 20.0, 5.0})
                EXPECT_FLOAT_EQ(ashfen::delaySeconds(knob, true, bpm), (float)(table[i].beats * 60.0 / std::max(bpm, 20.0)))
                    << table[i].name << " at " << bpm << " bpm, knob " << knob;
    }
    // Below the range the knob falls to the first entry: 0.125 beats at half a second each is
    // 0.0625 s.
    EXPECT_FLOAT_EQ(ashfen::delaySeconds(-1.0f, true, 120.0), 0.0625f);
    // 11 × 1 would be index 11, one past the end. It is held to 10, "1/2": 2 beats, or 1 s at this
    // tempo.
    EXPECT_FLOAT_EQ(ashfen::delaySeconds(1.0f, true, 120.0), 1.0f);
}

// The ten band labels, and the label of each band's centre moved by any shift: f = centre × 2^(shift/12)
// written in kHz without decimals from 9950 Hz, with one decimal from 995 Hz, in tens of Hz from
// 99.5 Hz, else in Hz (whole numbers round halves to even, the one decimal rounds them away).
TEST(Tables, BandLabelsFollowTheirCentresAtEveryShift)
{
    // One band as shown unshifted: the centre in Hz, the label with its unit, and the short label,
    // which keeps only a "k" for kHz.
    struct Band
    {
        double centre;
        const char* label;
        const char* shortLabel;
    };
    // The unshifted labels are fixed texts, not results of the rounding rule. That rule would turn
    // 218 into "220 hz" and 777 into "780 hz", so the plain centres need their own entries.
    const Band bands[10] = {{29, "29 hz", "29"},     {61, "61 hz", "61"},       {115, "115 hz", "115"},
                            {218, "218 hz", "218"},  {411, "411 hz", "411"},    {777, "777 hz", "777"},
                            {1500, "1.5 khz", "1.5k"}, {2800, "2.8 khz", "2.8k"}, {5200, "5.2 khz", "5.2k"},
                            {11000, "11 khz", "11k"}};
    // Grid points whose frequency lies this close (relative) to a rounding step are skipped: there
    // single and double precision may round apart.
    const auto nearStep = [](double v) { return std::abs(v - std::floor(v) - 0.5) < 2e-4 * std::max(1.0, v); };
    // Counts the grid points that were really compared, so that the skips below cannot quietly
    // empty the test.
    int compared = 0;
    for (int band = 0; band < 10; ++band)
    {
        // No shift gives the fixed label, and so does the 0.04 in the next check, which is still
        // under the 0.05 where the computed label takes over.
        EXPECT_EQ(ashfen::params::bandText(band, 0.0f, true), bands[band].label);
        EXPECT_EQ(ashfen::params::bandText(band, 0.04f, false), bands[band].shortLabel);
        // From one octave down to one octave up, in hundredths of a semitone.
        for (int step = -1200; step <= 1200; ++step)
        {
            const double shift = step / 100.0;
            // Inside this range the fixed label is shown, which the two checks above cover.
            if (std::abs(shift) < 0.05)
                continue;
            // Two examples at +12: 777 becomes 1554 Hz, 15.54 hundreds, rounded to 16 and written
            // "1.6 khz"; 218 becomes 436 Hz, 43.6 tens, written "440 hz".
            const double f = bands[band].centre * std::pow(2.0, shift / 12.0);
            juce::String number;
            // The limits sit where rounding would carry into another digit. 9950 Hz with one
            // decimal would become "10.0", 995 in tens of Hz would become 1000 Hz, and 99.5 in
            // whole Hz would become 100, so each moves on to the next form from there.
            if (f >= 9950)
            {
                if (nearStep(f / 1000))
                    continue;
                // The bar parts the number from a mark for the unit: "11|k" is kHz, "440|" is Hz.
                // Both label forms are built from this one string further down. nearbyint() rounds
                // halves to even under the default rounding mode.
                number = juce::String((int)std::nearbyint(f / 1000)) + "|k";
            }
            else if (f >= 995)
            {
                if (nearStep(f / 100))
                    continue;
                // round() takes halves away from zero, unlike nearbyint() in the other branches.
                // The division by 10 comes after it, so the value already has one decimal when it
                // is printed.
                number = juce::String(std::round(f / 100) / 10, 1) + "|k";
            }
            else if (f >= 99.5)
            {
                if (nearStep(f / 10))
                    continue;
                number = juce::String((int)std::nearbyint(f / 10) * 10) + "|";
            }
            else
            {
                if (nearStep(f))
                    continue;
                number = juce::String((int)std::nearbyint(f)) + "|";
            }
            // Next to a limit between two forms, single precision may fall on the other side of it
            // and choose the other form, so these points are left out as well.
            if (std::abs(f - 9950) < 1 || std::abs(f - 995) < 0.1 || std::abs(f - 99.5) < 0.01)
                continue;
            const auto value = number.upToFirstOccurrenceOf("|", false, false);
            const bool khz = number.endsWith("k");
            EXPECT_EQ(ashfen::params::bandText(band, (float)shift, true), value + (khz ? " khz" : " hz"))
                << "band " << band << " shifted " << shift;
            EXPECT_EQ(ashfen::params::bandText(band, (float)shift, false), value + (khz ? "k" : ""))
                << "band " << band << " shifted " << shift;
            // Reached only when no skip applied and both label forms were compared.
            ++compared;
        }
    }
    // The grid has 10 × 2401 points, less the 9 around zero shift of each band, which leaves
    // 23920. The skips near rounding steps may take some of those, but not nearly 4000.
    EXPECT_GT(compared, 20000);
}

// ---------------------------------------------------------------------------------------------
// Which parameters glide (20 ms), which are latched and change only inside the 3 ms switch fade,
// and which are read as they stand.

enum class Smoothing
{
    // Moves towards a new value along an exponential with a 20 ms time constant.
    glides,
    // Keeps its old value until the wet path has faded out, then jumps to the new one.
    fades,
    // Follows the stored value at once, and appears in neither of the glide's two lists.
    raw
};

struct SmoothingRow
{
    const char* id;
    Smoothing how;
};

// One-letter names that keep the table below readable.
constexpr auto G = Smoothing::glides, F = Smoothing::fades, R = Smoothing::raw;
// One row for each parameter: 44 glide, 14 fade and 12 are read raw. A new parameter needs a row
// here and a new total, or the test stops at its count of 70.
const SmoothingRow kSmoothing[70] = {
    {"channel", G},   {"radiate", G},   {"level", G},      {"strike", G},    {"circuit", F},   {"damp", G},
    {"response", G},  {"model", F},     {"shift", G},      {"width", G},     {"resonance", G}, {"feedback", G},
    {"osc", F},       {"spreadMode", F}, {"spread", G},    {"dryWet", G},    {"volume", G},    {"limit", R},
    {"send1", G},     {"route1", F},    {"send2", G},      {"route2", F},    {"send3", G},     {"route3", F},
    {"send4", G},     {"route4", F},    {"send5", G},      {"route5", F},    {"send6", G},     {"route6", F},
    {"send7", G},     {"route7", F},    {"send8", G},      {"route8", F},    {"send9", G},     {"route9", F},
    {"send10", G},    {"route10", F},   {"dlTime", G},     {"dlSync", R},    {"dlFeedback", G}, {"dlWear", G},
    {"dlFilter", G},  {"dlReturn", G},  {"rvSize", G},     {"rvDecay", G},   {"rvPitch", R},   {"rvTone", G},
    {"rvReturn", G},  {"fxSolo", R},    {"lfo1Shape", G},  {"lfo1Rate", G},  {"lfo1Sync", R},  {"lfo1Depth", G},
    {"lfo2Shape", G}, {"lfo2Rate", G},  {"lfo2Sync", R},   {"lfo2Depth", G}, {"lfo3Shape", G}, {"lfo3Rate", G},
    {"lfo3Sync", R},  {"lfo3Depth", G}, {"lfo4Shape", G},  {"lfo4Rate", G},  {"lfo4Sync", R},  {"lfo4Depth", G},
    {"lfo1Uni", R},   {"lfo2Uni", R},   {"lfo3Uni", R},    {"lfo4Uni", R},
};

TEST(Tables, WhichParametersGlideAndWhichFade)
{
    // This instance serves only to count. The rows below each build their own.
    AshfenProcessor listed;
    ASSERT_EQ(listed.getParameters().size(), 70);
    const auto count = [](Smoothing how)
    { return (std::size_t)std::count_if(std::begin(kSmoothing), std::end(kSmoothing), [how](auto& r) { return r.how == how; }); };
    // The sizes close the gap that the row checks leave open. If all 44 expected sources are found
    // and the list holds 44 items, nothing else glides; the same goes for the 14 switches.
    EXPECT_EQ(listed.bank.glide.glideItems().size(), count(G));
    EXPECT_EQ(listed.bank.glide.switchItems().size(), count(F));

    for (const auto& row : kSmoothing)
    {
        // One processor per row: a fade started by one switch must not hold another's change.
        AshfenProcessor p;
        auto* param = p.parameters.getParameter(row.id);
        ASSERT_NE(param, nullptr) << row.id;
        // The address of the stored value is the parameter's identity here: the glide's items, its
        // slots and its reads all go by this pointer.
        const auto* source = p.parameters.getRawParameterValue(row.id);
        auto& glide = p.bank.glide;
        const auto listedIn = [source](const std::vector<mirva::dsp::Glide::Item>& items)
        { return std::any_of(items.begin(), items.end(), [source](const auto& item) { return item.source == source; }); };
        EXPECT_EQ(listedIn(glide.glideItems()), row.how == G) << row.id;
        EXPECT_EQ(listedIn(glide.switchItems()), row.how == F) << row.id;

        // And what each does when the host moves it: 48 kHz, chunks of 48 samples (1 ms).
        glide.prepare(48000.0);
        // One chunk before the change, so that the move starts from a value at rest and the
        // fractions measured below begin at `before`.
        glide.advance(48);
        const float before = source->load();
        // Goes to the end of the range farther from the present value, so that switches and
        // choices change as well as knobs.
        param->setValueNotifyingHost(param->getValue() < 0.5f ? 1.0f : 0.0f);
        const float after = source->load();
        // Must stop here if nothing moved: the fractions below divide by after − before.
        ASSERT_NE(before, after) << row.id;
        glide.advance(48);
        // The engine's reads go through a slot found once; they must see the same value.
        mirva::dsp::Glide::Slot slot;
        slot.source = source;
        const float oneChunk = glide.current(source);
        EXPECT_EQ(glide.current(slot), oneChunk) << row.id << " read through its slot";
        const auto stateAfterOne = glide.fadeState();
        // Nine more chunks make 10 ms in all, well past the 3 ms switch fade and half the time
        // constant of a glide.
        for (int i = 0; i < 9; ++i)
            glide.advance(48);
        const float tenChunks = glide.current(source);
        // The same slot as before, on purpose: what it found on its first read must still follow
        // the value nine chunks later.
        EXPECT_EQ(glide.current(slot), tenChunks) << row.id << " read through its slot";
        switch (row.how)
        {
        // Example: damp moves from 45 to 100. After 1 ms it has gone 4.9 % of the way, to about
        // 47.7; after 10 ms 39.3 %, to about 66.6.
        case Smoothing::glides:
            // 1 − e^(−1/20) of the way after 1 ms, 1 − e^(−10/20) after 10 ms
            EXPECT_NEAR((oneChunk - before) / (after - before), 1.0 - std::exp(-1.0 / 20.0), 1e-4) << row.id;
            EXPECT_NEAR((tenChunks - before) / (after - before), 1.0 - std::exp(-10.0 / 20.0), 1e-4) << row.id;
            break;
        case Smoothing::fades:
            EXPECT_EQ(oneChunk, before) << row.id << ": latched while the wet path fades out";
            EXPECT_EQ(stateAfterOne, mirva::dsp::Glide::State::fadingOut) << row.id;
            EXPECT_EQ(tenChunks, after) << row.id << ": taken over at the silent moment";
            break;
        case Smoothing::raw:
            EXPECT_EQ(oneChunk, after) << row.id;
            break;
        }
        // Only a latched switch may start a fade. If a knob did so too, each small turn of it
        // would mute the wet sound for a moment.
        if (row.how != F)
            EXPECT_EQ(stateAfterOne, mirva::dsp::Glide::State::idle) << row.id << ": no fade";
    }
}

// ---------------------------------------------------------------------------------------------
// The chunk snapshot: which parameter fills which field, and how (percentages / 100, the channel
// from 0, choices rounded, switches above 0.5, the delay time in seconds).

void setPlain(AshfenProcessor& p, const juce::String& id, float value);

// A field's name with its value widened to double, so that knobs, choices and switches can all be
// compared in one loop.
struct Snapshot
{
    const char* name;
    double value;
};

// Flattens the snapshot in a fixed order: 28 single fields, then send and route in turn for each
// band. The tests find fields by position, so a new single field must go before the bands, and at
// the same place in the table of defaults.
std::vector<Snapshot> fieldsOf(const ashfen::EngineParams& p)
{
    std::vector<Snapshot> f = {
        {"channel", p.channel},         {"radiate", p.radiate},        {"level", p.level},
        {"circuit", (double)p.circuit}, {"damp", p.damp},              {"response", p.response},
        {"model", (double)p.model},     {"shift", p.shift},            {"width", p.width},
        {"resonance", p.resonance},     {"feedback", p.feedback},      {"osc", (double)p.osc},
        {"spreadMode", (double)p.spreadMode}, {"spread", p.spread},    {"dryWet", p.dryWet},
        {"volume", p.volume},           {"limit", (double)p.limit},    {"delayTime", p.delayTime},
        {"delayFeedback", p.delayFeedback}, {"delayWear", p.delayWear}, {"delayFilter", p.delayFilter},
        {"delayReturn", p.delayReturn}, {"reverbSize", p.reverbSize},  {"reverbDecay", p.reverbDecay},
        {"reverbPitch", (double)p.reverbPitch}, {"reverbTone", p.reverbTone}, {"reverbReturn", p.reverbReturn},
        {"fxSolo", (double)p.fxSolo},
    };
    // Band b, counted from 0, takes places 28 + 2b for its send and 29 + 2b for its route.
    for (int band = 0; band < 10; ++band)
    {
        f.push_back({"send", p.send[band]});
        f.push_back({"route", (double)p.route[band]});
    }
    return f;
}

// Follows the order the snapshot needs: prepare the bank, advance it one chunk so that the glides
// have arrived, then fill the fields. Without the settled glides, a moved parameter would show a
// value part of the way there.
ashfen::EngineParams snapshotOf(AshfenProcessor& p)
{
    p.bank.prepare(48000.0);
    p.bank.advance(48, {0.0, 0.001, 120.0, false}); // the first chunk after prepare: every glide at its target
    ashfen::EngineSources sources(p.parameters);
    ashfen::EngineParams params;
    // The tempo matters to the delay time alone among the checks here: with dlSync on, the seconds
    // depend on it.
    ashfen::fillParams(p.bank, sources, 120.0, params);
    return params;
}

TEST(Tables, SnapshotFieldsFromTheirParameters)
{
    // The snapshot of the defaults, field by field.
    const Snapshot defaults[] = {
        {"channel", 4},        {"radiate", 0.4},      {"level", 0.6},        {"circuit", 1},
        {"damp", 0.45},        {"response", 0.25},    {"model", 0},          {"shift", 0},
        {"width", 0.5},        {"resonance", 0.35},   {"feedback", 0},       {"osc", 0},
        {"spreadMode", 0},     {"spread", 0},         {"dryWet", 1},         {"volume", 0},
        {"limit", 1},          {"delayTime", 0.02 * std::pow(100.0, 0.6)}, {"delayFeedback", 0.45},
        {"delayWear", 0.3},    {"delayFilter", 0},    {"delayReturn", 0.7},  {"reverbSize", 0.6},
        {"reverbDecay", 0.5},  {"reverbPitch", 0},    {"reverbTone", 0.4},   {"reverbReturn", 0.55},
        {"fxSolo", 0},
    };
    AshfenProcessor fresh;
    // Serves twice: checked against the defaults here, then used as the expected value of the
    // fields that a row below does not move.
    const auto base = fieldsOf(snapshotOf(fresh));
    // Compared by position, so the table must keep the order of fieldsOf().
    for (std::size_t i = 0; i < std::size(defaults); ++i)
        EXPECT_NEAR(base[i].value, defaults[i].value, 1e-6) << base[i].name;
    // What remains are the bands. Their sends and routes all start at 0.
    for (std::size_t i = std::size(defaults); i < base.size(); ++i)
        EXPECT_EQ(base[i].value, 0.0) << base[i].name << " of band " << (i - std::size(defaults)) / 2 + 1;

    // One parameter moved at a time: its own field changes, as its conversion says, and no other.
    struct Row
    {
        juce::String id;
        // In the parameter's own units, such as percent or dB, not the 0 to 1 the host uses.
        float set;
        const char* field;
        int band; // for send and route, 1..10
        // After the conversion: channel 7.25 becomes 6.25, a level of 12 % becomes 0.12.
        double expected;
    };
    // The percentages differ from row to row, so a field filled from the wrong parameter shows up.
    // Free delay time is 0.02 × 100^knob seconds: 0.25 gives about 0.063 s. With sync on, the
    // default knob of 0.6 gives floor(11 × 0.6) = 6, 2/3 of a beat, or 1/3 s at 120 bpm.
    std::vector<Row> rows = {
        {"channel", 7.25f, "channel", 0, 6.25},     {"radiate", 11, "radiate", 0, 0.11},
        {"level", 12, "level", 0, 0.12},            {"circuit", 2, "circuit", 0, 2},
        {"circuit", 0, "circuit", 0, 0},            {"damp", 13, "damp", 0, 0.13},
        {"response", 14, "response", 0, 0.14},      {"model", 1, "model", 0, 1},
        {"shift", -3.5f, "shift", 0, -3.5},         {"width", 15, "width", 0, 0.15},
        {"resonance", 16, "resonance", 0, 0.16},    {"feedback", 17, "feedback", 0, 0.17},
        {"osc", 1, "osc", 0, 1},                    {"spreadMode", 2, "spreadMode", 0, 2},
        {"spread", -18, "spread", 0, -0.18},        {"dryWet", 19, "dryWet", 0, 0.19},
        {"volume", -7.5f, "volume", 0, -7.5},       {"limit", 0, "limit", 0, 0},
        {"dlTime", 0.25f, "delayTime", 0, 0.02 * std::pow(100.0, 0.25)},
        {"dlSync", 1, "delayTime", 0, 2.0 / 3 * 60 / 120}, // dlTime 0.6: division 6, "1/4 t"
        {"dlFeedback", 31, "delayFeedback", 0, 0.31}, {"dlWear", 32, "delayWear", 0, 0.32},
        {"dlFilter", -33, "delayFilter", 0, -0.33},   {"dlReturn", 34, "delayReturn", 0, 0.34},
        {"rvSize", 35, "reverbSize", 0, 0.35},        {"rvDecay", 36, "reverbDecay", 0, 0.36},
        {"rvPitch", -5, "reverbPitch", 0, -5},        {"rvPitch", 12, "reverbPitch", 0, 12},
        {"rvTone", 37, "reverbTone", 0, 0.37},        {"rvReturn", 38, "reverbReturn", 0, 0.38},
        {"fxSolo", 1, "fxSolo", 0, 1},
    };
    for (int band = 1; band <= 10; ++band)
    {
        // The sends get 21 to 30 %, a different value for each band, so two bands that were
        // swapped would show.
        rows.push_back({"send" + juce::String(band), 20.0f + band, "send", band, (20.0 + band) / 100});
        // Gives 2, 3, 1, 2 and so on. It is never 0, the default, so each route really moves.
        rows.push_back({"route" + juce::String(band), (float)(1 + band % 3), "route", band, (double)(1 + band % 3)});
    }
    for (const auto& row : rows)
    {
        // A new instance for each row, so that changes do not add up and the other fields can be
        // held to the defaults.
        AshfenProcessor p;
        setPlain(p, row.id, row.set);
        const auto got = fieldsOf(snapshotOf(p));
        for (std::size_t i = 0; i < got.size(); ++i)
        {
            const bool banded = i >= std::size(defaults);
            // Turns a position back into a band from 1 to 10: place 33 is (33 − 28) / 2 + 1 = 3,
            // the route of band 3. Single fields get 0, which matches the 0 in their rows.
            const int band = banded ? (int)(i - std::size(defaults)) / 2 + 1 : 0;
            // The name alone is not enough, since all ten sends share one and so do the routes.
            const bool mine = juce::String(got[i].name) == row.field && band == row.band;
            const double want = mine ? row.expected : base[i].value;
            // The tolerance grows with values above 1, since single precision is relative: 12
            // semitones may be off by 1.2e-5.
            EXPECT_NEAR(got[i].value, want, 1e-6 * std::max(1.0, std::abs(want)))
                << row.id << " = " << row.set << ": field " << got[i].name << (banded ? " " + std::to_string(band) : "");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The host state.

juce::MemoryBlock save(AshfenProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Takes the XML text out of the framework's envelope: 8 bytes in front and one zero byte behind,
// hence 9 bytes less than the block. Gives a null pointer if the text does not parse.
std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    return juce::parseXML(juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9));
}

// Wraps the edited XML again and hands it over the way a host would, so the tests go through the
// same entry as a saved project.
void load(AshfenProcessor& p, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(xml, block);
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// The stored value in the parameter's own units, not the host's 0 to 1.
float plain(AshfenProcessor& p, const juce::String& id) { return p.parameters.getRawParameterValue(id)->load(); }

// The host interface takes 0 to 1, so the value is converted first. Setting it this way also tells
// the parameter's listeners, as a move in the host would.
void setPlain(AshfenProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

TEST(Tables, StateWritesItsAttributesInOrder)
{
    AshfenProcessor p;
    p.parameters.state.setProperty("presetName", "dusk", nullptr);
    // Given with strike first on purpose: the saved text below has channel first, so the order of
    // writing does not depend on the order of linking.
    p.bank.assignmentsFromString("strike:1 channel:3");
    p.editorSize = 612;
    p.lfoPage[0] = 1;
    p.lfoPage[1] = 1;
    const auto xml = xmlOf(save(p));
    ASSERT_NE(xml, nullptr);
    struct Attribute
    {
        const char* name;
        const char* text;
    };
    // Both pages are packed into one number: the first box counts 1 and the second 2, so both on
    // gives 3.
    const Attribute written[] = {{"presetName", "dusk"}, {"lfoLinks", "channel:3 strike:1"}, {"editorSize", "612"},
                                 {"lfoPages", "3"},      {"lfoFrames", "32"}};
    // The exact count also catches an attribute that was added without a place in this table.
    ASSERT_EQ(xml->getNumAttributes(), (int)std::size(written));
    for (int i = 0; i < (int)std::size(written); ++i)
    {
        EXPECT_EQ(xml->getAttributeName(i), written[i].name) << i;
        EXPECT_EQ(xml->getAttributeValue(i), written[i].text) << written[i].name;
    }
    // Each box alone, and neither, to show which one owns which bit.
    for (const auto& [box1, box2, text] : {std::tuple{0, 1, "2"}, std::tuple{1, 0, "1"}, std::tuple{0, 0, "0"}})
    {
        p.lfoPage[0] = box1;
        p.lfoPage[1] = box2;
        EXPECT_EQ(xmlOf(save(p))->getStringAttribute("lfoPages"), text);
    }
    // Without a current patch name there is no "presetName".
    AshfenProcessor fresh;
    EXPECT_FALSE(xmlOf(save(fresh))->hasAttribute("presetName"));
}

// What each attribute of a loaded state does, absent or with a value. The state is a fresh
// instance's save with one attribute changed; the instance loading it has every attribute's effect
// set to something else first.
TEST(Tables, StateAttributesAsRead)
{
    struct Row
    {
        // The one attribute this row changes; the others stay as a fresh instance saves them.
        const char* attribute;
        const char* text; // nullptr: removed from the state
        // From here on, what the loading instance must hold afterwards.
        const char* links;
        int editorSize, page1, page2;
        const char* presetName; // in the live state afterwards; nullptr: absent
    };
    // An absent attribute means the default, not "leave as it is": links are cleared, the editor
    // goes back to 784 and both pages to 0, whatever the instance had before.
    const Row rows[] = {
        {"lfoLinks", "damp:4 channel:3", "channel:3 damp:4", 784, 0, 0, nullptr},
        {"lfoLinks", "", "", 784, 0, 0, nullptr},
        {"lfoLinks", nullptr, "", 784, 0, 0, nullptr},
        {"editorSize", "612", "", 612, 0, 0, nullptr},
        {"editorSize", nullptr, "", 784, 0, 0, nullptr},
        {"lfoPages", "0", "", 784, 0, 0, nullptr},
        {"lfoPages", "1", "", 784, 1, 0, nullptr},
        {"lfoPages", "2", "", 784, 0, 1, nullptr},
        {"lfoPages", "3", "", 784, 1, 1, nullptr},
        {"lfoPages", nullptr, "", 784, 0, 0, nullptr},
        {"presetName", "dusk", "", 784, 0, 0, "dusk"},
        {"editorWidth", "1000", "", 784, 0, 0, nullptr}, // older versions' attributes ride along unread
        {"uiScale", "1.5", "", 784, 0, 0, nullptr},
    };
    for (const auto& row : rows)
    {
        AshfenProcessor source;
        auto xml = xmlOf(save(source));
        if (row.text != nullptr)
            xml->setAttribute(row.attribute, row.text);
        else
            xml->removeAttribute(row.attribute);

        // The instance starts with values of its own. The link level:2, the size 900 and the name
        // "before" are in no row's expected result, so if one of them is left over, the load did
        // not reset it.
        AshfenProcessor p;
        p.bank.assignmentsFromString("level:2");
        p.editorSize = 900;
        p.lfoPage[0] = 1;
        p.lfoPage[1] = 1;
        p.parameters.state.setProperty("presetName", "before", nullptr);
        load(p, *xml);
        const auto what = juce::String(row.attribute) + "=" + (row.text ? row.text : "(absent)");
        EXPECT_EQ(p.bank.assignmentsToString(), row.links) << what;
        EXPECT_EQ(p.editorSize.load(), row.editorSize) << what;
        EXPECT_EQ(p.lfoPage[0].load(), row.page1) << what;
        EXPECT_EQ(p.lfoPage[1].load(), row.page2) << what;
        // Loading replaces the live state as a whole, so the earlier name must be gone when the
        // loaded state has none.
        EXPECT_EQ(p.parameters.state.hasProperty("presetName"), row.presetName != nullptr) << what;
        if (row.presetName != nullptr)
            EXPECT_EQ(p.parameters.state.getProperty("presetName").toString(), row.presetName) << what;
        const juce::String name(row.attribute);
        // Older attributes have no effect on the editor, yet they stay in the state as properties
        // with their text unchanged.
        if (row.text != nullptr && (name == "editorWidth" || name == "uiScale"))
            EXPECT_EQ(p.parameters.state.getProperty(row.attribute).toString(), row.text) << what;
        // Whatever was loaded, a save writes the current frame count.
        EXPECT_EQ(xmlOf(save(p))->getStringAttribute("lfoFrames"), "32") << what;
    }
}

// Older states without the unipolar switches: each missing one goes off, whichever LFO it is.
TEST(Tables, EveryMissingUnipolarSwitchGoesOff)
{
    for (int missing = 1; missing <= 4; ++missing)
    {
        AshfenProcessor source;
        // All four are saved as on, so the three that remain in the state must come back as on.
        for (int n = 1; n <= 4; ++n)
            setPlain(source, Bank::pid(n, "Uni"), 1.0f);
        auto xml = xmlOf(save(source));
        // Each parameter is a child element with its id and value. Taking one out makes the state
        // look like one saved before that switch existed.
        xml->removeChildElement(xml->getChildByAttribute("id", Bank::pid(missing, "Uni")), true);
        // The loading instance has all four on as well. A missing switch that was simply skipped
        // would stay on, and the check would catch it.
        AshfenProcessor p;
        for (int n = 1; n <= 4; ++n)
            setPlain(p, Bank::pid(n, "Uni"), 1.0f);
        load(p, *xml);
        for (int n = 1; n <= 4; ++n)
            EXPECT_EQ(plain(p, Bank::pid(n, "Uni")), n == missing ? 0.0f : 1.0f)
                << "LFO " << n << " of a state without lfo" << missing << "Uni";
    }
}

// The envelope's text is min(length, size − 8) bytes from offset 8: the zero byte after it is the
// framework's habit, not something a reader may need.
TEST(Tables, EnvelopeWithoutItsZeroByteLoads)
{
    AshfenProcessor source;
    // Any value other than the default of 30 would do: it shows that the text was really read.
    setPlain(source, "dlWear", 12.0f);
    const auto xml = xmlOf(save(source))->toString(juce::XmlElement::TextFormat().singleLine());
    juce::MemoryOutputStream out;
    out.writeInt(0x21324356);
    // The second of the two 32-bit numbers that make up the 8 bytes before the text. It counts the
    // text in bytes, not characters.
    out.writeInt((int)xml.getNumBytesAsUTF8());
    // No zero byte follows, so the block is exactly 8 bytes longer than the text. A reader that
    // took off 9 bytes, as xmlOf() does, would lose the closing bracket.
    out.write(xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    const auto block = out.getMemoryBlock();
    AshfenProcessor p;
    p.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_FLOAT_EQ(plain(p, "dlWear"), 12.0f);
}

// States saved when the shape list was shorter: a shape value v saved with `frames` shapes becomes
// v × (frames − 1) / 31 for 2 ≤ frames ≤ 31 (absent means 26); any other count leaves it.
TEST(Tables, ShapesOfOlderStatesAreRescaledByTheirFrameCount)
{
    struct Row
    {
        const char* frames; // nullptr: absent
        // What each saved value is multiplied by; 1 leaves it alone.
        double scale;
    };
    // v × (frames − 1) is the old position in the list, and dividing by 31 gives the same position
    // in the list of 32. The last of 26 shapes, saved as 1, becomes 25 / 31, which is still entry
    // 25. The counts 1 and 2, and 31 and 32, test both sides of each limit.
    const Row rows[] = {{nullptr, 25.0 / 31}, {"0", 1},          {"1", 1},          {"2", 1.0 / 31},
                        {"3", 2.0 / 31},      {"26", 25.0 / 31}, {"30", 29.0 / 31}, {"31", 30.0 / 31},
                        {"32", 1},            {"33", 1},         {"-4", 1},         {"1000", 1}};
    // The four LFOs get different values, so an LFO that was missed or scaled twice would show.
    // The 0 must stay 0 at any scale.
    const float saved[4] = {1.0f, 0.5f, 0.25f, 0.0f}; // normalised shape values of LFOs 1 to 4
    for (const auto& row : rows)
    {
        AshfenProcessor source;
        for (int n = 1; n <= 4; ++n)
            source.parameters.getParameter(Bank::pid(n, "Shape"))->setValueNotifyingHost(saved[n - 1]);
        auto xml = xmlOf(save(source));
        if (row.frames != nullptr)
            xml->setAttribute("lfoFrames", row.frames);
        else
            xml->removeAttribute("lfoFrames");
        AshfenProcessor p;
        load(p, *xml);
        // Shape values run from 0 to 1 in their own units too, so the saved value can be compared
        // without converting it.
        for (int n = 1; n <= 4; ++n)
            EXPECT_NEAR(plain(p, Bank::pid(n, "Shape")), saved[n - 1] * row.scale, 1e-6)
                << "lfoFrames " << (row.frames ? row.frames : "absent") << ", LFO " << n;
    }
}

// A value the host state gives for a parameter: numbers outside the range are held to it, and one
// that is not a number leaves the parameter as it was.
TEST(Tables, StateValuesOutsideTheRangeOrNotANumber)
{
    struct Row
    {
        const char* id;
        // The text as it would stand in the state, so the way numbers are read from text is tested
        // along with the limits.
        const char* value;
        float expected; // unless `keeps`
        bool keeps;     // the value before the load stays (the parameter is set to 42 % of its range first)
    };
    // Infinities are held to the ends like any large number; only "nan" keeps the old value.
    // Stepped parameters round to the nearest step: 3.4 semitones of rvPitch become 3, and 0.7 of
    // osc becomes 1.
    const Row rows[] = {
        {"damp", "nan", 0, true},      {"damp", "-nan", 0, true},      {"volume", "nan", 0, true},
        {"lfo1Shape", "nan", 0, true}, {"damp", "1e30", 100, false},   {"damp", "-1e30", 0, false},
        {"damp", "inf", 100, false},   {"damp", "-inf", 0, false},     {"volume", "7.5", 6, false},
        {"volume", "-40", -36, false}, {"channel", "0", 1, false},     {"circuit", "9", 2, false},
        {"rvPitch", "3.4", 3, false},  {"osc", "0.7", 1, false},       {"lfo2Depth", "-3", -1, false},
        {"damp", "12.5", 12.5f, false},
    };
    for (const auto& row : rows)
    {
        AshfenProcessor source;
        auto xml = xmlOf(save(source));
        xml->getChildByAttribute("id", row.id)->setAttribute("value", row.value);
        AshfenProcessor p;
        // Moves the parameter off its default first. Damp sits at 42 and not 45, so "kept as it
        // was" can be told from "reset to its default".
        p.parameters.getParameter(row.id)->setValueNotifyingHost(0.42f);
        const float before = plain(p, row.id);
        load(p, *xml);
        const float now = plain(p, row.id);
        const auto what = juce::String(row.id) + "=" + row.value;
        EXPECT_TRUE(std::isfinite(now)) << what;
        EXPECT_FLOAT_EQ(now, row.keeps ? before : row.expected) << what;
        EXPECT_FLOAT_EQ(plain(p, "dlWear"), 30.0f) << what << ": the rest of the state still loads";
        // What is saved next loads back to itself.
        const auto again = save(p);
        // A second instance loads what the first one saved. The comparison is exact: once a value
        // has been brought into its range, saving and loading may not shift it any further.
        AshfenProcessor copy;
        copy.setStateInformation(again.getData(), (int)again.getSize());
        EXPECT_EQ(plain(copy, row.id), now) << what;
    }
}

// ---------------------------------------------------------------------------------------------
// The factory patch "reykjavik", value by value as its text gives them, in its order.

struct PatchValue
{
    const char* id;
    // Kept as text because the first test compares the characters, down to the last digit; the
    // second one turns it into a number.
    const char* text;
};

// All the parameters except the four unipolar switches, hence 66 and not 70. The ids are sorted as
// text, so "route10" comes before "route2", and the rows must stay in this order because the test
// below walks both lists side by side.
const PatchValue kReykjavik[66] = {
    {"channel", "5.0"},
    {"circuit", "1.0"},
    {"damp", "46.79999923706055"},
    {"dlFeedback", "87.60000610351562"},
    {"dlFilter", "32.4000129699707"},
    {"dlReturn", "81.40000152587891"},
    {"dlSync", "1.0"},
    {"dlTime", "0.7080000042915344"},
    {"dlWear", "92.40000152587891"},
    {"dryWet", "100.0"},
    {"feedback", "26.80000114440918"},
    {"fxSolo", "0.0"},
    {"level", "0.0"},
    {"lfo1Depth", "1.0"},
    {"lfo1Rate", "0.6159999966621399"},
    {"lfo1Shape", "0.8020000457763672"},
    {"lfo1Sync", "1.0"},
    {"lfo2Depth", "1.0"},
    {"lfo2Rate", "0.1259999871253967"},
    {"lfo2Shape", "0.0"},
    {"lfo2Sync", "0.0"},
    {"lfo3Depth", "1.0"},
    {"lfo3Rate", "0.6359999775886536"},
    {"lfo3Shape", "0.5820000171661377"},
    {"lfo3Sync", "1.0"},
    {"lfo4Depth", "1.0"},
    {"lfo4Rate", "0.449999988079071"},
    {"lfo4Shape", "0.5640000104904175"},
    {"lfo4Sync", "0.0"},
    {"limit", "0.0"},
    {"model", "1.0"},
    {"osc", "1.0"},
    {"radiate", "0.0"},
    {"resonance", "19.59999656677246"},
    {"response", "25.60000419616699"},
    {"route1", "0.0"},
    {"route10", "0.0"},
    {"route2", "0.0"},
    {"route3", "1.0"},
    {"route4", "0.0"},
    {"route5", "2.0"},
    {"route6", "0.0"},
    {"route7", "1.0"},
    {"route8", "2.0"},
    {"route9", "2.0"},
    {"rvDecay", "80.0"},
    {"rvPitch", "12.0"},
    {"rvReturn", "79.59999847412109"},
    {"rvSize", "83.40000152587891"},
    {"rvTone", "62.80000305175781"},
    {"send1", "0.0"},
    {"send10", "0.0"},
    {"send2", "0.0"},
    {"send3", "85.36272430419922"},
    {"send4", "0.0"},
    {"send5", "84.83258819580078"},
    {"send6", "0.0"},
    {"send7", "90.15066528320312"},
    {"send8", "85.56919097900391"},
    {"send9", "89.89118194580078"},
    {"shift", "-1.536000967025757"},
    {"spread", "100.0"},
    {"spreadMode", "2.0"},
    {"strike", "100.0"},
    {"volume", "3.576278686523438e-7"},
    {"width", "5.599997043609619"},
};

TEST(Tables, FactoryPatchTextHoldsEveryValueAsWritten)
{
    const auto xml = juce::parseXML(juce::String(ashfen::patches::kReykjavik));
    // Stops here if the text does not parse, since the lines below go through the pointer.
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("presetName"), "reykjavik");
    EXPECT_EQ(xml->getStringAttribute("lfoLinks"), "channel:3 damp:4 response:2 shift:2 strike:1");
    // Without a frame count a state is taken to have 26 shapes, which decides how the shape values
    // below are scaled on loading.
    EXPECT_FALSE(xml->hasAttribute("lfoFrames"));
    // Must hold before the loop, which uses the same counter for the children and the table and
    // would run past its end on a longer patch.
    ASSERT_EQ(xml->getNumChildElements(), 66);
    int k = 0;
    for (auto* child : xml->getChildIterator())
    {
        EXPECT_EQ(child->getStringAttribute("id"), kReykjavik[k].id) << k;
        EXPECT_EQ(child->getStringAttribute("value"), kReykjavik[k].text) << kReykjavik[k].id;
        ++k;
    }
}

TEST(Tables, FactoryPatchLoadsEveryValue)
{
    // Declared first, so it is in place before the processor and the store are built and goes away
    // after them.
    ashfen::testing::TempHome home;
    AshfenProcessor p;
    mirva::ui::PresetStore store{p.parameters, "ashfen"};
    // The store must be tied to the patches and the processor before a factory patch is asked for.
    ashfen::patches::attach(store, p);
    // The switches and damp are moved away from what the patch gives, so the checks below can pass
    // only if the load changes them.
    for (int n = 1; n <= 4; ++n)
        setPlain(p, Bank::pid(n, "Uni"), 1.0f);
    setPlain(p, "damp", 3.0f);
    // Counted from 0 or not, index 1 has to bring up "reykjavik", as the next check confirms.
    store.loadFactory(1);

    EXPECT_EQ(store.current(), "reykjavik");
    EXPECT_EQ(p.bank.assignmentsToString(), "channel:3 damp:4 response:2 shift:2 strike:1");
    for (const auto& v : kReykjavik)
    {
        // Example: lfo1Shape is 0.802, position 20.05 of the old 0 to 25. Times 25 / 31 it is
        // about 0.647, which is again position 20.05 of the new 0 to 31.
        double expected = juce::String(v.text).getDoubleValue();
        // Saved with 26 shapes (no "lfoFrames"): each shape keeps its wave as v × 25 / 31.
        if (juce::String(v.id).endsWith("Shape"))
            expected *= 25.0 / 31.0;
        // The parameters hold single precision, so the tolerance grows with the size of the value.
        EXPECT_NEAR(plain(p, v.id), expected, 1e-6 * std::max(1.0, std::abs(expected))) << v.id;
    }
    for (int n = 1; n <= 4; ++n)
        EXPECT_EQ(plain(p, Bank::pid(n, "Uni")), 0.0f) << "the patch has no unipolar switches: off";
}
} // namespace
