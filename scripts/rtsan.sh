#!/usr/bin/env bash
# Runs the engine's audio path and the audio block's MIDI work under clang's RealtimeSanitizer
# (clang 20 or later): any allocation, lock, wait, sleep or I/O inside the audio-thread entry points
# aborts the run. Skipped when no such clang exists, except in a CI run (CI=true), which fails then.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=""
for candidate in clang++-22 clang++-21 clang++-20; do
    if command -v "$candidate" >/dev/null 2>&1; then cxx="$candidate"; break; fi
done
if [ -z "$cxx" ]; then
    if [ "${CI:-}" = "true" ]; then
        echo "rtsan: no clang with -fsanitize=realtime found; a CI run needs it (clang 20 or later)" >&2
        exit 1
    fi
    echo "rtsan: no clang with -fsanitize=realtime found, skipped"
    exit 0
fi
launcher=""
if command -v ccache >/dev/null 2>&1; then launcher="ccache"; fi

out="${LIRAVA_BUILD_DIR:-build}-rtsan"
mkdir -p "$out"
flags=(-std=c++17 -O1 -g -fsanitize=realtime -Wno-function-effects -I.)
juce_flags=(-I/usr/share/juce/modules -DJUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1 -DJUCE_STANDALONE_APPLICATION=1
    -DJUCE_USE_CURL=0 -DJUCE_WEB_BROWSER=0 -DJUCE_MODULE_AVAILABLE_juce_core=1 -DJUCE_MODULE_AVAILABLE_juce_audio_basics=1
    -DNDEBUG=1)

# JUCE's core and audio-basics modules, built once with the sanitizer (the MIDI work uses them).
juce_object="$out/juce_modules.o"
if [ ! -f "$juce_object" ]; then
    printf '#include <juce_core/juce_core.cpp>\n#include <juce_audio_basics/juce_audio_basics.cpp>\n' > "$out/juce_modules.cpp"
    $launcher "$cxx" "${flags[@]}" "${juce_flags[@]}" -w -c "$out/juce_modules.cpp" -o "$juce_object"
fi

$launcher "$cxx" "${flags[@]}" "${juce_flags[@]}" \
    tools/rtsan/RealtimeSanitizerCheck.cpp \
    engine/LiravaResampleSupplyer.cpp engine/VoiceEffectChain.cpp engine/ResamplerPrototype.cpp engine/BesselI0.cpp \
    engine/GuideToneMidi.cpp engine/MidiCommandQueue.cpp "$juce_object" \
    -lz -lpthread -ldl -o "$out/rtsan_audio_path"

# Readable stacks when a check fails.
if symbolizer="$(command -v llvm-symbolizer)"; then
    export RTSAN_OPTIONS="${RTSAN_OPTIONS:-external_symbolizer_path=$symbolizer}"
fi
"$out/rtsan_audio_path"
