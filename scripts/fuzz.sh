#!/usr/bin/env bash
# Builds the libFuzzer targets (clang-14 with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time: the model-file
# readers, seeded with files from the model-file writer, and the host-state
# restore path (setStateInformation), seeded with states a real instance saves, and whole VST3
# component states through the plug-in's VST3 client (IComponent::setState, JUCE's private-data
# trailer included), seeded with what the component saves, damaged trailers and the states above,
# and the check before JUCE's ValueTree reader against that reader on the same bytes (differential),
# seeded with trees as JUCE writes them and bytes that take the reader's early returns.
# Fails on any finding. LIRAVA_FUZZ_SECONDS bounds each run (default 60).
# "fuzz.sh build" builds the targets and writes the seeds, "fuzz.sh run" then runs them (so that
# scripts/test.sh can build while other stages test); no argument does both. "fuzz.sh configure"
# only configures the build folder: scripts/test.sh builds its end-to-end suites in the same
# folder, since every unit there is compiled with the sanitizers the suites need.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"
seconds="${LIRAVA_FUZZ_SECONDS:-60}"
app_build="${LIRAVA_FUZZ_APP_BUILD_DIR:-$root/build-fuzz-app}"
step="${1:-all}"
case "$step" in configure|build|run|all) ;; *) echo "fuzz.sh: configure, build, run or nothing, not '$step'" >&2; exit 2 ;; esac
corpus="$app_build/model-corpus"
model_fuzzer="$app_build/tests/fuzz/lirava_model_file_fuzzer"
state_fuzzer="$app_build/tests/fuzz/lirava_state_fuzzer"
state_corpus="$app_build/corpus"
component_fuzzer="$app_build/tests/fuzz/lirava_component_state_fuzzer"
component_corpus="$app_build/component-corpus"
value_tree_fuzzer="$app_build/tests/fuzz/lirava_value_tree_fuzzer"
value_tree_corpus="$app_build/value-tree-corpus"

# One clang build, every translation unit (JUCE's included) instrumented for coverage and built
# with ASan and UBSan; lld links. The tests are configured too, for scripts/test.sh.
configure_step() {
    local flags="-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=all"
    local link="-fsanitize=address,undefined -fuse-ld=lld"
    cmake -S . -B "$app_build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
        -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
        -DLIRAVA_BUILD_FUZZ=ON -DLIRAVA_SANITIZE=address,undefined \
        -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
        -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" -DCMAKE_MODULE_LINKER_FLAGS="$link" \
        -DLIRAVA_PRECOMPILE_HEADERS=ON -DCMAKE_JOB_POOLS=link=2 -DCMAKE_JOB_POOL_LINK=link
}

