#!/usr/bin/env bash
# The source entries set-up derives from a machine's package sources, for both forms apt reads:
# options and key blocks kept, comments, disabled stanzas and sources already there left out.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../scripts/lib/apt-sources.sh"
cd "$here/sources" || exit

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
