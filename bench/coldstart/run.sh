#!/bin/sh
# Cold start of the host to its login screen beside a bare Qt WebEngine view, and the PSS of
# both at that point. Builds the bare view in build-bench (Release, -DVYNTRA_BENCH=ON), then
# runs the driver under Xvfb in a D-Bus session with a keyring of its own.
# Usage: bench/coldstart/run.sh [rounds, default 10] [settle ms, default 3000]
# Environment: VYNTRA_EXE (default: $VYNTRA_BUILD_DIR/host/vyntra, build/host/vyntra, from scripts/build),
# VYNTRA_BENCH_BUILD_DIR (default: <repo>/build-bench), VYNTRA_BENCH_DRIVER (another driver
# that measures beside the bare view, as bench/memory/run.sh does).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${VYNTRA_BENCH_BUILD_DIR:-$repo/build-bench}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYNTRA_BENCH=ON -DVYNTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target bare_view >/dev/null
cd "$repo"
export VYNTRA_BARE_VIEW="$build/bench/bare_view"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$here/session.sh" npx tsx "${VYNTRA_BENCH_DRIVER:-bench/coldstart/bench.ts}" "$@"
