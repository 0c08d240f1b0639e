#!/usr/bin/env bash
# The source entries set-up derives from a machine's package sources, for both forms apt reads:
# options and key blocks kept, comments, disabled stanzas and sources already there left out.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/apt-sources.sh"

# The fixtures name the mirror this machine installs from (scheme and host of its first entry), so
# that the tree names none; @MIRROR@ stands for it.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -Eo '[a-z+]+://[^/ ]+' | head -n 1)
mirror=${mirror:-file://}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$here"/sources/*; do
  sed "s#@MIRROR@#$mirror#g" "$f" >"$work/${f##*/}"
done
cd "$work" || exit

failed=0 passed=0
check() {  # check <expected file> <function> <input files...>
  local expected=$1
  shift
  if diff -u "$expected" <("$@"); then
    passed=$((passed + 1))
  else
    echo "FAILED: $*" >&2
    failed=$((failed + 1))
  fi
}
check sources.list.expected deb_src_lines sources.list
check debian.sources.expected deb_src_stanzas debian.sources extra.sources
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
