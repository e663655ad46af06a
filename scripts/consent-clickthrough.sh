#!/usr/bin/env bash
# The standalone app as a new user meets it, on a screen and a sound server of its own: the
# legal-consent window passed with real pointer clicks at the window's coordinates (xdotool), and
# what the app plays recorded from the sound server before and after.
#
#   bash scripts/consent-clickthrough.sh [--no-build] SESSION
#
# SESSION is one run of the app on the settings folder LIRAVA_CLICKTHROUGH_SETTINGS (required):
#   first-start  screenshot (consent-shown.png); the demo's test sequence played with the transport
#                emulator and recorded (before-consent.raw); the licence and privacy boxes ticked
#                (boxes-ticked.png), "Start Lirava" pressed (after-start.png); played and recorded
#                again (after-consent.raw)
#   reopen       a screenshot of the app started again (reopened.png)
# Everything goes to LIRAVA_CLICKTHROUGH_OUT (default build/clickthrough); recordings are raw
# 16-bit little-endian stereo at 48 kHz. tests/app/ConsentClickThroughTest.cpp runs the sessions
# and judges what they leave. LIRAVA_STANDALONE_APP and LIRAVA_DEMO_VOICEBANK as in screenshots.sh.
#
# Sound: a private PulseAudio server with a null sink (scripts/app-session.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_CLICKTHROUGH_OUT:-$build/clickthrough}"

session_name=clickthrough
source scripts/app-session.sh

build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
    build_first=0
    shift
fi
session="${1:?usage: consent-clickthrough.sh [--no-build] first-start|reopen}"
settings="${LIRAVA_CLICKTHROUGH_SETTINGS:?LIRAVA_CLICKTHROUGH_SETTINGS names the settings folder}"

if [[ -z "${LIRAVA_CLICKTHROUGH_ON_DISPLAY:-}" ]]; then
    if ((build_first)); then
        bash scripts/setup.sh
        cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
        cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_Standalone lirava_demo_voice
    fi
    require_tools xvfb-run xdotool import pulseaudio pactl parec
    exec env LIRAVA_CLICKTHROUGH_ON_DISPLAY=1 LIRAVA_BUILD_DIR="$build" LIRAVA_CLICKTHROUGH_OUT="$out" \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --no-build "$session"
fi

begin_session
mkdir -p "$out" "$settings"
start_sound_server

# The demo's test sequence, sung from its start with the emulated transport playing.
play_test_sequence() {
    debug_item "$debug_test_sequence"
    transport_item "$transport_active"
    transport_item "$transport_playing"
}

rewind() { transport_item "$transport_reset"; }

# The app on its settings folder, after the voicebank scan, the default singer's load and the
# first fade-ins.
start_clickthrough_app() {
    start_app "$settings"
    sleep 4
}

#------------------------------------------------------------------------------
# The consent window lies at (134, 61) of the editor, its column at (150, 62); each box is at its
# row's left, 14 pixels square.
eula_box() { click_editor 165 197; }
privacy_box() { click_editor 165 437; }
# Start's window fades out once the click is taken; the fade lasts well under 1.5 s.
start_button() { click_editor_until_changed 390 566 30; sleep 1.5; }

case "$session" in
    first-start)
        start_clickthrough_app
        shot consent-shown
        play_test_sequence
        # The sequence's render resource is built meanwhile, consent or not.
        sleep 5
        rewind
        record before-consent 4
        eula_box
        privacy_box
        shot boxes-ticked
        start_button
        shot after-start
        rewind
        record after-consent 6
        stop_app
        ;;
    reopen)
        start_clickthrough_app
        shot reopened
        stop_app
        ;;
    *)
        echo "clickthrough: unknown session $session" >&2
        exit 1
        ;;
esac
