#!/bin/sh
# PSS of the host signed in with 200 chats and 10,000 loaded messages, beside the bare Qt
# WebEngine view of the cold-start benchmark. Needs a development build of the host for the
# service port 8443 that trusts the dev service's authority (scripts/build with
# CMAKE_ARGS=-DVYNTRA_EXTRA_CA_FILE=<repo>/.devservice/ca.pem); every host run holds
# /tmp/vyntra-8443.lock while the dev service is up.
# Usage: bench/memory/run.sh [runs, default 3] [settle ms, default 3000]
# Environment: VYNTRA_EXE (default: build/host/vyntra), VYNTRA_BENCH_BUILD_DIR (default: <repo>/build-bench).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${VYNTRA_BENCH_BUILD_DIR:-$repo/build-bench}"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVYNTRA_BENCH=ON -DVYNTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target bare_view >/dev/null
cd "$repo"
export VYNTRA_BARE_VIEW="$build/bench/bare_view"
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- \
  "$repo/bench/coldstart/session.sh" npx tsx bench/memory/bench.ts "$@"
