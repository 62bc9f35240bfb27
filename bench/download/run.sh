#!/bin/sh
# Builds the download benchmark in release mode and runs it.
# Usage: bench/download/run.sh [size in MiB, default 1024] [work folder, default /tmp] [rounds, default 5]
# Environment: VYNTRA_BENCH_BUILD_DIR (default: <repo>/build-bench).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${VYNTRA_BENCH_BUILD_DIR:-$repo/build-bench}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYNTRA_BENCH=ON -DVYNTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target download_bench
exec "$build/bench/download_bench" "${1:-1024}" "${2:-/tmp}" "${3:-5}"
