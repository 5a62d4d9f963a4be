#!/usr/bin/env bash
# Installs, with apt-get, every Debian package the build, the app and the tests use.
# Does nothing when all of them are already there.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config
    juce-modules-source lv2-dev
    libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev
    libxrender-dev libgl-dev libpng-dev libjpeg-dev zlib1g-dev libcurl4-openssl-dev
    libexpat1-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    clang libclang-rt-dev
    xvfb xauth x11-apps xdotool imagemagick fonts-dejavu-core lilv-utils desktop-file-utils
    jackd2 jalv ardour pipewire pipewire-bin pipewire-jack
    python3-mido
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
fi

echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -q
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
