#!/usr/bin/env bash
# What the standalone app costs as a whole process, its editor open, on a virtual screen and a
# private null sink (scripts/app-session.sh): CPU share of the process and of each thread, and
# wake-ups per second per thread (voluntary + involuntary context switches), over SECONDS per phase.
#
#   bash bench/app/standalone-idle.sh [--no-build] [SECONDS]     (default 25)
#
# Phases: first the sound device alone (bench/app/device-floor.c playing silence through it), then
# one app run: the consent passed once on a fresh settings folder (the app started again
# on it, so no consent window is open), then
#   idle      the editor open, nothing playing
#   unmapped  the same, the app's window unmapped (xdotool windowunmap), mapped again after it
#   singing   the demo's test sequence sung with the transport emulator playing (the meter moving)
# and last the sound device alone again. A summary puts each phase's whole process beside the
# device floor of the same run (the mean of the two floor phases) and "ours", the difference.
# The tables go to stdout and to $LIRAVA_BENCH_APP_OUT (default build/app-bench). The figures come
# from /proc/<pid>/task/*/schedstat (run time in ns) and status, thread names from comm.
# LIRAVA_BENCH_APP_PERF=1 (or =dwarf, for call stacks through code built without frame pointers)
# also records each phase with `perf record` into PHASE.perf.data there (the figures then include
# perf's own cost).
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_BENCH_APP_OUT:-$build/app-bench}"

session_name=standalone-idle-bench
source scripts/app-session.sh

build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
    build_first=0
    shift
fi
seconds="${1:-25}"

if [[ -z "${LIRAVA_BENCH_APP_ON_DISPLAY:-}" ]]; then
    if ((build_first)); then
        cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_Standalone lirava_demo_voice
    fi
    require_tools xvfb-run xdotool import pulseaudio pactl parec
    exec env LIRAVA_BENCH_APP_ON_DISPLAY=1 LIRAVA_BUILD_DIR="$build" LIRAVA_BENCH_APP_OUT="$out" \
        xvfb-run -a -s "-screen 0 1280x1024x24" bash "$0" --no-build "$seconds"
fi

begin_session
mkdir -p "$out"
settings="$work/settings"
mkdir -p "$settings"
start_sound_server

# One line per thread: tid, run time (ns), context switches, name.
snapshot() {
    local task
    for task in /proc/"$app_pid"/task/*; do
        local tid="${task##*/}" run switches name
        run="$(cut -d' ' -f1 "$task/schedstat" 2> /dev/null)" || continue
        switches="$(awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$task/status" 2> /dev/null)" || continue
        name="$(cat "$task/comm" 2> /dev/null)" || continue
        echo "$tid $run $switches $name"
    done
}

# The whole process's user + system time in clock ticks (threads that ended included).
process_ticks() {
    sed 's/.*) //' /proc/"$app_pid"/stat | awk '{ print $12 + $13 }'
}

