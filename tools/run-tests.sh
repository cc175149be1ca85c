#!/usr/bin/env bash
# Installs what is missing, checks the sources' format (tools/check-format.sh), builds everything
# and runs every test: CTest, the Debian package's check (tools/test-package.sh), pytest, then
# the sanitizer, fuzzing and thread-safety runs (tools/run-hardening.sh; --quick leaves them out).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"
bash "$root/tools/check-format.sh"
bash "$root/tools/build.sh"

source "$root/tools/test-env.sh"
start_test_environment 90 120

(cd "$root/build" && ctest --output-on-failure -j1)
bash "$root/tools/test-package.sh"

if [[ -d "$root/tools/modeldata/tests" ]]; then
    cd "$root"
    # Debian's interpreter: it has torch, numpy and scipy from the archive.
    /usr/bin/python3 -m pytest -q tools/modeldata/tests
fi

if [[ "${1:-}" != "--quick" ]]; then
    bash "$root/tools/run-hardening.sh"
fi
