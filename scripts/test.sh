#!/bin/bash
# Installs what is missing, builds, and runs every test headless: the suite, a short run of
# each fuzz target (scripts/fuzz.sh), then the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer (scripts/sanitize.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)" </dev/null
echo "== A short run of each fuzz target"
bash scripts/fuzz.sh 20
echo "== The suite again with AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/sanitize.sh
