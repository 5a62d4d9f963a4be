#!/usr/bin/env bash
# Builds the unit tests with clang, AddressSanitizer and UndefinedBehaviorSanitizer in build/asan
# and runs them under a virtual X display. Any sanitizer report ends the run with a failure.
# Arguments are handed to the test binary (e.g. --gtest_filter='Playback*').
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$(pwd)"
build_dir=build/asan
jobs="${PLINKROW_JOBS:-2}"

CC=clang CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DPLINKROW_SANITIZER=address,undefined -DPLINKROW_BUILD_BENCHMARKS=OFF
cmake --build "$build_dir" --target plinkrow_tests -j "$jobs"

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=0:detect_leaks=1:strict_init_order=1:check_initialization_order=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

status=0
xvfb-run -a -s "-screen 0 1280x800x24" "$build_dir/tests/plinkrow_tests" "$@" || status=$?
if [ "$status" -ne 0 ]; then
    echo "Sanitizer test run failed with status $status" >&2
fi
exit "$status"
