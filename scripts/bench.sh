#!/usr/bin/env bash
# Builds and runs every benchmark of bench/README.md on one pinned core: the kernels beside
# OpenBLAS, the real FFT, the network steps, the vocoder, pre-computation, the rendering engine,
# the acoustic frames, the audio path, the resynthesis engine, the whole plug-in, the editor's widgets
# and the whole standalone app with its editor open.
# Extra arguments go to the kernel benchmark binary (e.g. --benchmark_filter=gemv/tier0).
# The summary tables land in $build/kernel-bench.md and beside it.
#
# --configure-only configures every build folder the benchmarks use and stops: scripts/test.sh
# runs it so that these builds keep configuring from a fresh clone.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"

configure_only=0
if [ "${1:-}" = "--configure-only" ]; then
    configure_only=1
    shift
fi

# The core-only build (no JUCE, no tests) and the JUCE-side build (no tests) every benchmark uses.
build="${LIRAVA_BENCH_BUILD_DIR:-$root/build-bench}"
app_build="${LIRAVA_BENCH_APP_BUILD_DIR:-$root/build-bench-app}"
configure_core() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_CORE_ONLY=ON \
        -DLIRAVA_BUILD_TESTS=OFF -DLIRAVA_BUILD_BENCH=ON
}
configure_app() {
    cmake -S . -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_BUILD_TESTS=OFF -DLIRAVA_BUILD_BENCH=ON
}

if [ "$configure_only" = "1" ]; then
    configure_core
    configure_app
    exit 0
fi

bash scripts/setup.sh

configure_core
cmake --build "$build" --parallel "$(nproc)" --target lirava_kernel_bench

# One thread for OpenBLAS, as the kernels run on one core; OPENBLAS_CORETYPE is
# left as the environment has it, and the run prints which core OpenBLAS chose.
core="${LIRAVA_BENCH_CORE:-2}"
echo "OPENBLAS_CORETYPE=${OPENBLAS_CORETYPE:-<unset>} OPENBLAS_L2_SIZE=${OPENBLAS_L2_SIZE:-<unset>}"
OPENBLAS_NUM_THREADS=1 taskset -c "$core" "$build/bench/lirava_kernel_bench" \
    --benchmark_repetitions=5 "$@" | tee "$build/kernel-bench.txt"
sed -n '/^## Summary/,$p' "$build/kernel-bench.txt" > "$build/kernel-bench.md"
echo "summary: $build/kernel-bench.md"

# Real FFT beside FFTW (single precision) and KissFFT, on the same pinned core.
cmake --build "$build" --parallel "$(nproc)" --target lirava_fft_bench
taskset -c "$core" "$build/bench/lirava_fft_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true | tee "$build/fft-bench.txt"
echo "fft figures: $build/fft-bench.txt"

# Per-frame cost of the network steps and the GRU step beside Eigen and plain loops.
cmake --build "$build" --parallel "$(nproc)" --target lirava_network_bench
taskset -c "$core" "$build/bench/network/lirava_network_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true | tee "$build/network-bench.txt"

# Real-time factor of the production-size vocoder per tier.
cmake --build "$build" --parallel "$(nproc)" --target lirava_vocoder_bench
taskset -c "$core" "$build/bench/lirava_vocoder_bench" | tee "$build/vocoder-bench.md"

# Pre-computation of a three-minute part and of a one-note edit in it: the
# engine's code, so this one needs the JUCE build. LIRAVA_BENCH_PRECOMPUTE=0 skips it.
if [ "${LIRAVA_BENCH_PRECOMPUTE:-1}" != "0" ]; then
    configure_app
    cmake --build "$app_build" --parallel "$(nproc)" --target lirava_precompute_bench
    taskset -c "$core" "$app_build/bench/lirava_precompute_bench" --benchmark_repetitions=5 \
        --benchmark_report_aggregates_only=true | tee "$build/precompute-bench.txt"
fi

# Rendering engine: cost of one rendered frame per engine kind on the same core.
cmake --build "$build" --parallel "$(nproc)" --target lirava_render_bench
taskset -c "$core" "$build/bench/lirava_render_bench" | tee "$build/render-bench.md"

# Acoustic-frame prediction per engine kind, per second of sung part.
cmake --build "$build" --parallel "$(nproc)" --target lirava_acoustic_frames_bench
taskset -c "$core" "$build/bench/lirava_acoustic_frames_bench" | tee "$build/acoustic-frames-bench.md"

