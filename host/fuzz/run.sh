#!/bin/sh
# Builds the libFuzzer targets with clang in their own build folder and runs
# each for a bounded time. Usage: host/fuzz/run.sh [seconds per target]
# Environment: VYNTRA_FUZZ_BUILD_DIR (default: <repo>/build-fuzz).
set -eu

seconds="${1:-20}"
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
build="${VYNTRA_FUZZ_BUILD_DIR:-$repo/build-fuzz}"
targets="fuzz_args fuzz_image_decode"

CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVYNTRA_FUZZ=ON -DVYNTRA_TESTS=OFF >/dev/null
cmake --build "$build" --target $targets

export QT_QPA_PLATFORM=offscreen
status=0
for target in $targets; do
  seeds="$here/corpus/${target#fuzz_}"
  [ "$target" = fuzz_image_decode ] && seeds="$here/corpus/image"
  work="$build/fuzz/corpus-$target"
  mkdir -p "$work"
  cp -n "$seeds"/* "$work"/ 2>/dev/null || true
  echo "== $target (${seconds}s)"
  # The image target decodes at the product's own limit of 512 MiB of pixels: any single
  # allocation above 1,200 MiB, or a process above 2,400 MiB (the sanitizer keeps freed memory
  # for a while), is a decoder allocating far past what the header let through.
  if ! (cd "$build/fuzz" && "./$target" -max_total_time="$seconds" -malloc_limit_mb=1200 -rss_limit_mb=2400 -timeout=10 \
        -print_final_stats=1 "$work"); then
    echo "$target: FAILED (crash input in $build/fuzz)"
    status=1
  fi
done
exit $status
