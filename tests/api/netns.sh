#!/bin/sh
# Runs a test program in a network namespace of its own, so its fixed ports never meet a
# server running on this machine or in another test. 10.77.0.1 on the loopback device stands
# for this machine's address on a network, for callers from another machine.
if [ "$(id -u)" = 0 ]; then
  exec unshare -n -- sh -c 'ip link set lo up && ip addr add 10.77.0.1/32 dev lo && exec "$@"' sh "$@"
else
  exec unshare -rn -- sh -c 'ip link set lo up && ip addr add 10.77.0.1/32 dev lo && exec "$@"' sh "$@"
fi
