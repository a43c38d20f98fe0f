#!/bin/bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each one for a while,
# 20 seconds by default, starting from the seeds in fuzz/corpus/. What the fuzzer finds goes
# to a working corpus under build-fuzz/, never into the seeds; a crash leaves its input in
# build-fuzz/crashes/ and fails the run.
# Usage: scripts/fuzz.sh [seconds-per-target] [target ...]   (targets: those fuzz/CMakeLists.txt
# lists, every one by default)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
shift || true
targets=("$@")
cmake -S . -B build-fuzz -G Ninja -DBREVOLTA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
cmake --build build-fuzz
if ((${#targets[@]} == 0)); then
    mapfile -t targets < <(sed -n 's/^brevolta_fuzz_target(\([a-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
fi
mkdir -p build-fuzz/crashes
for target in "${targets[@]}"; do
    work="build-fuzz/corpus/$target"
    log="build-fuzz/$target.log"
    mkdir -p "$work"
    if ! build-fuzz/fuzz/fuzz_"$target" -max_total_time="$seconds" -print_final_stats=1 \
            -artifact_prefix="build-fuzz/crashes/$target-" "$work" "fuzz/corpus/$target" \
            </dev/null >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "fuzz_$target failed; the input is in build-fuzz/crashes/" >&2
        exit 1
    fi
    # The closing lines: executions, time, and the coverage and corpus the run ended with.
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 executions in \2 s/p' "$log")
    state=$(grep -o 'cov: [0-9]* ft: [0-9]* corp: [0-9]*/[0-9a-zA-Z]*' "$log" | tail -n 1)
    echo "fuzz_$target: $runs, $state, no crash"
done
