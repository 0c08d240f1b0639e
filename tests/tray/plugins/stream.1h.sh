#!/bin/sh
# <swiftbar.type>streamable</swiftbar.type>
echo "One"
echo "~~~"
sleep 0.5
printf 'Two\n---\nSecond menu\n~~'
sleep 0.2
printf '~\nThree, never ended\n'
sleep 30
