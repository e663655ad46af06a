#!/usr/bin/env bash
# Builds everything, writes the demo voicebank and sings a part through the built
# plug-in into a WAV file: the test host plays the host's side, with a settings
# folder of its own in which it accepts the current documents for the render.
#
#   bash scripts/run.sh [PART_FILE [OUT.wav]]    (defaults: tools/testhost/examples/demo.txt, build/demo.wav)
#   bash scripts/run.sh --standalone [ARGS...]   the standalone application, with the demo voicebank
#                                                (its own settings folder: a new user passes the consent window)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${LIRAVA_BUILD_DIR:-$(pwd)/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

voicebanks="$build/demo-voicebank"
settings="$build/demo-settings"

if [[ "${1:-}" == "--standalone" ]]; then
    shift
    cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_Standalone lirava_demo_voice
    "$build/tools/lirava_demo_voice" "$voicebanks"
    # A settings folder of the app's own, apart from the render's: on its first start the app asks
    # for the legal consent in its own window, as it asks any new user.
    settings="$build/demo-app-settings"
    mkdir -p "$settings"
    LIRAVA_VOICEBANK_ROOT="$voicebanks" LIRAVA_SETTINGS_DIR="$settings" \
        exec "$build/LiravaBeta_artefacts/RelWithDebInfo/Standalone/Lirava Beta" "$@"
fi

cmake --build "$build" --parallel "$(nproc)"
"$build/tools/lirava_demo_voice" "$voicebanks"

part="$(realpath "${1:-tools/testhost/examples/demo.txt}")"
out="$(realpath -m "${2:-$build/demo.wav}")"
mkdir -p "$settings"

host=("$build/tools/lirava_test_host" --part "$part" --length 8 --rate 48000 --block 512
      --accept-documents --wait-voice 60 --out "$out")
# The plug-in's message thread wants a display; use a virtual one when there is none.
if [[ -z "${DISPLAY:-}" ]] && command -v xvfb-run > /dev/null; then
    host=(xvfb-run -a "${host[@]}")
fi
LIRAVA_VOICEBANK_ROOT="$voicebanks" LIRAVA_SETTINGS_DIR="$settings" "${host[@]}"
echo "listen: $out"
