#!/usr/bin/env bash
# Configures and builds into build/ (Release, ccache when present). Extra arguments are targets.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# One build at a time on this machine: a second caller waits for the first.
exec 9>"${TMPDIR:-/tmp}/veltrane-build.lock"
flock 9
cmake -S "$root" -B "$root/build" -DCMAKE_BUILD_TYPE=Release > "$root/build-configure.log" 2>&1 || { cat "$root/build-configure.log"; exit 1; }
rm -f "$root/build-configure.log"
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$root/build" -j"$(nproc)" "${targets[@]}"
