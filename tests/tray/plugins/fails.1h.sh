#!/bin/sh
echo "Never shown"
echo "first complaint" >&2
echo "second complaint" >&2
exit 3
