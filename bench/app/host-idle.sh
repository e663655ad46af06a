#!/usr/bin/env bash
# What the plug-in costs in a host with its editor closed: the built .vst3 in the test host, the
# host's audio running in real time with the transport stopped, no editor (so no host run loop:
# JUCE's client serves its messages and timers on its own plug-in message thread). CPU share of the
# process and of each thread, and wake-ups per second per thread (voluntary + involuntary context
# switches), over SECONDS, as bench/app/standalone-idle.sh measures the standalone app.
#
#   bash bench/app/host-idle.sh [--no-build] [SECONDS] [BUNDLE.vst3]     (default 20, this build's)
#
# The table goes to stdout and to $LIRAVA_BENCH_APP_OUT/host-idle.md (default build/app-bench).
# Another bundle (an earlier build's) is measured in the same host for a before-and-after figure.
set -euo pipefail
cd "$(dirname "$0")/../.."
root="$(pwd)"
build="${LIRAVA_BUILD_DIR:-$root/build}"
out="${LIRAVA_BENCH_APP_OUT:-$build/app-bench}"

build_first=1
if [[ "${1:-}" == "--no-build" ]]; then
    build_first=0
    shift
fi
seconds="${1:-20}"
bundle="${2:-$build/LiravaBeta_artefacts/RelWithDebInfo/VST3/Lirava Beta.vst3}"

if ((build_first)); then
    cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_VST3 lirava_test_host
fi
mkdir -p "$out"
work="$(mktemp -d)"
host_pid=""
cleanup() {
    [[ -n "$host_pid" ]] && kill "$host_pid" 2> /dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A settings folder of its own with the documents accepted; no voicebank: the plug-in's threads
# idle as they do in a host before anything is sung.
mkdir -p "$work/settings" "$work/voicebanks"
export LIRAVA_SETTINGS_DIR="$work/settings" LIRAVA_VOICEBANK_ROOT="$work/voicebanks"

# One line per thread: tid, run time (ns), context switches, what it waits in, name. (JUCE's plug-in
# message thread keeps the host's name: "JUCE Plugin Message Thread" is longer than the kernel keeps,
# so JUCE's naming fails; it waits in a nanosleep before the mend and in poll after it.)
snapshot() {
    local task
    for task in /proc/"$host_pid"/task/*; do
        local tid="${task##*/}" run switches name wchan
        run="$(cut -d' ' -f1 "$task/schedstat" 2> /dev/null)" || continue
        switches="$(awk '/^(non)?voluntary_ctxt_switches/ { n += $2 } END { print n }' "$task/status" 2> /dev/null)" || continue
        name="$(cat "$task/comm" 2> /dev/null)" || continue
        wchan="$(cat "$task/wchan" 2> /dev/null)" || wchan=""
        echo "$tid $run $switches ${wchan:--} $name"
    done
}

process_ticks() {
    sed 's/.*) //' /proc/"$host_pid"/stat | awk '{ print $12 + $13 }'
}

# The host runs a little longer than the measurement: loading, then the measured stretch.
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/lirava_test_host" --plugin "$bundle" --accept-documents \
    --stopped --realtime --length "$((seconds + 8))" > "$work/host.log" 2>&1 &
launcher=$!
# xvfb-run starts the host as its child; measure the host itself.
for _ in $(seq 100); do
    host_pid="$(pgrep -P "$launcher" -f lirava_test_host || true)"
    [[ -z "$host_pid" ]] && host_pid="$(pgrep -f "^$build/tools/lirava_test_host" | head -1 || true)"
    [[ -n "$host_pid" ]] && break
    sleep 0.1
done
[[ -n "$host_pid" ]] || { cat "$work/host.log" >&2; echo "the test host did not start" >&2; exit 1; }
sleep 5
kill -0 "$host_pid" 2> /dev/null || { cat "$work/host.log" >&2; echo "the test host ended early" >&2; exit 1; }

snapshot > "$work/before"
p0="$(process_ticks)"
t0="$(date +%s.%N)"
sleep "$seconds"
snapshot > "$work/after"
p1="$(process_ticks)"
t1="$(date +%s.%N)"
{
    echo "### host, editor closed ($seconds s): $bundle"
    echo
    awk -v p0="$p0" -v p1="$p1" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN { printf "whole process: %.2f %% of a core\n\n", 100 * (p1 - p0) / hz / (t1 - t0) }'
    echo "| thread | tid | waits in | % of a core | wake-ups / s |"
    echo "|---|---:|---|---:|---:|"
    awk -v t0="$t0" -v t1="$t1" '
        NR == FNR { run[$1] = $2; sw[$1] = $3; next }
        ($1 in run) {
            name = $5; for (i = 6; i <= NF; i++) name = name " " $i
            d = t1 - t0
            printf "%s|%s|%s|%.2f|%.1f\n", name, $1, $4, 100 * ($2 - run[$1]) / 1e9 / d, ($3 - sw[$1]) / d
        }' "$work/before" "$work/after" | sort -t'|' -k5 -gr | awk -F'|' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }'
    echo
} | tee -a "$out/host-idle.md"
wait "$launcher" 2> /dev/null || true
host_pid=""
