#!/usr/bin/env bash
# Installs what is missing, builds every target (plug-in formats, tests, benchmarks) and runs
# every test; then the audio thread's allocation and lock counts in an optimised build, the unit
# tests again under AddressSanitizer and UndefinedBehaviorSanitizer, and a short run of each fuzz
# target. Starts its own X display when there is none.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/tests -G Ninja -DCMAKE_BUILD_TYPE=Debug
cmake --build build/tests

display=()
if [ -z "${DISPLAY:-}" ]; then
    display=(xvfb-run -a -s "-screen 0 1280x800x24")
fi
"${display[@]}" ctest --test-dir build/tests --output-on-failure --timeout 600

scripts/test-optimised-audio.sh
scripts/test-sanitizers.sh
scripts/fuzz-short.sh
