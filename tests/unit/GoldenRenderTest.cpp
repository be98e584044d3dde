// Golden renders: the five costly states of the processor, 5 s each at 48 kHz in blocks of 256
// from fixed noise and the gate bank's fixed seed, compared with reference measurements stored in
// tests/golden/ (third-octave spectrum of each output channel and the level of each band's gate,
// in dB, within 0.5 dB; for the chaotic full-feedback states only the gate levels and each
// channel's total level, averaged over renders with the input nudged by millionths). Where neither osc nor feedback makes the output sensitive to rounding,
// every 97th output sample is stored too and must agree within -90 dBFS. They guard speed work on
// the engine: the same sound, less CPU.
// The references were written once by the build before any such work:
//   ASHFEN_GOLDEN_WRITE=1 build/tests/ashfen_tests --gtest_filter='Golden*'
#include "PresetTestHome.h"
#include "tests/support/Scenarios.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr double kSeconds = 5.0;
constexpr std::size_t kFft = 1u << 17;
constexpr double kFloorDb = -100.0; // quieter bands compare as this
constexpr double kToleranceDb = 0.5;
constexpr std::size_t kSampleStride = 97;
const double kSampleTolerance = std::pow(10.0, -90.0 / 20.0);
// A chaotic render's total level is one draw from a spread: nudging the input level of "full" by
// a few millionths moves its 5 s totals by up to 0.65 dB (standard deviation 0.16 dB over 40
// nudges), so a single render failed a 0.5 dB check on rounding alone in 4 of 30 tries. Its
// totals are compared as the mean over this many renders, the input level nudged by 0, 1, ..
// millionths; a fault that moves the level moves every render, and so the mean, with it.
constexpr int kChaoticRuns = 8;

// A scenario's rig, recording its output and each band's gate level once per block.
struct Render
{
    ashfen::scenarios::Rig rig{kRate, kBlock};
    std::vector<float> out[2];
    double gateSquares[ashfen::kBands] = {};
    long blocks = 0;

    void run(double seconds, float gain)
    {
        for (long i = rig.blocksFor(seconds); i > 0; --i)
        {
            rig.block(gain);
            for (int c = 0; c < 2; ++c)
                out[c].insert(out[c].end(), rig.buffer.getReadPointer(c), rig.buffer.getReadPointer(c) + kBlock);
            for (int band = 0; band < ashfen::kBands; ++band)
            {
                const double g = rig.processor->engine.gateLevels[band].load();
                gateSquares[band] += g * g;
            }
            ++blocks;
        }
    }
};

// Power spectrum (|X|^2 of a Hann-windowed FFT) of x[begin, begin + kFft).
std::vector<double> powerSpectrum(const std::vector<float>& x, std::size_t begin)
{
    constexpr double pi = 3.141592653589793;
    std::vector<std::complex<double>> a(kFft);
    for (std::size_t i = 0; i < kFft; ++i)
        a[i] = x[begin + i] * (0.5 - 0.5 * std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(kFft)));
    for (std::size_t i = 1, j = 0; i < kFft; ++i)
    {
        std::size_t bit = kFft >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }
    for (std::size_t len = 2; len <= kFft; len <<= 1)
    {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi / static_cast<double>(len));
        for (std::size_t i = 0; i < kFft; i += len)
        {
            std::complex<double> w = 1.0;
            for (std::size_t k = 0; k < len / 2; ++k, w *= step)
            {
                const auto u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
            }
        }
    }
    std::vector<double> p(kFft / 2);
    for (std::size_t k = 0; k < p.size(); ++k)
        p[k] = std::norm(a[k]);
    return p;
}

double db(double power) { return std::max(kFloorDb, 10.0 * std::log10(std::max(power, 1e-30))); }

// dB of the mean square of each output channel over the whole render.
void totals(const Render& r, double (&level)[2])
{
    for (int c = 0; c < 2; ++c)
    {
        double square = 0.0;
        for (float x : r.out[c])
            square += static_cast<double>(x) * x;
        level[c] = db(square / static_cast<double>(r.out[c].size()));
    }
}

