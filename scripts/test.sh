#!/usr/bin/env bash
# Builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"

run_start=$(date +%s)

# Every stage prints its wall time at its end, and the run its total.
stage() {
    local name="$1" start
    shift
    start=$(date +%s)
    "$@"
    echo "stage $name: $(( $(date +%s) - start )) s"
}

# Builds run in the background while the plain tests run, most of which wait on the one screen;
# every build there is niced, so the tests beside them keep their cores. The output is printed at
# the join.
logs="$(mktemp -d)"
background_pid=""
background_name=""
in_background() {
    background_name="$1"
    stage "$@" > "$logs/$1.log" 2>&1 &
    background_pid=$!
    echo "stage $1: started beside the tests"
}
join_background() {
    [ -n "$background_pid" ] || return 0
    local status=0
    wait "$background_pid" || status=$?
    background_pid=""
    cat "$logs/$background_name.log"
    if [ "$status" -ne 0 ]; then
        echo "test.sh: stage $background_name failed ($status)" >&2
        exit "$status"
    fi
}
kill_tree() {
    local child
    for child in $(ps -o pid= --ppid "$1" 2>/dev/null); do kill_tree "$child"; done
    kill "$1" 2>/dev/null || true
}
# A failing stage ends the run: a build still going beside it goes too.
trap '[ -z "$background_pid" ] || kill_tree "$background_pid"; rm -rf "$logs"' EXIT

stage setup bash scripts/setup.sh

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
# stage has passed. Locally they stay, for incremental rebuilds (LIRAVA_KEEP_BUILDS=1 keeps them on
# CI too).
stage_done() {
    if [ "${CI:-}" = "true" ] && [ "${LIRAVA_KEEP_BUILDS:-0}" != "1" ]; then
        rm -rf "$1"
    fi
}
# Test builds keep line tables only (file:line in every report and backtrace), a third of full
# debug info, and link with lld.
lean_debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# Every JUCE-side build precompiles the module headers; links two at a time (memory).
# A compiler cache, where one is set up, caches units that use them only with this sloppiness.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
shared_build=(-DLIRAVA_PRECOMPILE_HEADERS=ON -DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link)
linked_with() {
    printf '%s\n' "-DCMAKE_EXE_LINKER_FLAGS=$* -fuse-ld=lld" "-DCMAKE_SHARED_LINKER_FLAGS=$* -fuse-ld=lld" \
        "-DCMAKE_MODULE_LINKER_FLAGS=$* -fuse-ld=lld"
}

# The benchmarks are built here (not run) so that they keep compiling.
main_build() {
    local link
    mapfile -t link < <(linked_with)
    # Our code builds without a warning here (JUCE's headers read as system headers).
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_BUILD_BENCH=ON -DLIRAVA_WERROR=ON \
        "${lean_debug[@]}" "${shared_build[@]}" "${link[@]}"
    cmake --build "$build" --parallel "$jobs"
}
stage build main_build

# Every build folder scripts/bench.sh uses (core only, JUCE side, both without tests) still configures.
bench_configure() {
    LIRAVA_BENCH_BUILD_DIR="${build}-bench-core" LIRAVA_BENCH_APP_BUILD_DIR="${build}-bench-app" \
        bash scripts/bench.sh --configure-only
}
stage bench-configure bench_configure

run_ctest() {
    local dir="$1"
    shift
    if [ -z "${DISPLAY:-}" ]; then
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 "$@"
    else
        ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 "$@"
    fi
}
main_tests() {
    run_ctest "$build"
    stage_done "$build"
    stage_done "${build}-bench-core"
    stage_done "${build}-bench-app"
}

