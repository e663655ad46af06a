#pragma once

namespace Zel
{

/** The modified Bessel function of the first kind, order 0, to single precision (for Kaiser windows). */
float besselI0 (float x) noexcept;

} // namespace Zel
