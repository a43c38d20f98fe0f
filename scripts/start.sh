#!/bin/bash
# Installs what is missing, builds the program alone (no tests, no benchmarks), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target brevolta
exec ./build/brevolta