# The stages after the plain build. Every sanitizer build, the core-only stages (RealtimeSanitizer,
# the core under ASan), the fuzzers' runs and the end-to-end suites go in the background, beside the
# plain tests; the ThreadSanitizer suites then run alone.
sanitizer_builds() {
    # The end-to-end suites and the fuzzers share one clang build.
    if [ "${LIRAVA_SKIP_ASAN_E2E:-0}" != "1" ] || [ "${LIRAVA_SKIP_FUZZ:-0}" != "1" ]; then
        stage clang-sanitizers-build clang_sanitizers_build
    fi
    # The runs a build serves go on beside the builds that follow (the fuzzers and the core's suites
    # need no screen; the end-to-end suites have it to themselves by then): a few long tests or
    # fuzzers alone would leave most cores idle.
    if [ "${LIRAVA_SKIP_FUZZ:-0}" != "1" ]; then
        beside fuzz-run nice -n 15 bash scripts/fuzz.sh run
    fi
    if [ "${LIRAVA_SKIP_ASAN_E2E:-0}" != "1" ]; then
        beside asan-e2e-tests asan_e2e_tests
    fi
    # The engine's audio path under RealtimeSanitizer (skipped without a clang that has it, outside CI only).
    if [ "${LIRAVA_SKIP_RTSAN:-0}" != "1" ]; then
        stage rtsan nice -n 15 bash scripts/rtsan.sh
        stage_done "${build}-rtsan"
    fi
    # The core again under AddressSanitizer and UndefinedBehaviorSanitizer.
    if [ "${LIRAVA_SKIP_SANITIZERS:-0}" != "1" ]; then
        stage core-asan-build core_asan_build
        beside core-asan-tests core_asan_tests
    fi
    if [ "${LIRAVA_SKIP_TSAN:-0}" != "1" ]; then
        stage tsan-build tsan_build
    fi
    join_beside
    stage_done "$asan_e2e"
}
beside_pids=()
beside_names=()
beside() {
    stage "$@" > "$logs/$1.log" 2>&1 &
    beside_pids+=("$!")
    beside_names+=("$1")
}
join_beside() {
    local i status failed=0
    for i in "${!beside_pids[@]}"; do
        status=0
        wait "${beside_pids[$i]}" || status=$?
        cat "$logs/${beside_names[$i]}.log"
        if [ "$status" -ne 0 ]; then
            echo "test.sh: stage ${beside_names[$i]} failed ($status)" >&2
            failed="$status"
        fi
    done
    return "$failed"
}

core_asan="${build}-asan"
core_asan_build() {
    cmake -S . -B "$core_asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLIRAVA_CORE_ONLY=ON \
        -DLIRAVA_SANITIZE=address,undefined -DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link
    nice -n 15 cmake --build "$core_asan" --parallel "$jobs"
}
core_asan_tests() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$core_asan" --output-on-failure --parallel "$jobs" --timeout 600
    stage_done "$core_asan"
}