# Measures one phase: a table of the threads by wake-ups, the process's share on top.
measure() {
    local phase="$1" before="$work/$1.before" after="$work/$1.after" t0 t1 p0 p1
    local perf_pid="" share
    if [[ -n "${LIRAVA_BENCH_APP_PERF:-}" ]]; then
        local graph="$LIRAVA_BENCH_APP_PERF"
        [[ "$graph" == 1 ]] && graph=fp
        perf record -q --call-graph "$graph" -p "$app_pid" -o "$out/$phase.perf.data" -- sleep "$seconds" 2> /dev/null &
        perf_pid=$!
    fi
    snapshot > "$before"
    p0="$(process_ticks)"
    t0="$(date +%s.%N)"
    sleep "$seconds"
    snapshot > "$after"
    [[ -n "$perf_pid" ]] && wait "$perf_pid"
    p1="$(process_ticks)"
    t1="$(date +%s.%N)"
    share="$(awk -v p0="$p0" -v p1="$p1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "%.2f", 100 * (p1 - p0) / hz / (t1 - t0) }')"
    echo "$phase $share" >> "$work/shares"
    {
        echo "### $phase ($seconds s)"
        echo
        echo "whole process: $share % of a core"
        echo
        echo "| thread | tid | % of a core | wake-ups / s |"
        echo "|---|---:|---:|---:|"
        awk -v t0="$t0" -v t1="$t1" '
            NR == FNR { run[$1] = $2; sw[$1] = $3; next }
            {
                name = $4; for (i = 5; i <= NF; i++) name = name " " $i
                d = t1 - t0
                printf "%s|%s|%.2f|%.1f\n", name, $1, 100 * ($2 - run[$1]) / 1e9 / d, ($3 - sw[$1]) / d
            }' "$before" "$after" | sort -t'|' -k4 -gr | awk -F'|' '{ printf "| %s | %s | %s | %s |\n", $1, $2, $3, $4 }'
        echo
    } | tee -a "$out/standalone-idle.md"
}

: > "$out/standalone-idle.md"
: > "$work/shares"

# The floor: a process that only plays silence through the same sound device, the way JUCE's ALSA
# device does at the app's settings (44100 Hz, 512 frames a period), costs this before any app work.
# Measured before and after the app, so the summary's floor is of the same run.
cc -O2 -o "$work/device-floor" bench/app/device-floor.c -lasound
measure_floor() {
    "$work/device-floor" 44100 512 2> "$work/device-floor.log" &
    app_pid=$!
    sleep 2
    kill -0 "$app_pid" 2> /dev/null || { cat "$work/device-floor.log" >&2; session_fail "the device floor did not start"; }
    measure "$1"
    kill "$app_pid" 2> /dev/null || true
    wait "$app_pid" 2> /dev/null || true
    app_pid=""
}
measure_floor device-alone

# The consent, passed with the pointer as scripts/consent-clickthrough.sh does; its answers stay in
# the settings folder, and the app started again on it opens straight into the editor.
start_app "$settings"
sleep 4
click_editor 165 197
click_editor 165 437
click_editor 390 566 1.5
stop_app
[[ -s "$settings/global.dat" ]] || session_fail "the consent was not written to $settings/global.dat"

start_app "$settings"
# The voicebank scan, the default singer's load and the first fade-ins.
sleep 6
shot bench-idle
measure idle

# The window unmapped, as a window manager does when it iconifies one (Xvfb has none to ask).
xdotool windowunmap --sync "$window"
! xdotool search --onlyvisible --name "^Lirava Beta$" | grep -qx "$window" || session_fail "the app's window is still mapped"
measure unmapped
xdotool windowmap --sync "$window"
sleep 1

debug_item "$debug_test_sequence"
transport_item "$transport_active"
transport_item "$transport_playing"
start_recording singing
# The sequence's render resource built, the voice sounding.
wait_for_recorded_seconds 2
wait_for_sound 30 200
shot bench-singing
measure singing
stop_recording
stop_app
measure_floor device-alone-after

# Each phase beside the floor of the same run: what is ours is what the app adds to it.
{
    echo "### summary: % of a core"
    echo
    echo "| phase | whole process | device floor (before / after) | ours |"
    echo "|---|---:|---:|---:|"
    awk '
        { share[$1] = $2; order[n++] = $1 }
        END {
            floor = (share["device-alone"] + share["device-alone-after"]) / 2
            for (i = 0; i < n; i++)
            {
                p = order[i]
                if (p ~ /^device-alone/)
                    continue
                printf "| %s | %.2f | %.2f (%.2f / %.2f) | %.2f |\n", p, share[p], floor,
                    share["device-alone"], share["device-alone-after"], share[p] - floor
            }
        }' "$work/shares"
    echo
} | tee -a "$out/standalone-idle.md"
echo "$session_name: $out/standalone-idle.md"
