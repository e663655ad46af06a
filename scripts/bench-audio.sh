#!/usr/bin/env bash
# Builds and runs the audio-path benchmarks on one pinned core: the resampler beside libsoxr and
# libsamplerate (32000 Hz to 44100 and 48000 Hz), and the engine's whole per-block path at 48000 Hz
# on the singing scripted core. Needs the JUCE side: the JUCE build folder of scripts/bench.sh.
# The tables land in $build/audio-bench.md.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

bash scripts/setup.sh

build="${LIRAVA_AUDIO_BENCH_BUILD_DIR:-${LIRAVA_BENCH_APP_BUILD_DIR:-$root/build-bench-app}}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_BUILD_TESTS=OFF -DLIRAVA_BUILD_BENCH=ON
cmake --build "$build" --parallel "$(nproc)" --target lirava_resampler_bench lirava_audio_path_bench

core="${LIRAVA_BENCH_CORE:-2}"
{
    taskset -c "$core" "$build/bench/lirava_resampler_bench"
    echo
    taskset -c "$core" "$build/bench/lirava_audio_path_bench"
} | tee "$build/audio-bench.md"
echo "summary: $build/audio-bench.md"