# The audio-path benchmarks (JUCE side, the same build folder); LIRAVA_SKIP_AUDIO_BENCH=1 leaves them out.
if [ "${LIRAVA_SKIP_AUDIO_BENCH:-0}" != "1" ]; then
    LIRAVA_AUDIO_BENCH_BUILD_DIR="$app_build" bash scripts/bench-audio.sh
fi

# Resynthesis engine: cost of one 160-sample block step per kind and of the f0 tracker, on the same core.
cmake --build "$build" --parallel "$(nproc)" --target lirava_resynthesis_bench
taskset -c "$core" "$build/bench/lirava_resynthesis_bench" | tee "$build/resynthesis-bench.md"

# The whole plug-in through the test host with the demo voicebank (JUCE side, the app build folder):
# real-time factor per instance at blocks of 64 and 512, resident memory per instance, style choice
# to first sung note. LIRAVA_SKIP_PLUGIN_BENCH=1 leaves it out.
if [ "${LIRAVA_SKIP_PLUGIN_BENCH:-0}" != "1" ]; then
    configure_app
    cmake --build "$app_build" --parallel "$(nproc)" --target lirava_plugin_bench
    plugin_bench=(taskset -c "$core" "$app_build/bench/lirava_plugin_bench" 20 3 4)
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "${plugin_bench[@]}" | tee "$build/plugin-bench.md"
    else
        "${plugin_bench[@]}" | tee "$build/plugin-bench.md"
    fi

    # A block at rest (stopped, between notes) beside singing and no voicebank.
    cmake --build "$app_build" --parallel "$(nproc)" --target lirava_rest_bench
    rest_bench=(taskset -c "$core" "$app_build/bench/lirava_rest_bench" 10 3 512)
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "${rest_bench[@]}" | tee "$build/rest-bench.md"
    else
        "${rest_bench[@]}" | tee "$build/rest-bench.md"
    fi
fi

# Restoring the unsent analytics events from damaged and slow settings folders, and stopping during it (JUCE side).
configure_app && cmake --build "$app_build" --parallel "$(nproc)" --target lirava_unsent_events_bench && taskset -c "$core" "$app_build/bench/lirava_unsent_events_bench" 5 | tee "$build/unsent-events-bench.md"

# The editor's widgets open (JUCE side, the app build folder) under Xvfb: message-thread CPU idle, with the meter moving, closed.
configure_app && cmake --build "$app_build" --parallel "$(nproc)" --target lirava_widget_panel_bench && xvfb-run -a -s "-screen 0 1280x1024x24" taskset -c "$core" "$app_build/bench/lirava_widget_panel_bench" 10 | tee "$build/widget-panel-bench.md"

# The slowest saved states at the size limit (JUCE side, the app build folder): the checks alone and the whole restore.
configure_app && cmake --build "$app_build" --parallel "$(nproc)" --target lirava_state_restore_bench && xvfb-run -a -s "-screen 0 1280x1024x24" taskset -c "$core" "$app_build/bench/lirava_state_restore_bench" | tee "$build/state-restore-bench.md"

# Closing the editor (JUCE side, the app build folder) under Xvfb: the host's thread, and the state file's write after it.
configure_app && cmake --build "$app_build" --parallel "$(nproc)" --target lirava_editor_close_bench && xvfb-run -a -s "-screen 0 1280x1024x24" taskset -c "$core" "$app_build/bench/lirava_editor_close_bench" 20 | tee "$build/editor-close-bench.md"

# The whole standalone app (JUCE side, the app build folder), its editor open, on a virtual screen and a
# private null sink: CPU share of the process and wake-ups per second per thread, idle and singing.
# Not pinned: its threads share the machine as they would on a user's. LIRAVA_SKIP_APP_BENCH=1 leaves it out.
if [ "${LIRAVA_SKIP_APP_BENCH:-0}" != "1" ]; then
    configure_app
    cmake --build "$app_build" --parallel "$(nproc)" --target LiravaBeta_Standalone lirava_demo_voice
    LIRAVA_BUILD_DIR="$app_build" LIRAVA_BENCH_APP_OUT="$build/app-bench" bash bench/app/standalone-idle.sh --no-build \
        | tee "$build/standalone-idle-bench.txt"
    # The built .vst3 in the test host with the editor closed: the plug-in's threads, its message thread among them.
    cmake --build "$app_build" --parallel "$(nproc)" --target LiravaBeta_VST3 lirava_test_host
    LIRAVA_BUILD_DIR="$app_build" LIRAVA_BENCH_APP_OUT="$build/app-bench" bash bench/app/host-idle.sh --no-build \
        | tee "$build/host-idle-bench.txt"
fi
