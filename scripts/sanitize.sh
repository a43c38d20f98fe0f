#!/bin/bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ and runs the whole suite there. Any report ends the process that made it, so the
# test fails; LeakSanitizer checks each test process at its end. The packaging tests are left
# out: they only package this build tree, which the normal pass already does; so is the
# screen reader's run, whose waits the sanitizers' slowness upsets and whose program the
# normal pass already hears.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVOLTA_SANITIZE=ON \
    >/dev/null
cmake --build build-asan --target brevolta_tests
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0"
ctest --test-dir build-asan --output-on-failure -j "$(nproc)" -E '^((Installation|DebianPackage)\.|orca_speech$)' \
    </dev/null
