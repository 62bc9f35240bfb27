#!/bin/sh
# copy_image in the real host: the copy time of 4032x3024 photos and the longest wait of a
# cheap command sent every 20 ms meanwhile, then the peak memory growth of a copy for big
# pictures. Runs the driver under Xvfb in a D-Bus session; needs ImageMagick and xclip.
# Usage: bench/clipboard/run.sh [rounds, default 7] [what: all | time | memory, default all]
# Environment: VYNTRA_EXE (default: build/host/vyntra, from scripts/build), VYNTRA_BENCH_BUILD_DIR
# (where the picture writer is built, default <repo>/build-bench),
# VYNTRA_BENCH_PICTURES (where the generated pictures are kept, default /tmp/vyntra-bench-pictures).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${VYNTRA_BENCH_BUILD_DIR:-$repo/build-bench}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYNTRA_BENCH=ON -DVYNTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target clipboard_pictures >/dev/null
export VYNTRA_CLIPBOARD_PICTURES="$build/bench/clipboard/clipboard_pictures"
cd "$repo"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$here/../coldstart/session.sh" npx tsx bench/clipboard/bench.ts "$@"
