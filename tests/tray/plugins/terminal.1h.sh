#!/bin/sh
# Programs started in a terminal, and texts that name no program or no address.
echo "Term"
echo "---"
echo "Words | bash=recorder param1='a b' param2=\"it's\" terminal=true"
echo "Injected | bash='/bin/true; touch $PWD/injected' terminal=true"
echo "Injected here | bash='/bin/true; touch $PWD/injected'"
echo "Option | href=--help://x"
