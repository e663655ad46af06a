#!/usr/bin/env bash
# Runs the engine's audio path under clang's RealtimeSanitizer (clang 20 or later): any allocation,
# lock or wait inside the audio-thread entry points aborts the run. Skipped when no such clang exists.
set -euo pipefail
cd "$(dirname "$0")/.."

cxx=""
for candidate in clang++-22 clang++-21 clang++-20; do
    if command -v "$candidate" >/dev/null 2>&1; then cxx="$candidate"; break; fi
done
if [ -z "$cxx" ]; then
    echo "rtsan: no clang with -fsanitize=realtime found, skipped"
    exit 0
fi

out="${LIRAVA_BUILD_DIR:-build}-rtsan"
mkdir -p "$out"
"$cxx" -std=c++17 -O1 -g -fsanitize=realtime -Wno-function-effects -I. \
    tools/rtsan/RealtimeSanitizerCheck.cpp \
    engine/LiravaResampleSupplyer.cpp engine/VoiceEffectChain.cpp engine/ResamplerPrototype.cpp engine/BesselI0.cpp \
    -o "$out/rtsan_audio_path"
"$out/rtsan_audio_path"
