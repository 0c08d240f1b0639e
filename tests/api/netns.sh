#!/bin/sh
# Runs a test program in a network namespace of its own, so its fixed ports never meet a
# server running on this machine or in another test.
if [ "$(id -u)" = 0 ]; then
  exec unshare -n -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
else
  exec unshare -rn -- sh -c 'ip link set lo up && exec "$@"' sh "$@"
fi
