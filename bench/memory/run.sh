#!/bin/sh
# Memory of the host signed in with 200 chats and 10,000 loaded messages, and with 2,000 chats
# and the list shown, beside the bare Qt WebEngine view of the cold-start benchmark. Needs a development build of the host for the
# service port 8443 that trusts the dev service's authority (scripts/build with
# VYNTRA_EXTRA_CA_FILE=<repo>/.devservice/ca.pem); every host run holds
# /tmp/vyntra-fixed-ports.lock while the dev service is up.
# Usage: bench/memory/run.sh [rounds, default 3] [settle ms, default 3000] [cases, default 200,2000]
# Environment: VYNTRA_EXE (default: $VYNTRA_BUILD_DIR/host/vyntra, build/host/vyntra), VYNTRA_BENCH_BUILD_DIR (default: <repo>/build-bench).
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
# The same bare view, session and keyring as the cold-start benchmark, with this driver.
VYNTRA_BENCH_DRIVER=bench/memory/bench.ts exec "$here/../coldstart/run.sh" "$@"
