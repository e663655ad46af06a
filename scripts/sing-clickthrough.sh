#!/usr/bin/env bash
# The standalone app singing the demo's test sequence as a developer starts it, on a screen and a
# sound server of its own: "Debug" > "Load Internal Test Sequence", then the transport emulator
# switched on, reset to zero and playing from the "Menu" menu, all with real pointer clicks (xdotool), and what
# the app plays recorded from the sound server.
#
#   bash scripts/sing-clickthrough.sh [--no-build]
#
# It writes into LIRAVA_SING_OUT (default build/sing-clickthrough), recordings as raw 16-bit
# little-endian stereo at 48 kHz:
#   idle.raw      the app started, nothing loaded, the emulator off
#   stopped.raw   the test sequence loaded, ready and heard once, the emulator active but stopped
#   sung.raw      from the click on "Playing" after "Reset position to zero": the sequence's start
#   playing.png   the app's window while it sings (the timecode runs)
# tests/app/SingClickThroughTest.cpp runs it and judges the recordings. LIRAVA_STANDALONE_APP and
# LIRAVA_DEMO_VOICEBANK as in screenshots.sh; LIRAVA_SING_SECONDS the length of sung.raw (8).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_SING_OUT:-$build/sing-clickthrough}"
sung_seconds="${LIRAVA_SING_SECONDS:-8}"

session_name=sing
source scripts/app-session.sh

build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
    build_first=0
    shift
fi

if [[ -z "${LIRAVA_SING_ON_DISPLAY:-}" ]]; then
    if ((build_first)); then
        bash scripts/setup.sh
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_Standalone lirava_demo_voice lirava_test_host
    fi
    require_tools xvfb-run xdotool import pulseaudio pactl parec
    exec env LIRAVA_SING_ON_DISPLAY=1 LIRAVA_BUILD_DIR="$build" LIRAVA_SING_OUT="$out" \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --no-build
fi

begin_session
mkdir -p "$out" "$work/settings"
rm -f "$out"/*.raw "$out"/*.png

# A settings folder with the current documents accepted, so that no consent window is in the way.
LIRAVA_SETTINGS_DIR="$work/settings" "$build/tools/lirava_test_host" --accept-documents --length 0.01 \
    --out "$work/accept.wav" > /dev/null
start_sound_server
start_app "$work/settings"

record idle 2

debug_item "$debug_test_sequence"
transport_item "$transport_active"

# The first singing tells that the voicebank is loaded and the sequence's render resource built and
# adopted. Every try plays from zero: the emulator's position is the time since the app's audio
# started (or since the last reset), playing or not, and past the sequence's end "Playing" plays
# silence. A try that hears nothing within 30 s stops and
# starts again from zero, however long a loaded machine takes.
start_recording warm-up
heard=0
for _ in $(seq 6); do
    transport_item "$transport_reset"
    transport_item "$transport_playing"
    if sounds_within 30 300; then
        heard=1
        break
    fi
    transport_item "$transport_playing"
done
((heard)) || session_fail "no sound above 300 within 180 s"
transport_item "$transport_playing"
# Stopped: after the voice's release, nothing.
wait_for_quiet 30 2
stop_recording
rm -f "$out/warm-up.raw"
record stopped 3

transport_item "$transport_reset"
start_recording sung
transport_item "$transport_playing"
shot playing
wait_for_recorded_seconds "$sung_seconds"
stop_recording

transport_item "$transport_playing"
transport_item "$transport_active"
stop_app
