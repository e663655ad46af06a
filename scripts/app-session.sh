# Sourced (not run) by the scripts that drive the standalone app on a virtual screen with a sound
# server of its own (consent-clickthrough.sh, sing-clickthrough.sh): the pointer at the app's
# window, its menu bar's items, a private PulseAudio server and recordings of what the app plays.
#
# The caller sets `session_name` (the prefix of its messages), `build` and `out` (where recordings
# and screenshots go), checks its tools with require_tools before it moves to a display of its own,
# and calls begin_session there; once the app runs, `window` is its window's id.

app_pid=""
pulse_pid=""
recorder_pid=""

session_fail() {
    echo "$session_name: $*" >&2
    exit 1
}

stop_session_processes() {
    [[ -n "$recorder_pid" ]] && kill "$recorder_pid" 2> /dev/null && wait "$recorder_pid" 2> /dev/null
    [[ -n "$app_pid" ]] && kill "$app_pid" 2> /dev/null && wait "$app_pid" 2> /dev/null
    [[ -n "$pulse_pid" ]] && kill "$pulse_pid" 2> /dev/null && wait "$pulse_pid" 2> /dev/null
    recorder_pid="" app_pid="" pulse_pid=""
    return 0
}

require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" > /dev/null || session_fail "$tool is missing (scripts/setup.sh installs it)"
    done
}

# Finds the app (LIRAVA_STANDALONE_APP) and the demo voicebank (LIRAVA_DEMO_VOICEBANK, written
# when missing), makes the temporary folder `work` and sets the exit trap that ends the session's
# processes and removes it.
begin_session() {
    app="${LIRAVA_STANDALONE_APP:-$build/LiravaBeta_artefacts/RelWithDebInfo/Standalone/Lirava Beta}"
    [[ -x "$app" ]] || session_fail "$app is not built"
    voicebanks="${LIRAVA_DEMO_VOICEBANK:-$build/demo-voicebank}"
    [[ -d "$voicebanks" ]] || "$build/tools/lirava_demo_voice" "$voicebanks" > /dev/null
    work="$(mktemp -d)"
    trap end_session EXIT
}

end_session() {
    stop_session_processes
    rm -rf "$work"
}

#------------------------------------------------------------------------------
# The sound server: one null sink, reached only through this session's socket. It paces the app's
# audio device in real time (ALSA's "default" reaches it through the pulse plug-in); parec records
# the sink's monitor as raw 16-bit little-endian stereo at 48 kHz.
start_sound_server() {
    mkdir -p "$work/home" "$work/pulse"
    export HOME="$work/home" XDG_RUNTIME_DIR="$work/pulse" PULSE_SERVER="unix:$work/pulse/native"
    pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --use-pid-file=no --log-target=stderr \
        --load="module-native-protocol-unix auth-anonymous=1 socket=$work/pulse/native" \
        --load="module-null-sink sink_name=lirava_out rate=48000 channels=2" > "$work/pulse.log" 2>&1 &
    pulse_pid=$!
    local _
    for _ in $(seq 300); do pactl info > /dev/null 2>&1 && return 0; sleep 0.1; done
    cat "$work/pulse.log" >&2
    session_fail "the sound server did not start"
}

bytes_per_second=$((48000 * 2 * 2))

# Starts recording what the app plays into $out/NAME.raw; stop_recording ends it.
start_recording() {
    recording_file="$out/$1.raw"
    parec -d lirava_out.monitor --raw --format=s16le --rate=48000 --channels=2 --latency-msec=20 > "$recording_file" &
    recorder_pid=$!
}

stop_recording() {
    kill "$recorder_pid" 2> /dev/null || true
    wait "$recorder_pid" 2> /dev/null || true
    recorder_pid=""
    echo "$session_name: $recording_file"
}

# Records what the app plays for the given seconds into $out/NAME.raw.
record() {
    start_recording "$1"
    wait_for_recorded_seconds "$2"
    stop_recording
}

# Waits until the recording running holds the given seconds of sound (the sink's clock, not the
# wall clock: a loaded machine makes both slower alike).
wait_for_recorded_seconds() {
    local wanted=$(($1 * bytes_per_second)) _
    for _ in $(seq $(($1 * 20 + 600))); do
        (($(stat -c %s "$recording_file") >= wanted)) && return 0
        sleep 0.1
    done
    session_fail "the recording did not reach $1 s"
}

# The root-mean-square level, in 16-bit units, of the last quarter second of the recording running.
recent_level() {
    tail -c $((bytes_per_second / 4)) "$recording_file" | od -An -v -td2 -w2 |
        awk '{ sum += $1 * $1; n++ } END { printf "%d\n", n ? sqrt(sum / n) : 0 }'
}

# True when the app plays sound above the given level within the given seconds.
sounds_within() {
    local seconds="$1" level="$2" _
    for _ in $(seq $((seconds * 5))); do
        (($(recent_level) > level)) && return 0
        sleep 0.2
    done
    return 1
}

# Waits (up to the given seconds) until the app plays sound above the given level, or (quiet)
# until it plays nothing above it.
wait_for_sound() {
    sounds_within "$1" "$2" || session_fail "no sound above $2 within $1 s"
}
wait_for_quiet() {
    local seconds="$1" level="$2" _
    for _ in $(seq $((seconds * 5))); do
        (($(recent_level) <= level)) && return 0
        sleep 0.2
    done
    session_fail "still sounding above $level after $seconds s"
}

#------------------------------------------------------------------------------
# The app: started on the given settings folder with the voicebanks of $voicebanks; waits for its
# window to be mapped.
start_app() {
    LIRAVA_VOICEBANK_ROOT="$voicebanks" LIRAVA_SETTINGS_DIR="$1" "$app" > "$work/app.log" 2>&1 &
    app_pid=$!
    window="$(timeout 60 xdotool search --sync --name "^Lirava Beta$" | head -1)" || true
    [[ -n "$window" ]] || { cat "$work/app.log" >&2; session_fail "the app's window did not appear"; }
}

stop_app() {
    kill "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
    app_pid=""
}

# Positions are in the window's own pixels, the editor's top-left at (4, 54).
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; sleep "${3:-0.4}"; }
hover() { xdotool mousemove --window "$window" "$1" "$2"; sleep "${3:-0.4}"; }
click_editor() { click $((4 + $1)) $((54 + $2)) "${3:-0.4}"; }

# The colour of one point of the window, as ImageMagick names it.
pixel_at() { import -window "$window" -crop "1x1+$1+$2" +repage txt:- | tail -n 1 | awk '{ print $3 }'; }

# Clicks a point of the editor, then waits (up to the given seconds) until that point shows another
# colour than it had under the pointer before the click: on a loaded machine the app may take
# seconds to answer a click.
click_editor_until_changed() {
    local x=$((4 + $1)) y=$((54 + $2)) seconds="$3" before _
    hover "$x" "$y"
    before="$(pixel_at "$x" "$y")"
    click "$x" "$y" 0.1
    for _ in $(seq $((seconds * 5))); do
        [ "$(pixel_at "$x" "$y")" != "$before" ] && return 0
        sleep 0.2
    done
    session_fail "the point ($1, $2) of the editor still shows $before $seconds s after the click"
}

shot() {
    sleep 0.6
    import -window "$window" "$out/$1.png"
    echo "$session_name: $out/$1.png"
}

# The menu bar's items.
source "$(dirname "${BASH_SOURCE[0]}")/app-menus.sh"
