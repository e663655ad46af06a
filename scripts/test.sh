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

# Builds run in the background (niced, so the tests beside them keep their cores) while the plain
# tests run, most of which wait on the one screen. Their output is printed at the join.
logs="$(mktemp -d)"
background_pid=""
background_name=""
in_background() {
    background_name="$1"
    ( renice -n 15 -p "$BASHPID" > /dev/null; stage "$@" ) > "$logs/$1.log" 2>&1 &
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
# stage has passed, so only one sanitizer build sits on the disk at a time. Locally they stay, for
# incremental rebuilds (LIRAVA_KEEP_BUILDS=1 keeps them on CI too).
stage_done() {
    if [ "${CI:-}" = "true" ] && [ "${LIRAVA_KEEP_BUILDS:-0}" != "1" ]; then
        rm -rf "$1"
    fi
}
# Sanitizer builds keep line tables only (file:line in every report), a third of full debug info.
lean_debug=(-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG")
# Every JUCE-side build precompiles the module headers; links two at a time (memory).
# A compiler cache, where one is set up, caches units that use them only with this sloppiness.
export CCACHE_SLOPPINESS="${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros"
shared_build=(-DLIRAVA_PRECOMPILE_HEADERS=ON -DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link)

# The benchmarks are built here (not run) so that they keep compiling.
main_build() {
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLIRAVA_BUILD_BENCH=ON "${shared_build[@]}"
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

# The stages after the plain build. The core-only ones (RealtimeSanitizer, the core under ASan) and
# the ThreadSanitizer build run in the background, beside the plain tests.
sanitizer_builds() {
    # The engine's audio path under RealtimeSanitizer (skipped without a clang that has it, outside CI only).
    if [ "${LIRAVA_SKIP_RTSAN:-0}" != "1" ]; then
        stage rtsan bash scripts/rtsan.sh
        stage_done "${build}-rtsan"
    fi
    # The core again under AddressSanitizer and UndefinedBehaviorSanitizer.
    if [ "${LIRAVA_SKIP_SANITIZERS:-0}" != "1" ]; then
        stage core-asan core_asan
    fi
    if [ "${LIRAVA_SKIP_TSAN:-0}" != "1" ]; then
        stage tsan-build tsan_build
    fi
}

core_asan() {
    local asan="${build}-asan"
    cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLIRAVA_CORE_ONLY=ON \
        -DLIRAVA_SANITIZE=address,undefined -DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link
    cmake --build "$asan" --parallel "$jobs"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        ctest --test-dir "$asan" --output-on-failure --parallel "$jobs" --timeout 600
    stage_done "$asan"
}

# The threaded JUCE-side suites again under ThreadSanitizer (JUCE and the app built with it too).
tsan="${build}-tsan"
tsan_build() {
    local tsan_flags="-fsanitize=thread -fno-omit-frame-pointer"
    cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_debug[@]}" "${shared_build[@]}" \
        -DCMAKE_C_FLAGS="$tsan_flags" -DCMAKE_CXX_FLAGS="$tsan_flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread \
        -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=thread
    cmake --build "$tsan" --parallel "$jobs" --target lirava_tests
}
# The patterns as CTest expressions: each test in a process of its own, as in the plain run.
as_regex() { printf '^(%s)$' "$(printf '%s' "$1" | sed -e 's/[].[\\^$+(){}|]/\\&/g' -e 's/\*/.*/g' -e 's/?/./g' -e 's/:/|/g')"; }
tsan_tests() {
    # Every test that starts a thread of its own is on this list: in the plain build above, one that is not fails.
    # Its lines are gtest patterns; those starting with "-" are left out, each group with its reason.
    threaded_list() { sed -e 's/#.*//' -e 's/[[:space:]]//g' -e '/^$/d' tools/testsupport/threaded-tests.txt; }
    local tsan_suites tsan_left_out
    tsan_suites="${LIRAVA_TSAN_SUITES:-$(threaded_list | grep -v '^-' | paste -sd:)}"
    tsan_left_out="$(threaded_list | sed -n 's/^-//p' | paste -sd:)"
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/scripts/tsan.supp" \
        run_ctest "$tsan" -L app -R "$(as_regex "$tsan_suites")" -E "$(as_regex "$tsan_left_out")" --no-tests=error
    stage_done "$tsan"
}

# The end-to-end road (demo voicebank, test host, the built .vst3 on the real core) under
# AddressSanitizer and UndefinedBehaviorSanitizer, JUCE and the app built with them too.
# Only leaks inside the system's X11/fontconfig libraries are suppressed (scripts/lsan.supp).
asan_e2e="${build}-asan-e2e"
asan_e2e_build() {
    local asan_e2e_flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    cmake -S . -B "$asan_e2e" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${lean_debug[@]}" "${shared_build[@]}" \
        -DLIRAVA_SANITIZE=address,undefined \
        -DCMAKE_C_FLAGS="$asan_e2e_flags" -DCMAKE_CXX_FLAGS="$asan_e2e_flags" \
        -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address,undefined \
        -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address,undefined
    cmake --build "$asan_e2e" --parallel "$jobs" --target lirava_tests lirava_core_tests
}
asan_e2e_tests() (
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
    export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
    local core_suites="${LIRAVA_ASAN_E2E_CORE_SUITES:-DemoVoice*:CoreSings*}"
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
    fi
    # Each test in a process of its own, as in the plain run. CTest runs exactly the tests the gtest
    # patterns select: the counts are compared before anything runs.
    local binary label patterns listed selected
    for binary in lirava_core_tests:core:"$core_suites" lirava_tests:app:"$suites"; do
        label="${binary#*:}"; patterns="${label#*:}"; label="${label%%:*}"; binary="${binary%%:*}"
        listed="$("$asan_e2e/tests/$binary" --gtest_list_tests "--gtest_filter=$patterns" | grep -c '^  ' || true)"
        selected="$(ctest --test-dir "$asan_e2e" -N -L "$label" -R "$(as_regex "$patterns")" | sed -n 's/^Total Tests: //p')"
        echo "end-to-end under ASan+UBSan: $binary, $listed tests"
        if [ "$listed" != "$selected" ] || [ "$listed" -eq 0 ]; then
            echo "test.sh: the patterns select $listed tests of $binary but CTest $selected" >&2
            exit 1
        fi
    done
    ctest --test-dir "$asan_e2e" --output-on-failure --parallel "$jobs" --timeout 600 \
        -L core -R "$(as_regex "$core_suites")" --no-tests=error
    run_ctest "$asan_e2e" -L app -R "$(as_regex "$suites")" --no-tests=error
    stage_done "$asan_e2e"
)

fuzz_build() { bash scripts/fuzz.sh build; }
fuzz_run() {
    bash scripts/fuzz.sh run
    stage_done "${LIRAVA_FUZZ_BUILD_DIR:-$root/build-fuzz}"
    stage_done "${LIRAVA_FUZZ_APP_BUILD_DIR:-$root/build-fuzz-app}"
}

in_background sanitizer-builds sanitizer_builds
stage tests main_tests
join_background

# The sanitizer test stages run alone: their on-screen tests (pointer drags, clipboard) missed
# events under ThreadSanitizer with a build beside them.
if [ "${LIRAVA_SKIP_TSAN:-0}" != "1" ]; then
    stage tsan-tests tsan_tests
fi
if [ "${LIRAVA_SKIP_ASAN_E2E:-0}" != "1" ]; then
    stage asan-e2e-build asan_e2e_build
    stage asan-e2e-tests asan_e2e_tests
fi
if [ "${LIRAVA_SKIP_FUZZ:-0}" != "1" ]; then
    stage fuzz-build fuzz_build
    stage fuzz-run fuzz_run
fi

echo "test.sh: every stage passed in $(( $(date +%s) - run_start )) s"
