#!/bin/sh
# A 1x1 red PNG as the panel's icon, and beside a line.
png=iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==
echo "Red | image=$png"
echo "---"
echo "Dot | image=$png"
