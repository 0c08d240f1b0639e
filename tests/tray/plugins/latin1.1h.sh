#!/bin/sh
printf 'Caf\351\n---\nNa\357ve\n'
