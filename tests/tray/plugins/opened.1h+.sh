#!/bin/sh
echo run >> runs
echo "Runs $(wc -l < runs)"
