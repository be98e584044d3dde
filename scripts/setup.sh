#!/usr/bin/env bash
# Installs what building and testing ashfen needs on a fresh Debian 12 machine. Idempotent:
# only missing packages are installed, so a second run does nothing and asks for nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    juce-modules-source
    libasound2-dev libjack-jackd2-dev libcurl4-openssl-dev libfreetype-dev libfontconfig1-dev
    libx11-dev libxcomposite-dev libxcursor-dev libxext-dev libxinerama-dev libxrandr-dev
    libxrender-dev libglu1-mesa-dev mesa-common-dev libgtk-3-dev
    libpng-dev libjpeg-dev libflac-dev libvorbis-dev libogg-dev zlib1g-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    lv2-dev lilv-utils liblilv-dev sordi jalv jackd2 ecasound python3
    xvfb xauth x11-apps imagemagick xdotool sox
)
# npm may come from elsewhere than Debian (the Debian npm conflicts with newer nodejs builds).
command -v npm >/dev/null 2>&1 || APT_PACKAGES+=(npm)

missing=()
for p in "${APT_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -q
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The two typefaces, at pinned versions (their files are also checked by sha256 at configure time).
FONT_DIR=.deps/fonts
FONT_PACKAGES=("@expo-google-fonts/inter@0.4.3" "@expo-google-fonts/instrument-serif@0.4.1")
if [ ! -f "$FONT_DIR/node_modules/@expo-google-fonts/inter/400Regular/Inter_400Regular.ttf" ] ||
   [ ! -f "$FONT_DIR/node_modules/@expo-google-fonts/instrument-serif/400Regular_Italic/InstrumentSerif_400Regular_Italic.ttf" ]; then
    echo "setup: installing fonts ${FONT_PACKAGES[*]}"
    mkdir -p "$FONT_DIR"
    [ -f "$FONT_DIR/package.json" ] || echo '{"name":"ashfen-fonts","private":true}' > "$FONT_DIR/package.json"
    (cd "$FONT_DIR" && npm install --no-audit --no-fund --no-package-lock --save-exact "${FONT_PACKAGES[@]}")
fi
