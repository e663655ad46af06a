#include "engine/BesselI0.h"
#include <cmath>

namespace Zel
{

float besselI0 (float x) noexcept
{
    // The power series sum ((x/2)^k / k!)^2 converges for every argument a window uses (|x| < ~30);
    // summed in double it is exact to single precision well before the terms stop mattering.
    const double half = 0.5 * std::abs ((double) x);
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 500; ++k)
    {
        const double factor = half / k;
        term *= factor * factor;
        sum += term;
        if (term < sum * 1.0e-17)
            break;
    }
    return (float) sum;
}

} // namespace Zel
