#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the model tooling need.
# Skips what is already installed; uses sudo when not run as root.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"

packages=(
    build-essential cmake pkg-config ccache git clang-format  # clang-format: the sources' format check
    juce-modules-source lv2-dev libflac-dev
    sordi  # sord_validate and sordi: lv2_validate runs the one, the LV2 metadata test reads the TTL with the other
    nlohmann-json3-dev libeigen3-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libasound2-dev libfreetype-dev libfontconfig1-dev libx11-dev libxext-dev libxrandr-dev
    libxinerama-dev libxcursor-dev libxcomposite-dev libgl-dev libcurl4-openssl-dev
    fonts-play fonts-ipaexfont-gothic xvfb xauth
    python3 python3-pytest python3-numpy python3-scipy python3-torch libopenblas0-pthread
    lintian python3-markdown lilv-utils python3-pil x11-utils
    # The sanitizer trees (tools/run-hardening.sh): clang 14 for AddressSanitizer, the fuzzers and
    # ThreadSanitizer; clang 22 (bookworm's security archive) for RealtimeSanitizer.
    clang libclang-rt-14-dev clang-22 libclang-rt-22-dev
)
if [[ -f "$here/modeldata/apt-packages.txt" ]]; then
    while read -r line; do
        line="${line%%#*}"
        for word in $line; do packages+=("$word"); done
    done < "$here/modeldata/apt-packages.txt"
fi

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if (( ${#missing[@]} )); then
    sudo=""
    if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
    echo "Installing: ${missing[*]}"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
