#pragma once
// The demo voicebank's definition key pair, "exponent,modulus" in hexadecimal, made once with
// `lirava_demo_voice --new-key 2026`. A fixture key: its private half is public here, so it
// proves nothing about who made a definition. Builds that accept the demo voicebank read the
// public half (cmake/LiravaSettings.cmake takes it from this file); product builds set their own
// LIRAVA_VDEF_PUBLIC_KEY.
namespace Lirava::Demo
{
inline constexpr const char* demoPublicKey = "3,9e889c46d5429db9";
inline constexpr const char* demoPrivateKey = "69b0682e2c37a10b,9e889c46d5429db9";
} // namespace Lirava::Demo
