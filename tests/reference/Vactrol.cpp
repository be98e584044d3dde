/*
 * A light level follows its target, is turned into a resistance, and that resistance sets the
 * coefficients of a two-state network which then filters the signal. Building must come before
 * processing, as all coefficients start at 0 and give silence. It leaves the states alone, so the
 * resistance can change while sound passes.
 */
#include "reference/Vactrol.h"

#include <algorithm>
#include <cmath>

namespace ashfen::reference::vactrol
{
float envelope(float s, float target, float v, float riseScale, float fallScale, double chunkSec)
{
    // Both time constants shrink as s grows, so a bright lamp reacts faster. The exponential step
    // below cannot overshoot, however long the chunk.
    double tau = s < target ? 0.0002 + riseScale * (1.0 - 0.8 * s) : 0.004 + fallScale * (1.0 - 0.88 * s);
    tau /= v;
    return static_cast<float>(s + (target - s) * (1.0 - std::exp(-chunkSec / tau)));
}

double resistance(float light, int variant)
{
    double x = variant == 0 ? std::pow(static_cast<double>(light), 0.4) : static_cast<double>(light);
    x = std::clamp(x, 0.0, 1.0);
    const double current = 1.01e-5 * std::pow(3960.3960396039606, x); // 10.1 uA dark to 40 mA lit
    // Darkness gives about 34 megohms, full light about 1450 ohms, which is kRon.
    return 3.4645912 / std::pow(current, 1.4) + 1136.2129956;
}

void Circuit::build(double R, int variant)
{
    const double rx = variant == 0 ? 5000.0 : 5000000.0;
    const double K = variant == 2 ? 235.0 / 11.0 : 0.0;
    const double k = 1.0 + K, h = step / 2.0;
    const double a11 = -2.0 / (R * kC2 * k);
    const double a12 = 1.0 / (R * kC1 * k);
    const double a21 = (1.0 / (R * kC2)) * (1.0 - 1.4 * K / k);
    const double a22 = 0.7 * K / (R * kC1 * k) - (1.0 / R + 1.0 / (rx + kRon)) / kC1;
    const double b = 1.0 / (R * kC2);
    // The i terms are the inverse of (I − hA), the p terms are I + hA; together they make one
    // trapezoidal step.
    const double det = (1.0 - h * a11) * (1.0 - h * a22) - h * h * a12 * a21;
    i00 = (1.0 - h * a22) / det;
    i10 = h * a21 / det;
    i01 = h * a12 / det;
    i11 = (1.0 - h * a11) / det;
    p11 = 1.0 + h * a11;
    p21 = h * a21;
    p12 = h * a12;
    p22 = 1.0 + h * a22;
    inputGain = h * b;
    const double rho = rx / (rx + kRon);
    // About 1.58 for variant 0, whose load rx is small, and nearly 1 for the others.
    outputGain = (2.0 - rho) / rho;
}

float Circuit::process(double u)
{
    const double P = p11 * stateA + p21 * stateB + inputGain * (u + lastInput);
    const double Q = p12 * stateA + p22 * stateB;
    lastInput = u;
    stateA = i00 * P + i10 * Q;
    stateB = i01 * P + i11 * Q;
    // A runaway state (or a non-finite one) is dropped, not propagated.
    if (!(std::fabs(stateA) < 1e6))
        stateA = 0.0;
    // Negated so that NaN, which fails every comparison, is caught too.
    if (!(std::fabs(stateB) < 1e6))
        stateB = 0.0;
    return static_cast<float>(stateB * outputGain);
}
} // namespace ashfen::reference::vactrol