// The measurements of a render, by name: "L 1000" (third-octave band of the left output around
// 1000 Hz, dB of its mean square), "gate 3" (rms of band 3's gate level, dB).
std::map<std::string, double> measure(const Render& r)
{
    std::map<std::string, double> m;
    const char* names[2] = {"L", "R"};
    std::map<int, double> octaves; // both channels, three third-octaves each, by the middle one's index
    double level[2];
    totals(r, level);
    for (int c = 0; c < 2; ++c)
    {
        m["total " + std::string(names[c])] = level[c];
        // Two windows, the first and the last kFft samples, averaged.
        const auto a = powerSpectrum(r.out[c], 0);
        const auto b = powerSpectrum(r.out[c], r.out[c].size() - kFft);
        for (int k = -16; k <= 12; ++k) // 25 Hz .. 16 kHz
        {
            const double centre = 1000.0 * std::pow(2.0, k / 3.0);
            const double lo = centre * std::pow(2.0, -1.0 / 6.0), hi = centre * std::pow(2.0, 1.0 / 6.0);
            double sum = 0.0;
            for (std::size_t i = 1; i < a.size(); ++i)
            {
                const double f = static_cast<double>(i) * kRate / static_cast<double>(kFft);
                if (f >= lo && f < hi)
                    sum += 0.5 * (a[i] + b[i]);
            }
            // Parseval with the Hann window's power gain 3/8, both sides of the spectrum.
            const double power = 2.0 * sum / (static_cast<double>(kFft) * static_cast<double>(kFft) * 0.375);
            m[std::string(names[c]) + " " + std::to_string(static_cast<int>(std::lround(centre)))] = db(power);
            octaves[k - ((k + 16) % 3) + 1] += power;
        }
    }
    for (const auto& [k, power] : octaves)
        m["octave " + std::to_string(static_cast<int>(std::lround(1000.0 * std::pow(2.0, k / 3.0))))] = db(power);
    for (int i = 0; i < ashfen::kBands; ++i)
        m["gate " + std::to_string(i + 1)] = db(r.gateSquares[i] / static_cast<double>(r.blocks));
    return m;
}

struct Scenario
{
    const char* name;
    bool exact;   // no osc, no feedback: samples are compared too
    bool chaotic; // only the gate levels and the total levels are compared
};

const Scenario kScenarios[] = {
    {"reykjavik", false, false},
    // Full feedback with osc makes this one chaotic: scaling a single tanh argument by 1 + 1e-6
    // moved its third-octave levels over 5 s by up to 2.3 dB (and whole octaves by 1.2 dB), so a
    // 0.5 dB spectrum check could not tell rounding from a fault here. (Its reference was
    // recorded under the name "worst", which now names the costlier state below.)
    {"full", false, true},
    // "full" with every knob moving, feedback up to 100 among them: chaotic too. Its reference
    // was written later than the others, by the build that brought the state in.
    {"worst", false, true},
    {"init", true, false},
    {"idle", false, false},
};

const ashfen::scenarios::Scenario* find(const char* name)
{
    for (const auto& s : ashfen::scenarios::kAll)
        if (std::string(s.name) == name)
            return &s;
    return nullptr;
}

class Golden : public ::testing::TestWithParam<Scenario>
{
protected:
    ashfen::testing::TempHome home; // the preset store looks for the user's folder
};

