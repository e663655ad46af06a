#pragma once
// The demo voicebank's definition key pair, "exponent,modulus" in hexadecimal, made once with
// `lirava_demo_voice --new-key 2026`. A fixture key: its private half is public here, so it
// proves nothing about who made a definition. Builds that accept the demo voicebank read the
// public half (cmake/LiravaSettings.cmake takes it from this file); product builds set their own
// LIRAVA_VDEF_PUBLIC_KEY.
namespace Lirava::Demo
{
inline constexpr const char* demoPublicKey = "11,7317ad53b0367bb9";
inline constexpr const char* demoPrivateKey = "2f641a30f4d988e1,7317ad53b0367bb9";
} // namespace Lirava::Demo
