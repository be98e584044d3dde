// Model b of the gate: a lamp envelope drives a light-dependent resistor R, and the band's signal
// passes a two-node RC network whose two resistors are R. Double precision, one sample at a time,
// trapezoidal integration.
#pragma once

namespace ashfen::reference::vactrol
{
constexpr double kC1 = 1e-9;   // node B, 1 nF
constexpr double kC2 = 2.2e-10; // node A, 220 pF
constexpr double kRon = 1450.096151189588; // R at full light

// One step of the lamp envelope s towards target over a chunk of chunkSec seconds, at speed v.
float envelope(float s, float target, float v, float riseScale, float fallScale, double chunkSec);

// The resistance at light level `light` 0..1 for a circuit variant 0..2.
double resistance(float light, int variant);

// One channel's network.
struct Circuit
{
    double step = 1.0 / 48000.0;
    double stateA = 0.0, stateB = 0.0, lastInput = 0.0;
    double i00 = 0, i10 = 0, i01 = 0, i11 = 0, p11 = 0, p21 = 0, p12 = 0, p22 = 0, inputGain = 0, outputGain = 0;

    // The solver's coefficients for resistance R in a circuit variant.
    void build(double R, int variant);

    // One sample of the band value u; returns node B times the output gain.
    float process(double u);

    void clear() { stateA = stateB = lastInput = 0.0; }
};
} // namespace ashfen::reference::vactrol
