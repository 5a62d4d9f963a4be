#!/usr/bin/env bash
# Installs what is missing, builds the standalone app in Release and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DPLINKROW_BUILD_TESTS=OFF -DPLINKROW_BUILD_BENCHMARKS=OFF
cmake --build build/release --target Plinkrow_Standalone
exec build/release/Plinkrow_artefacts/Release/Standalone/Plinkrow "$@"