build_step() {

configure_step
cmake --build "$app_build" --parallel "$jobs" --target lirava_core lirava_model_writer_cli \
    lirava_state_fuzzer lirava_component_state_fuzzer lirava_value_tree_fuzzer

pystring="$(find /usr/lib /usr/lib64 -name 'libpystring.so*' -o -name 'libpystring.a' 2>/dev/null | head -n 1)"
clang++-14 -std=c++17 -g -O1 -ffp-contract=off -fno-omit-frame-pointer -fuse-ld=lld \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all \
    -DPICOJSON_USE_INT64 -I"$root" -I"$root/core/include" -I"$app_build/core/generated" \
    tests/fuzz/ModelFileFuzz.cpp "$app_build/core/liblirava_core.a" ${pystring:+"$pystring"} \
    -o "$model_fuzzer"

# Seeds: every container kind, every encoding, and a few damaged files.
mkdir -p "$corpus" "$app_build/model-artifacts"
writer="$app_build/tools/lirava-model-writer"
ASAN_OPTIONS=detect_leaks=0 "$writer" timing --container TMB --seed 7 --hidden 3 --input 2 "$corpus/timing-f32.vtmb"
ASAN_OPTIONS=detect_leaks=0 "$writer" timing --encoding array --fill bias-only --hidden 2 --input 2 "$corpus/timing-array.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" timing --fill random --hidden 2 --input 82 --aux 1 "$corpus/timing-usable.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" timing --encoding array --container PIT --seed 3 --hidden 2 --input 2 "$corpus/timing-array.vpit"
ASAN_OPTIONS=detect_leaks=0 "$writer" sequence --container HNV --seed 11 "$corpus/sequence.vhnv"
ASAN_OPTIONS=detect_leaks=0 "$writer" sequence "$corpus/sequence.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" pitch-rules "$corpus/pitch-rules.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" pitch-network --fill random --encoding array "$corpus/pitch-network.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" timbre --kind 0 --encoding array "$corpus/timbre-0.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" timbre --kind 1 --container TBR --seed 5 "$corpus/timbre-1.vtbr"
ASAN_OPTIONS=detect_leaks=0 "$writer" timbre --kind 2 --encoding f16 "$corpus/timbre-2.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" damage drop=sequence_network/phonemes "$corpus/timbre-2.json" "$corpus/timbre-2-no-units.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" damage short=weights/pre1.weight "$corpus/timing-f32.vtmb" "$corpus/short.vtmb"
ASAN_OPTIONS=detect_leaks=0 "$writer" f0-model --container PIT --seed 9 "$corpus/f0-model.vpit"
ASAN_OPTIONS=detect_leaks=0 "$writer" f0-model --encoding array "$corpus/f0-model.json"
ASAN_OPTIONS=detect_leaks=0 "$writer" damage tiny=15 "$corpus/timing-f32.vtmb" "$corpus/tiny.bin"


# Seeds: what the current build saves (fresh, every parameter moved, a selection), written by the target.
rm -rf "$state_corpus"
mkdir -p "$state_corpus" "$app_build/artifacts"
LIRAVA_FUZZ_SEED_DIR="$state_corpus" ASAN_OPTIONS=detect_leaks=0 "$state_fuzzer"
rm -rf "$component_corpus"
mkdir -p "$component_corpus"
LIRAVA_FUZZ_SEED_DIR="$component_corpus" ASAN_OPTIONS=detect_leaks=0 "$component_fuzzer"
rm -rf "$value_tree_corpus"
mkdir -p "$value_tree_corpus"
LIRAVA_FUZZ_SEED_DIR="$value_tree_corpus" ASAN_OPTIONS=detect_leaks=0 "$value_tree_fuzzer"

}

run_step() {
# Each fuzzer has a core of its own: the model-file fuzzer runs beside the state fuzzer, whose
# corpus (grown by its run) then seeds the component-state fuzzer, as one after the other did.
# A finding makes libFuzzer exit non-zero, and with set -e this script with it.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$model_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$app_build/model-artifacts/" -print_final_stats=1 "$corpus" &
core_fuzz=$!
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$value_tree_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$app_build/artifacts/value-tree-" -print_final_stats=1 "$value_tree_corpus" &
value_tree_fuzz=$!
trap 'kill "$core_fuzz" "$value_tree_fuzz" 2>/dev/null || true' EXIT
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$state_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$app_build/artifacts/" -print_final_stats=1 "$state_corpus"
echo "state fuzz: no finding in ${seconds} s"
wait "$core_fuzz"
echo "fuzz: no finding in ${seconds} s"
wait "$value_tree_fuzz"
echo "value tree fuzz (check against JUCE's reader): no finding in ${seconds} s"

# Whole component states through the VST3 client: what the component saves with damaged trailers
# (written by the target), and the restore path's own states without a trailer.
cp "$state_corpus"/* "$component_corpus"/

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$component_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$app_build/artifacts/" -print_final_stats=1 "$component_corpus"
echo "component state fuzz: no finding in ${seconds} s"
}

if [ "$step" = configure ]; then configure_step; exit 0; fi
if [ "$step" != run ]; then build_step; fi
if [ "$step" != build ]; then run_step; fi
