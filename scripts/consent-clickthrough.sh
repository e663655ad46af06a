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
# Sound: a private PulseAudio server with a null sink paces the app's audio device in real time
# (ALSA's "default" reaches it through the pulse plug-in); parec records the sink's monitor.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_CLICKTHROUGH_OUT:-$build/clickthrough}"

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
    for tool in xvfb-run xdotool import pulseaudio pactl parec; do
        command -v "$tool" > /dev/null || { echo "clickthrough: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
    done
    exec env LIRAVA_CLICKTHROUGH_ON_DISPLAY=1 LIRAVA_BUILD_DIR="$build" LIRAVA_CLICKTHROUGH_OUT="$out" \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --no-build "$session"
fi

app="${LIRAVA_STANDALONE_APP:-$build/LiravaBeta_artefacts/RelWithDebInfo/Standalone/Lirava Beta}"
[[ -x "$app" ]] || { echo "clickthrough: $app is not built" >&2; exit 1; }
voicebanks="${LIRAVA_DEMO_VOICEBANK:-$build/demo-voicebank}"
[[ -d "$voicebanks" ]] || "$build/tools/lirava_demo_voice" "$voicebanks" > /dev/null

work="$(mktemp -d)"
app_pid=""
pulse_pid=""
recorder_pid=""
cleanup() {
    [[ -n "$recorder_pid" ]] && kill "$recorder_pid" 2> /dev/null && wait "$recorder_pid" 2> /dev/null
    [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null
    [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2> /dev/null && wait "$pulse_pid" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$out" "$settings" "$work/home" "$work/pulse"

#------------------------------------------------------------------------------
# The sound server: one null sink, reached only through this session's socket.
export HOME="$work/home" XDG_RUNTIME_DIR="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=stderr \
    --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
    --load="module-null-sink sink_name=lirava_out rate=48000 channels=2" > "$work/pulse.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 100); do pactl info > /dev/null 2>&1 && break; sleep 0.1; done
pactl info > /dev/null 2>&1 || { echo "clickthrough: the sound server did not start" >&2; cat "$work/pulse.log" >&2; exit 1; }

# Records what the app plays for the given seconds.
record() {
    parec -d lirava_out.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 > "$out/$1.raw" &
    recorder_pid=$!
    sleep "$2"
    kill "$recorder_pid" 2> /dev/null || true
    wait "$recorder_pid" 2> /dev/null || true
    recorder_pid=""
    echo "clickthrough: $out/$1.raw"
}

#------------------------------------------------------------------------------
# The app's window; positions are in the window's own pixels, the editor's top-left at (4, 54).
window=""
editor_x=4
editor_y=54

click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-0.4}"; }
hover() { xdotool mousemove --window "$window" "$1" "$2"; sleep "${3:-0.4}"; }
# A click at a point of the editor's own 780 x 664 area.
click_editor() { click $((editor_x + $1)) $((editor_y + $2)) "${3:-0.4}"; }

shot() {
    sleep 0.6
    import -window "$window" "$out/$1.png"
    echo "clickthrough: $out/$1.png"
}

# "Menu" > "Transport Emulator" > the item in the given row (y of the row in the window).
transport_item() {
    click 36 42
    hover 60 67
    hover 205 67
    click 230 "$1" 0.5
}

# The demo's test sequence, sung from its start with the emulated transport playing.
play_test_sequence() {
    click 96 42
    click 160 222 1.5  # "Debug" > "Load Internal Test Sequence"
    transport_item 67  # Active
    transport_item 98  # Playing
}

rewind() { transport_item 150; }  # Reset position to zero

start_app() {
    LIRAVA_VOICEBANK_ROOT="$voicebanks" LIRAVA_SETTINGS_DIR="$settings" "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    window="$(timeout 30 xdotool search --sync --name "^Lirava Beta$" | head -1)"
    [[ -n "$window" ]] || { echo "clickthrough: the app's window did not appear" >&2; cat "$work/app.log" >&2; exit 1; }
    # The voicebank scan, the default singer's load and the first fade-ins.
    sleep 4
}

stop_app() {
    kill "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
    app_pid=""
}

#------------------------------------------------------------------------------
# The consent window lies at (134, 61) of the editor, its column at (150, 62); each box is at its
# row's left, 14 pixels square.
eula_box() { click_editor 165 197; }
privacy_box() { click_editor 165 437; }
start_button() { click_editor 390 566 1.5; }

case "$session" in
    first-start)
        start_app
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
        start_app
        shot reopened
        stop_app
        ;;
    *)
        echo "clickthrough: unknown session $session" >&2
        exit 1
        ;;
esac
