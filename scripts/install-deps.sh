#!/usr/bin/env bash
# Installs the Debian packages Suzuri needs to build, test, benchmark and fuzz.
# Does nothing when every package is present; runs apt-get update only when one is missing.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev libgmock-dev libbenchmark-dev
    zlib1g-dev libpcre2-dev liblua5.4-dev
    libsdl2-dev libimgui-dev libfontconfig-dev libfreetype-dev libharfbuzz-dev fonts-ipafont-gothic
    libpng-dev libjpeg62-turbo-dev libpixman-1-dev libvorbis-dev
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    clang-14 libclang-rt-14-dev clang-format-14
    xvfb xdotool x11-apps
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
