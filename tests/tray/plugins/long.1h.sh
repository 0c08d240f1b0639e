#!/bin/sh
# A title of some 250 000 characters, two bytes each, as the panel text and as a menu line.
title=$(head -c 250000 /dev/zero | tr '\0' 'x' | sed 's/x/é/g')
echo "$title"
echo "---"
echo "$title"
