#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each for a short while from its
# seed corpus in fuzz/corpus/<target>. Exits non-zero when a target fails to build, crashes,
# hangs or breaks one of its checks; the input that did it is kept in build/fuzz/artifacts.
#   FUZZ_SECONDS   how long each target runs (default 15)
#   FUZZ_RUNS      run each target for this many executions instead (a long run)
#   FUZZ_TARGETS   which targets (default: all)
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build/fuzz"
seconds="${FUZZ_SECONDS:-15}"
runs="${FUZZ_RUNS:-}"
read -r -a targets <<< "${FUZZ_TARGETS:-fuzz_midi_map fuzz_theme fuzz_state fuzz_process fuzz_sync}"
# A single input that takes this long counts as a hang.
per_input_timeout=10

for tool in clang clang++; do
    if ! command -v "$tool" > /dev/null; then
        echo "fuzz-short: $tool is missing (scripts/install-deps.sh installs it)" >&2
        exit 2
    fi
done

export CCACHE_NOHASHDIR=1 CCACHE_BASEDIR="$(dirname "$root")"
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPLINKROW_FUZZ=ON -DPLINKROW_BUILD_TESTS=OFF -DPLINKROW_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build "$build" --target "${targets[@]}" -j 2

status=0
for target in "${targets[@]}"; do
    # New inputs go to a working corpus in the build folder; the committed seeds stay as they are.
    work="$build/corpus/$target"
    artifacts="$build/artifacts"
    seeds="$root/fuzz/corpus/$target"
    mkdir -p "$work" "$artifacts" "$seeds"
    dict=()
    case "$target" in
        fuzz_midi_map | fuzz_theme) dict=(-dict="$root/fuzz/xml.dict") ;;
        fuzz_state) dict=(-dict="$root/fuzz/state.dict") ;;
    esac
    if [[ -n "$runs" ]]; then
        limit=(-runs="$runs")
        echo "== $target for $runs executions"
    else
        limit=(-max_total_time="$seconds")
        echo "== $target for ${seconds}s"
    fi
    if ! "$build/fuzzers/$target" "$work" "$seeds" \
        "${limit[@]}" -timeout="$per_input_timeout" -print_final_stats=1 \
        "${dict[@]}" -artifact_prefix="$artifacts/$target-" 2>&1 | tail -n 25; then
        status=1
    fi
done
exit "$status"
