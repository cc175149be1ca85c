#!/usr/bin/env bash
# Sanitizer, fuzzing and concurrency runs, each in its own clang build tree beside build/:
#   build-asan/  AddressSanitizer + UBSan: the whole C++ suite, then every fuzz target (libFuzzer)
#                for a bounded time on its seed corpus in tests/fuzz/corpus/.
#   build-tsan/  ThreadSanitizer: the concurrency stress test alone, run for longer.
#   build-rtsan/ RealtimeSanitizer (clang-22): the processor, stage and host-path tests, with the
#                plug-in bundles; a lock, system call, wait or allocation inside a function marked
#                VELTRANE_NONBLOCKING (processBlock and the stages it runs) is a report.
# Any report fails the run. Only third-party code is suppressed (tests/sanitizers/).
# Ends with one line giving the time of each build and each run.
# Knobs: VELTRANE_FUZZ_SECONDS (per target), VELTRANE_FUZZ_SEED, VELTRANE_STRESS_SECONDS,
# VELTRANE_DISPLAY.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$root/tools/setup.sh"

fuzz_seconds="${VELTRANE_FUZZ_SECONDS:-40}"
# A fixed seed: every run explores the same way, so a finding is the change's, not luck's.
fuzz_seed="${VELTRANE_FUZZ_SEED:-717}"
stress_seconds="${VELTRANE_STRESS_SECONDS:-6}"
supp="$root/tests/sanitizers"

source "$root/tools/test-env.sh"
start_test_environment 121 150

summary=()
timed() {
    local name="$1" start=$SECONDS
    shift
    "$@"
    summary+=("$name $((SECONDS - start))s")
}

# Configures a clang tree (quietly) and builds targets in it, under the machine-wide build lock.
# The compiler is `clang_version`'s (empty: the default clang).
clang_version=""
build_tree() {
    local tree="$1" flags="$2"
    shift 2
    local targets=()
    for t in "$@"; do targets+=(--target "$t"); done
    (
        exec 9>"${TMPDIR:-/tmp}/veltrane-build.lock"
        flock 9
        cmake -S "$root" -B "$root/$tree" \
            -DCMAKE_C_COMPILER="clang${clang_version:+-$clang_version}" -DCMAKE_CXX_COMPILER="clang++${clang_version:+-$clang_version}" \
            -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
            -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
            -DVELTRANE_BUILD_BENCH=OFF -DVELTRANE_SANITIZER_TREE=ON "${extra_cmake_args[@]}" \
            > "$scratch/configure-$tree.log" 2>&1 || { cat "$scratch/configure-$tree.log"; exit 1; }
        cmake --build "$root/$tree" -j"$(nproc)" "${targets[@]}"
    )
}

# --- AddressSanitizer + UBSan: the C++ suite --------------------------------------------------
# The shared code carries the fuzzer's coverage instrumentation too, so the fuzz targets link
# against the same objects instead of compiling JUCE once more.
asan_flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -fsanitize=fuzzer-no-link"
extra_cmake_args=(-DVELTRANE_FUZZ=ON -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined)
timed "asan-build" build_tree build-asan "$asan_flags" veltrane-tests

export ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:suppressions=$supp/asan.supp"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# Not in this tree: the plug-in bundles (they would compile the format wrappers once more for
# the tests that load them, through the render tool or the framework's hosting; the normal
# suite runs those).
without_bundles="-RenderCommand.BundleRendersMatchInProcessFromTheFirstSampleToTheTail:RenderCommand.BuiltBundles*:RenderCommand.ScreenshotsOfTheEditor:Bundles/HostValidation.*:Bundles/HostView.*:Bundle/LV2Metadata.*"
timed "asan-tests" "$root/build-asan/tests/veltrane-tests" --gtest_filter="$without_bundles" --gtest_brief=1

# --- libFuzzer targets ------------------------------------------------------------------------
timed "fuzz-build" build_tree build-asan "$asan_flags" veltrane-fuzzers
run_fuzzers() {
    local failed=0
    for seeds in "$root"/tests/fuzz/corpus/*/; do
        local name
        name="$(basename "$seeds")"
        mkdir -p "$scratch/fuzz/$name"
        # New inputs go to the scratch corpus; the repository's seeds are only read.
        if ! "$root/build-asan/tests/fuzz/$name" -max_total_time="$fuzz_seconds" -seed="$fuzz_seed" -timeout=10 -rss_limit_mb=2048 \
                -artifact_prefix="$scratch/fuzz/$name-" -print_final_stats=1 \
                "$scratch/fuzz/$name" "$seeds" > "$scratch/fuzz/$name.log" 2>&1; then
            tail -n 60 "$scratch/fuzz/$name.log"
            mkdir -p "$root/out/fuzz-findings"
            cp "$scratch/fuzz/$name"-* "$root/out/fuzz-findings/" 2>/dev/null || true
            echo "fuzz target $name failed; the input is in out/fuzz-findings/" >&2
            failed=1
        else
            echo "$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$scratch/fuzz/$name.log" | grep -o '[0-9]*$') inputs, no finding"
        fi
    done
    return "$failed"
}
timed "fuzz-runs" run_fuzzers

# --- ThreadSanitizer: the concurrency stress test ----------------------------------------------
extra_cmake_args=(-DVELTRANE_FUZZ=OFF -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread)
timed "tsan-build" build_tree build-tsan "-fsanitize=thread -fno-omit-frame-pointer" veltrane-stress
unset ASAN_OPTIONS LSAN_OPTIONS UBSAN_OPTIONS
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp"
VELTRANE_STRESS_SECONDS="$stress_seconds" timed "tsan-stress" "$root/build-tsan/tests/veltrane-stress"
unset TSAN_OPTIONS

# --- RealtimeSanitizer: what the audio thread runs ----------------------------------------------
# Only clang 20 and later have it (Debian's clang-22, from tools/setup.sh). The tree builds the
# bundles too, so the host-path tests run the plug-in as a host loads it.
clang_version=22
extra_cmake_args=(-DVELTRANE_FUZZ=OFF -DVELTRANE_REALTIME_SANITIZER=ON
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=realtime)
timed "rtsan-build" build_tree build-rtsan "-fsanitize=realtime -fno-omit-frame-pointer" veltrane-tests
export RTSAN_OPTIONS="halt_on_error=1:suppressions=$supp/rtsan.supp"
# Its runtime finds no symbolizer by itself: a report names functions and lines with one.
if symbolizer="$(command -v llvm-symbolizer)"; then RTSAN_OPTIONS+=":external_symbolizer_path=$symbolizer"; fi
# Whatever runs processBlock: every mode, factor, precision and switch change (RealTimeSafety and
# the switching tests), the frame's tests, the concurrency stress test, the render tool, the
# built bundles in a host; and the marked stages' own tests.
realtime_tests="RealTimeSafety.*:NonFiniteInput.*:Switching.*:BlockFrame*:BlockSizeInvariance.*:ModesAndPrecisions/*"
realtime_tests+=":HistoryInvariance.*:OutputStage.*:HostRateStages.*:HostRates/*:ModelModes.*:ConcurrencyStress.*"
realtime_tests+=":Bundles/*:Bundle/*:BuiltBundles/*:RenderCommand.*"
realtime_tests+=":StageChain.*:HalfBandOversamplerTest/*:WowModulator.*:DryWetMixer.*"
timed "rtsan-tests" "$root/build-rtsan/tests/veltrane-tests" --gtest_filter="$realtime_tests" --gtest_brief=1

echo "hardening: ${summary[*]}, total ${SECONDS}s"