TEST_P(Golden, RenderMatchesTheStoredReference)
{
    const Scenario& s = GetParam();
    const auto* state = find(s.name);
    ASSERT_NE(state, nullptr) << s.name;
    Render r;
    ASSERT_TRUE(state->setup(r.rig)) << s.name << ": state not reached";
    r.run(kSeconds, state->inputGain);
    auto now = measure(r);
    if (s.chaotic)
    {
        const char* names[2] = {"L", "R"};
        double sum[2], low[2], high[2];
        for (int c = 0; c < 2; ++c)
            sum[c] = low[c] = high[c] = now["total " + std::string(names[c])];
        for (int k = 1; k < kChaoticRuns; ++k)
        {
            Render nudged;
            ASSERT_TRUE(state->setup(nudged.rig)) << s.name << ": state not reached";
            nudged.run(kSeconds, state->inputGain * (1.0f + 1e-6f * static_cast<float>(k)));
            double level[2];
            totals(nudged, level);
            for (int c = 0; c < 2; ++c)
            {
                sum[c] += level[c];
                low[c] = std::min(low[c], level[c]);
                high[c] = std::max(high[c], level[c]);
            }
        }
        for (int c = 0; c < 2; ++c)
        {
            now["total " + std::string(names[c])] = sum[c] / kChaoticRuns;
            std::printf("[golden] %s: total %s over %d renders %.3f dB (each %.3f .. %.3f)\n", s.name, names[c],
                        kChaoticRuns, sum[c] / kChaoticRuns, low[c], high[c]);
        }
    }

    const juce::File folder = juce::File(ASHFEN_SOURCE_DIR).getChildFile("tests/golden");
    const juce::File file = folder.getChildFile(juce::String(s.name) + ".txt");
    const juce::File samples = folder.getChildFile(juce::String(s.name) + ".samples");
    if (std::getenv("ASHFEN_GOLDEN_WRITE") != nullptr)
    {
        folder.createDirectory();
        if (s.exact)
        {
            std::ostringstream text;
            text.precision(9);
            for (std::size_t i = 0; i < r.out[0].size(); i += kSampleStride)
                text << i << ' ' << r.out[0][i] << ' ' << r.out[1][i] << '\n';
            ASSERT_TRUE(samples.replaceWithText(text.str()));
        }
        std::ostringstream text;
        text << "# " << s.name << ": 5 s at 48 kHz, blocks of 256; dB per third-octave band and per gate\n";
        for (const auto& [key, value] : now)
            text << key << ' ' << value << '\n';
        ASSERT_TRUE(file.replaceWithText(text.str()));
        GTEST_SKIP() << "wrote " << file.getFullPathName();
    }

    ASSERT_TRUE(file.existsAsFile()) << "no reference " << file.getFullPathName();
    std::istringstream in(file.loadFileAsString().toStdString());
    std::string line;
    int compared = 0;
    double largest = 0.0; // of the differences checked, to show how much of the tolerance is used
    std::string largestKey;
    while (std::getline(in, line))
    {
        if (line.empty() || line[0] == '#')
            continue;
        const auto cut = line.rfind(' ');
        const std::string key = line.substr(0, cut);
        const double want = std::stod(line.substr(cut + 1));
        const auto got = now.find(key);
        ASSERT_NE(got, now.end()) << key;
        ++compared;
        if (s.chaotic && key.rfind("gate ", 0) != 0 && key.rfind("total ", 0) != 0)
            continue;
        EXPECT_NEAR(got->second, want, kToleranceDb) << s.name << ": " << key;
        if (std::fabs(got->second - want) > largest)
        {
            largest = std::fabs(got->second - want);
            largestKey = key;
        }
    }
    EXPECT_EQ(compared, static_cast<int>(now.size()));
    std::printf("[golden] %s: largest difference %.3f dB (%s) of %.1f dB allowed\n", s.name, largest,
                largestKey.c_str(), kToleranceDb);

    if (!s.exact)
        return;
    ASSERT_TRUE(samples.existsAsFile()) << "no reference " << samples.getFullPathName();
    std::istringstream stored(samples.loadFileAsString().toStdString());
    std::size_t index = 0, count = 0;
    double left = 0.0, right = 0.0, peak = 0.0;
    while (stored >> index >> left >> right)
    {
        ASSERT_LT(index, r.out[0].size());
        peak = std::max({peak, std::fabs(r.out[0][index] - left), std::fabs(r.out[1][index] - right)});
        ++count;
    }
    EXPECT_EQ(count, (r.out[0].size() + kSampleStride - 1) / kSampleStride);
    EXPECT_LT(peak, kSampleTolerance) << s.name << ": peak difference " << 20.0 * std::log10(peak + 1e-30) << " dBFS";
    std::printf("[golden] %s: peak sample difference %.1f dBFS of -90 allowed\n", s.name, 20.0 * std::log10(peak + 1e-30));
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Golden, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
