// Model b of the band gates: a lamp-driven light-dependent resistor in a two-node RC network.
// The lamp envelope follows the gate target, the resistance follows the light, and the network
// (node A on C2 fed through R, node B on C1 loaded by Rx + Ron) turns down and darkens as it closes.
#pragma once

#include "kit/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

namespace ashfen::vactrol
{
constexpr double C1 = 1e-9;                  // 1 nF
constexpr double C2 = 2.2e-10;               // 220 pF
constexpr double Ron = 1450.096151189588;    // ohms at full light
constexpr double kMinCurrent = 1.01e-5;      // lamp current dark, amperes (10.1 µA)
constexpr double kCurrentSpan = 3960.3960396039606; // 40 mA / 10.1 µA
constexpr double kLawExponent = 1.4;
constexpr double kLawScale = 3.4645912;
constexpr double kLawFloor = 1136.2129956;

// Load resistor and feedback factor of each circuit variant ("vca", "both", "filter").
struct Variant
{
    double rx, k;
};
constexpr Variant kVariants[3] = {{5000.0, 0.0}, {5000000.0, 0.0}, {5000000.0, 235.0 / 11.0}};

// scale / (I0 × span^x)^1.4 written as one exponential: (scale / I0^1.4) × e^(-1.4 ln(span) x).
inline const double kDarkExcess = kLawScale / std::pow(kMinCurrent, kLawExponent);
inline const double kLightRate = -kLawExponent * std::log(kCurrentSpan);

// The light the law takes for a lamp envelope value (0 dark .. 1 full light). Variant 0 takes
// the light to the power 0.4, so its resistance falls faster at low light.
inline double lawLight(float light, int variant)
{
    double x = light;
    if (variant == 0)
        x = std::pow(std::max(x, 0.0), 0.4);
    return std::clamp(x, 0.0, 1.0);
}

// Resistance for two such lights at once. Lamp current 10.1 µA .. 40 mA, resistance ~34.2 MΩ ..
// Ron. Inline, as lampStep: both run per band and chunk while a lamp moves.
[[gnu::always_inline]] inline mirva::dsp::Vec2d resistances(mirva::dsp::Vec2d lawLights)
{
    return kDarkExcess * mirva::dsp::expNonPositive(kLightRate * lawLights) + kLawFloor;
}

// Resistance for a lamp envelope value: one lane of the above.
inline double resistance(float light, int variant)
{
    return resistances(mirva::dsp::Vec2d{} + lawLight(light, variant))[0];
}

// One chunk of the lamp envelope from s towards target. riseScale and fallScale are the
// response- and damp-dependent time scales, speed the band's tolerance and wobble factor.
// The bank steps four lamps at once; one lamp alone is one lane of that.
[[gnu::always_inline]] inline mirva::dsp::Vec4f lampSteps(mirva::dsp::Vec4f s, mirva::dsp::Vec4f target, float riseScale,
                                                          float fallScale, mirva::dsp::Vec4f speed, float chunkSeconds)
{
    // The lamp brightens quickly and dims slowly, and the brighter it is the slower it dims.
    const mirva::dsp::Vec4f rise = 0.0002f + riseScale * (1.0f - 0.8f * s);
    const mirva::dsp::Vec4f fall = 0.004f + fallScale * (1.0f - 0.88f * s);
    const mirva::dsp::Vec4f tau = mirva::dsp::select4(s < target, rise, fall) / speed;
    return s + (target - s) * (1.0f - mirva::dsp::expNonPositive(-chunkSeconds / tau));
}

inline float lampStep(float s, float target, float riseScale, float fallScale, float speed, float chunkSeconds)
{
    using mirva::dsp::Vec4f;
    return lampSteps(Vec4f{} + s, Vec4f{} + target, riseScale, fallScale, Vec4f{} + speed, chunkSeconds)[0];
}

// The network of one channel, integrated with the trapezoidal rule in double precision.
struct Circuit
{
    double step = 1.0 / 48000.0; // seconds per sample
    double stateA = 0.0, stateB = 0.0, lastInput = 0.0;
    double i00 = 0.0, i10 = 0.0, i01 = 0.0, i11 = 0.0;
    double p11 = 0.0, p21 = 0.0, p12 = 0.0, p22 = 0.0;
    double inputGain = 0.0, outputGain = 0.0;

    // Rebuilds the solver for resistance r (ohms) and variant 0..2.
    void build(double r, int variant);
    void clear() { stateA = stateB = lastInput = 0.0; }

    inline float process(float input)
    {
        const double u = input;
        const double p = p11 * stateA + p21 * stateB + inputGain * (u + lastInput);
        const double q = p12 * stateA + p22 * stateB;
        lastInput = u;
        stateA = i00 * p + i10 * q;
        stateB = i01 * p + i11 * q;
        // A runaway (or non-finite) state is dropped, not propagated.
        if (!(std::fabs(stateA) < 1e6))
            stateA = 0.0;
        if (!(std::fabs(stateB) < 1e6))
            stateB = 0.0;
        return static_cast<float>(stateB * outputGain);
    }
};
} // namespace ashfen::vactrol
