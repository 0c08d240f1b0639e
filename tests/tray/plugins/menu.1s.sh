#!/bin/sh
# Each kind of line the tray draws, and what the run was given.
# <xbar.var>string(VAR_GREETING="hello"): what to say</xbar.var>
# <xbar.var>number(VAR_COUNT=2): how many</xbar.var>
echo run >> runs
echo "Menu $VAR_GREETING"
echo "---"
echo "Site | href=https://example.org/a?b=c"
echo "Run | bash=recorder param1=one param2='two words'"
echo "Again | refresh=true"
echo "Off | disabled=true"
echo "On | checked=true"
echo "Parent"
echo "--Child | bash=recorder param1=child"
echo "Count $VAR_COUNT id $ORVANE_PLUGIN_ID dark $XBARDarkMode $BitBarDarkMode in $(basename "$PWD")"
