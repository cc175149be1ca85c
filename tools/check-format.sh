#!/usr/bin/env bash
# Fails when any of the project's own C++ sources differs from what clang-format makes of it.
# `--fix` formats them in place instead. Test fixtures and generated files are not ours to format.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
formatter="${CLANG_FORMAT:-clang-format-14}"
command -v "$formatter" > /dev/null || formatter=clang-format
mapfile -t files < <(git ls-files '*.cpp' '*.h' | grep -v '^tests/fixtures/')
if [[ "${1:-}" == "--fix" ]]; then
    "$formatter" -i "${files[@]}"
    exit 0
fi
log="$(mktemp)"
trap 'rm -f "$log"' EXIT
if ! "$formatter" --dry-run --Werror "${files[@]}" 2> "$log"; then
    grep -E '^[^ ].*: (error|warning):' "$log" | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
    echo "Format with: bash tools/check-format.sh --fix"
    exit 1
fi
echo "format: ${#files[@]} files as clang-format makes them"
