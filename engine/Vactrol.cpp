// Lamp law, lamp envelope and the RC network's trapezoidal solver.
#include "engine/Vactrol.h"

#include <algorithm>

namespace ashfen::vactrol
{
namespace
{
// What the network's matrix takes of each variant, divided out once: with g = 1 / R,
// a11 = g × toA11, a12 = g × toA12, a21 = g × toA21, a22 = g × toA22 + load (the load 1 / (Rx + Ron)
// over C1, negative) and b = g / C2; and the make-up gain for the divider the load forms at node B.
struct VariantTerms
{
    double toA11, toA12, toA21, toA22, load, outputGain;
};

constexpr VariantTerms termsOf(const Variant& v)
{
    const double k = 1.0 + v.k;
    const double rho = v.rx / (v.rx + Ron);
    return {-2.0 / (k * C2),
            1.0 / (k * C1),
            (1.0 - 1.4 * v.k / k) / C2,
            (0.7 * v.k / k - 1.0) / C1,
            -(1.0 / (v.rx + Ron)) / C1,
            (2.0 - rho) / rho};
}

constexpr VariantTerms kTerms[3] = {termsOf(kVariants[0]), termsOf(kVariants[1]), termsOf(kVariants[2])};
} // namespace

void Circuit::build(double r, int variant)
{
    const VariantTerms& v = kTerms[std::clamp(variant, 0, 2)];
    const double h = step / 2.0;

    // Two divisions instead of eleven (the variant's own are made once, above): this runs per
    // band and chunk while a lamp moves, and a division is slow to come through.
    const double ir = 1.0 / r;
    const double a11 = ir * v.toA11;
    const double a12 = ir * v.toA12;
    const double a21 = ir * v.toA21;
    const double a22 = ir * v.toA22 + v.load;
    const double b = ir * (1.0 / C2);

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
    outputGain = v.outputGain;
}
} // namespace ashfen::vactrol
