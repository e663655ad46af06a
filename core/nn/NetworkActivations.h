#pragma once
#include <cstdint>

namespace Tvk
{
/** v[c] = fastTanh (v[c]) * fastSigmoid (v[channels + c]) for c < channels. */
void gateChannelsPortable (float* v, std::int32_t channels) noexcept;
/** v[i] = fastTanh (v[i]) for i < count. */
void tanhValuesPortable (float* v, std::int32_t count) noexcept;

/** The same eight lanes at a time (AVX2, tier 0 only); the bits agree with the portable forms. */
void gateChannelsTier0 (float* v, std::int32_t channels) noexcept;
void tanhValuesTier0 (float* v, std::int32_t count) noexcept;
} // namespace Tvk
