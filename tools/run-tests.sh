#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: CTest, then pytest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh"

# Tests never touch the real user folders.
scratch="$(mktemp -d)"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/home/.config"
mkdir -p "$HOME"

# The editor tests open windows: a private virtual display, started here and stopped on exit.
xvfb_pid=""
cleanup() {
    if [[ -n "$xvfb_pid" ]]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
for display in $(seq 90 120); do
    if [[ ! -e "/tmp/.X11-unix/X$display" && ! -e "/tmp/.X$display-lock" ]]; then
        Xvfb ":$display" -screen 0 1920x1200x24 -nolisten tcp > "$scratch/xvfb.log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 50); do
            [[ -e "/tmp/.X11-unix/X$display" ]] && break
            sleep 0.1
        done
        export DISPLAY=":$display"
        break
    fi
done

(cd "$root/build" && ctest --output-on-failure -j1)

if [[ -d "$root/tools/modeldata/tests" ]]; then
    cd "$root"
    # Debian's interpreter: it has torch, numpy and scipy from the archive.
    /usr/bin/python3 -m pytest -q tools/modeldata/tests
fi
