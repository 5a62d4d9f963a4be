#!/usr/bin/env bash
# Builds the unit tests optimised (-O2, as the plug-ins ship) in build/relwithdebinfo and runs
# the tests that count heap allocations and locks on the audio thread, so that the paths the
# compiler shapes differently at -O2 are counted too.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$(dirname "$(pwd)")"
build_dir=build/relwithdebinfo
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLINKROW_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target plinkrow_tests -j "${PLINKROW_JOBS:-2}"

xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/tests/plinkrow_tests" \
    --gtest_filter='AudioThread.*:*ProcessBlockPaths*:*NeverAllocates*'
