#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"

bash scripts/setup.sh

build="${LIRAVA_BUILD_DIR:-$root/build}"

# A CI run runs every stage: a stage left out there would pass unseen.
if [ "${CI:-}" = "true" ]; then
    for stage in RTSAN SANITIZERS TSAN ASAN_E2E FUZZ; do
        variable="LIRAVA_SKIP_$stage"
        if [ "${!variable:-0}" = "1" ]; then
            echo "test.sh: $variable=1 in a CI run; every stage runs there" >&2
            exit 1
        fi
    done
fi

# CI machines share a disk that can be nearly full: there each stage's build folder goes once its
# stage has passed, so only one sanitizer build sits on the disk at a time. Locally they stay, for
# incremental rebuilds (LIRAVA_KEEP_BUILDS=1 keeps them on CI too).
stage_done() {
    if [ "${CI:-}" = "true" ] && [ "${LIRAVA_KEEP_BUILDS:-0}" != "1" ]; then
        rm -rf "$1"
    fi
}
# Sanitizer builds keep line tables only (file:line in every report), a third of full debug info.
lean_debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# The benchmarks are built here (not run) so that they keep compiling.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_BUILD_BENCH=ON
cmake --build "$build" --parallel "$jobs"

# Every build folder scripts/bench.sh uses (core only, JUCE side, both without tests) still configures.
LIRAVA_BENCH_BUILD_DIR="${build}-bench-core" LIRAVA_BENCH_APP_BUILD_DIR="${build}-bench-app" \
    bash scripts/bench.sh --configure-only

run_ctest() {
    local dir="$1"
    shift
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 "$@"
    else
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 "$@"
    fi
}
run_ctest "$build"
stage_done "$build"
stage_done "${build}-bench-core"
stage_done "${build}-bench-app"

# The engine's audio path under RealtimeSanitizer (skipped without a clang that has it, outside CI only).
if [ "${LIRAVA_SKIP_RTSAN:-0}" != "1" ]; then
    bash scripts/rtsan.sh
    stage_done "${build}-rtsan"
fi

# The core again under AddressSanitizer and UndefinedBehaviorSanitizer.
if [ "${LIRAVA_SKIP_SANITIZERS:-0}" != "1" ]; then
    asan="${build}-asan"
    cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLIRAVA_CORE_ONLY=ON \
        -DLIRAVA_SANITIZE=address,undefined
    cmake --build "$asan" --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$asan" --output-on-failure --parallel "$jobs" --timeout 600
    stage_done "$asan"
fi

# The threaded JUCE-side suites again under ThreadSanitizer (JUCE and the app built with it too).
if [ "${LIRAVA_SKIP_TSAN:-0}" != "1" ]; then
    tsan="${build}-tsan"
    tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_debug[@]}" \
        -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
        -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread
    cmake --build "$tsan" --parallel "$jobs" --target lirava_tests
    # Every test that starts a thread of its own is on this list: in the plain build above, one that is not fails.
    # Its lines are gtest patterns; those starting with "-" are left out, each group with its reason.
    threaded_list() { sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' tools/testsupport/threaded-tests.txt; }
    tsan_suites="${LIRAVA_TSAN_SUITES:-$(threaded_list | grep -v '^-' | paste -sd:)}"
    tsan_left_out="$(threaded_list | sed -n 's/^-//p' | paste -sd:)"
    # The patterns as CTest expressions: each test in a process of its own, as in the plain run.
    as_regex() { printf '^(%s)$' "$(printf '%s' "$1" | sed -e 's/[].[\\^$+(){}|]/\\&/g' -e 's/\*/.*/g' -e 's/?/./g' -e 's/:/|/g')"; }
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
        run_ctest "$tsan" -L app -R "$(as_regex "$tsan_suites")" -E "$(as_regex "$tsan_left_out")" --no-tests=error
    stage_done "$tsan"
fi

# The end-to-end road (demo voicebank, test host, the built .vst3 on the real core) under
# AddressSanitizer and UndefinedBehaviorSanitizer, JUCE and the app built with them too.
# Only leaks inside the system's X11/fontconfig libraries are suppressed (scripts/lsan.supp).
if [ "${LIRAVA_SKIP_ASAN_E2E:-0}" != "1" ]; then
    asan_e2e="${build}-asan-e2e"
    asan_e2e_flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    asan_e2e_start=$(date +%s)
    cmake -S . -B "$asan_e2e" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_debug[@]}" \
        -DLIRAVA_SANITIZE=address,undefined \
        -DCMAKE_C_FLAGS="$asan_e2e_flags" -DCMAKE_CXX_FLAGS="$asan_e2e_flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined \
        -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined
    cmake --build "$asan_e2e" --parallel "$jobs" --target lirava_tests lirava_core_tests
    asan_e2e_env=(env "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
        "LSAN_OPTIONS=suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
        "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    "${asan_e2e_env[@]}" "$asan_e2e/tests/lirava_core_tests" "--gtest_filter=${LIRAVA_ASAN_E2E_CORE_SUITES:-DemoVoice*:CoreSings*}"
    asan_e2e_run=("${asan_e2e_env[@]}" "$asan_e2e/tests/lirava_tests"
        "--gtest_filter=${LIRAVA_ASAN_E2E_SUITES:-*DemoVoice*:BuiltPlugin*:*BuiltPluginProcessCalls*:ConsentedBuiltPlugin*:TestHost*:RealCoreEndToEnd*}")
    # The list and spin widgets too: item actions that replace or close the list that ran them.
    if [ -z "${LIRAVA_ASAN_E2E_SUITES:-}" ]; then
        asan_e2e_run[-1]="${asan_e2e_run[-1]}:ArrowButton*:ListBox*:MenuRows*:OnScreenListBox*:Spinbox*:NumberButton*:StatusMessage*"
        # The editor: windows replaced and faded out, editors closed with menus and modals open,
        # menu rows run after their menu has gone.
        asan_e2e_run[-1]="${asan_e2e_run[-1]}:Editor*:ModalLayer*:ModalMenus*:StandaloneWindow*"
        # The developer menu: rows run after their processor has gone.
        asan_e2e_run[-1]="${asan_e2e_run[-1]}:DeveloperMenu*"
        # The consent and settings windows: Start with its window taken down between steps, links, copy.
        asan_e2e_run[-1]="${asan_e2e_run[-1]}:LegalConsentWindow*:SettingsWindow*:SettingsSystemReport*"
        # The identity column: pictures answered after their section has moved on or gone.
        asan_e2e_run[-1]="${asan_e2e_run[-1]}:SingerSection*:PitchSection*:IdentitySection*"
    fi
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" "${asan_e2e_run[@]}"
    else
        "${asan_e2e_run[@]}"
    fi
    echo "end-to-end under ASan+UBSan: $(( $(date +%s) - asan_e2e_start )) s"
    stage_done "$asan_e2e"
fi

if [ "${LIRAVA_SKIP_FUZZ:-0}" != "1" ]; then
    bash scripts/fuzz.sh
fi
