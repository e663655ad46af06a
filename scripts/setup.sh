#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the GUI tests need,
# when any of them is missing. Safe to run again.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    juce-modules-source
    picojson-dev libpystring-dev
    libgtest-dev libgmock-dev libbenchmark-dev libopenblas-dev libeigen3-dev
    # The analytics tests post to a real HTTP server on 127.0.0.1.
    libcpp-httplib-dev
    libcurl4-openssl-dev libflac-dev libvorbis-dev libogg-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libxext-dev libgl-dev
    libgtk-3-dev libwebkit2gtk-4.0-dev libjpeg-dev libpng-dev zlib1g-dev
    xvfb xauth
    # Real pointer presses in the screen tests (XTest, loaded at run time).
    libxtst6
    clang-14 libclang-rt-14-dev
    # lld links the test builds.
    lld
    clang-22 libclang-rt-22-dev
    # The real-FFT benchmark's comparison libraries.
    libfftw3-dev libkissfft-dev
)

# The audio-path benchmarks compare the engine's resampler with these two.
packages+=(libsoxr-dev libsamplerate0-dev)

# The editor's artwork is rasterised from SVG at build time; M PLUS comes from Debian's fonts,
# Roboto from npm (scripts/fonts.sh).
packages+=(librsvg2-bin fonts-mplus)
# scripts/screenshots.sh drives the standalone app with the pointer and takes its window.
packages+=(xdotool imagemagick)
# scripts/consent-clickthrough.sh hears the standalone app through a private sound server's null sink.
packages+=(pulseaudio pulseaudio-utils libasound2-plugins)
# The licence page quotes the copyright files these packages ship.
packages+=(libharfbuzz-dev)
command -v npm > /dev/null || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -q
    $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

bash "$(dirname "$0")/fonts.sh"
