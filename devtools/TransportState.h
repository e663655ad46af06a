#pragma once
#include <atomic>

namespace Zel::Utility::TransportEmulator
{

/** The developer transport emulator's state; the audio block reads it and may override the host time with it. */
struct TransportState
{
    std::atomic<bool> active { false };
    std::atomic<bool> resetRequested { false };
    double positionOrigin = 0.0;   ///< seconds
    double elapsedSeconds = 0.0;
    double playSpeedRatio = 1.0;   ///< 1.0, 2.0 or 0.5
    bool playing = false;
    bool recording = false;
    bool overridesTime = true;
};

} // namespace Zel::Utility::TransportEmulator
