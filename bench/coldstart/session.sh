#!/bin/sh
# Runs a command inside the D-Bus session that run.sh starts, with an unlocked keyring of
# its own (the host reads the stored session from it at start), and ends the keyring after.
set -eu
keyring_home=$(mktemp -d)
printf vyntra-bench | HOME=$keyring_home XDG_DATA_HOME=$keyring_home \
  gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
keyring=$!
trap 'kill $keyring 2>/dev/null; wait $keyring 2>/dev/null; rm -rf "$keyring_home"' EXIT
sleep 0.5
"$@"
