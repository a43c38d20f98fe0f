#!/bin/bash
# Installs what building and running the program needs and is missing, builds the program
# alone (no tests, no benchmarks), and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --run
# The tests need GoogleTest, which --run leaves out; where it is installed, a build folder the
# tests share keeps them.
tests=OFF
if dpkg-query -W -f='${Status}' libgtest-dev 2>/dev/null | grep -q "install ok installed"; then
    tests=ON
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBREVOLTA_TESTS=$tests >/dev/null
cmake --build build --target brevolta
exec ./build/brevolta
