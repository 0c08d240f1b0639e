#!/bin/sh
printf '21\302\260\n---\nLine\n'
