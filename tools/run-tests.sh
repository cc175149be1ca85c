#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: CTest, then pytest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"

# Tests never touch the real user folders.
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"

(cd "$root/build" && ctest --output-on-failure -j1)

if [[ -d "$root/tools/modeldata/tests" ]]; then
    cd "$root"
    # Debian's interpreter: it has torch, numpy and scipy from the archive.
    /usr/bin/python3 -m pytest -q tools/modeldata/tests
fi