# The threaded JUCE-side suites again under ThreadSanitizer (JUCE and the app built with it too).
# Clang builds them with it in half the time GCC takes.
tsan="${build}-tsan"
tsan_build() {
    local tsan_flags="-fsanitize=thread -fno-omit-frame-pointer" link
    mapfile -t link < <(linked_with -fsanitize=thread)
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_debug[@]}" "${shared_build[@]}" \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" "${link[@]}"
    nice -n 15 cmake --build "$tsan" --parallel "$jobs" --target lirava_tests lirava_core_tests
}
# The patterns as CTest expressions: each test in a process of its own, as in the plain run.
as_regex() { printf '^(%s)$' "$(printf '%s' "$1" | sed -e 's/[].[\\^$+(){}|]/\\&/g' -e 's/\*/.*/g' -e 's/?/./g' -e 's/:/|/g')"; }
tsan_tests() {
    # Every test that starts a thread of its own is on this list: in the plain build above, one that is not fails.
    # Its lines are gtest patterns; those starting with "-" are left out, each group with its reason.
    # The core's own threaded tests (tools/testsupport/core/threaded-tests.txt) run there too.
    threaded_list() { sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' "$1"; }
    local tsan_suites tsan_left_out core_suites core_left_out
    tsan_suites="${LIRAVA_TSAN_SUITES:-$(threaded_list tools/testsupport/threaded-tests.txt | grep -v '^-' | paste -sd:)}"
    tsan_left_out="$(threaded_list tools/testsupport/threaded-tests.txt | sed -n 's/^-//p' | paste -sd:)"
    core_suites="$(threaded_list tools/testsupport/core/threaded-tests.txt | grep -v '^-' | paste -sd:)"
    core_left_out="$(threaded_list tools/testsupport/core/threaded-tests.txt | sed -n 's/^-//p' | paste -sd:)"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
        run_ctest "$tsan" -L app -R "$(as_regex "$tsan_suites")" -E "$(as_regex "$tsan_left_out")" --no-tests=error
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
        run_ctest "$tsan" -L core -R "$(as_regex "$core_suites")" -E "$(as_regex "$core_left_out")" --no-tests=error
    stage_done "$tsan"
}

# The end-to-end road (demo voicebank, test host, the built .vst3 on the real core) under
# AddressSanitizer and UndefinedBehaviorSanitizer, JUCE and the app built with them too: the
# fuzzers' clang build (scripts/fuzz.sh), whose every unit also carries the sanitizers.
# Only leaks inside the system's X11/fontconfig libraries are suppressed (scripts/lsan.supp).
# The core's own suites run under both in the core stage above, every one of them.
export LIRAVA_FUZZ_APP_BUILD_DIR="${LIRAVA_FUZZ_APP_BUILD_DIR:-${build}-asan-e2e}"
asan_e2e="$LIRAVA_FUZZ_APP_BUILD_DIR"
clang_sanitizers_build() {
    bash scripts/fuzz.sh configure
    if [ "${LIRAVA_SKIP_ASAN_E2E:-0}" != "1" ]; then
        nice -n 15 cmake --build "$asan_e2e" --parallel "$jobs" --target lirava_tests
    fi
    if [ "${LIRAVA_SKIP_FUZZ:-0}" != "1" ]; then
        nice -n 15 bash scripts/fuzz.sh build
    fi
}
asan_e2e_tests() (
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local suites="${LIRAVA_ASAN_E2E_SUITES:-*DemoVoice*:BuiltPlugin*:*BuiltPluginProcessCalls*:ConsentedBuiltPlugin*:TestHost*:RealCoreEndToEnd*}"
    # The list and spin widgets too: item actions that replace or close the list that ran them.
    if [ -z "${LIRAVA_ASAN_E2E_SUITES:-}" ]; then
        suites="$suites:ArrowButton*:ListBox*:MenuRows*:OnScreenListBox*:Spinbox*:NumberButton*:StatusMessage*"
        # The editor: windows replaced and faded out, editors closed with menus and modals open,
        # menu rows run after their menu has gone.
        suites="$suites:Editor*:ModalLayer*:ModalMenus*:StandaloneWindow*"
        # The developer menu: rows run after their processor has gone.
        suites="$suites:DeveloperMenu*"
        # The consent and settings windows: Start with its window taken down between steps, links, copy.
        suites="$suites:LegalConsentWindow*:SettingsWindow*:SettingsSystemReport*"
        # The identity column: pictures answered after their section has moved on or gone.
        suites="$suites:SingerSection*:PitchSection*:IdentitySection*"
        # Processors made and deleted on host threads, without the message lock, two at once.
        suites="$suites:ProcessorThreads*"
    fi
    # Each test in a process of its own, as in the plain run. CTest runs exactly the tests the gtest
    # patterns select: the counts are compared before anything runs.
    local listed selected
    listed="$("$asan_e2e/tests/lirava_tests" --gtest_list_tests "--gtest_filter=$suites" | grep -c '^  ' || true)"
    selected="$(ctest --test-dir "$asan_e2e" -N -L app -R "$(as_regex "$suites")" | sed -n 's/^Total Tests: //p')"
    echo "end-to-end under ASan+UBSan: lirava_tests, $listed tests"
    if [ "$listed" != "$selected" ] || [ "$listed" -eq 0 ]; then
        echo "test.sh: the patterns select $listed tests of lirava_tests but CTest $selected" >&2
        exit 1
    fi
    run_ctest "$asan_e2e" -L app -R "$(as_regex "$suites")" --no-tests=error
)

in_background sanitizer-builds sanitizer_builds
stage tests main_tests
join_background

# The ThreadSanitizer suites run alone: their on-screen tests (pointer drags, clipboard) missed
# events with a build beside them.
if [ "${LIRAVA_SKIP_TSAN:-0}" != "1" ]; then
    stage tsan-tests tsan_tests
fi

echo "test.sh: every stage passed in $(( $(date +%s) - run_start )) s"
