// Lamp law, lamp envelope and the RC network's trapezoidal solver.
#include "engine/Vactrol.h"

#include <algorithm>

namespace ashfen::vactrol
{
namespace
{
// 1 / (Rx + Ron) of each variant.
const double kLoadConductance[3] = {1.0 / (kVariants[0].rx + Ron), 1.0 / (kVariants[1].rx + Ron),
                                    1.0 / (kVariants[2].rx + Ron)};
} // namespace

void Circuit::build(double r, int variant)
{
    const Variant& v = kVariants[std::clamp(variant, 0, 2)];
    const double k = 1.0 + v.k;
    const double h = step / 2.0;

    // Three divisions instead of eleven: this runs per band and chunk while a lamp moves.
    const double ir = 1.0 / r;
    const double irk = ir / k;
    const double a11 = -2.0 * irk / C2;
    const double a12 = irk / C1;
    const double a21 = (ir / C2) * (1.0 - 1.4 * v.k / k);
    const double a22 = 0.7 * v.k * irk / C1 - (ir + kLoadConductance[std::clamp(variant, 0, 2)]) / C1;
    const double b = ir / C2;

    const double idet = 1.0 / ((1.0 - h * a11) * (1.0 - h * a22) - h * h * a12 * a21);
    i00 = (1.0 - h * a22) * idet;
    i10 = h * a21 * idet;
    i01 = h * a12 * idet;
    i11 = (1.0 - h * a11) * idet;
    p11 = 1.0 + h * a11;
    p21 = h * a21;
    p12 = h * a12;
    p22 = 1.0 + h * a22;
    inputGain = h * b;

    // Make-up gain for the divider the load (Rx + Ron) forms at node B.
    const double rho = v.rx / (v.rx + Ron);
    outputGain = (2.0 - rho) / rho;
}
} // namespace ashfen::vactrol
