#!/usr/bin/env bash
# Builds the plug-in and starts the standalone application.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build="${LIRAVA_BUILD_DIR:-$(pwd)/build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" --parallel "$(nproc)" --target LiravaBeta_Standalone LiravaBeta_VST3
exec "$build/LiravaBeta_artefacts/RelWithDebInfo/Standalone/Lirava Beta" "$@"
