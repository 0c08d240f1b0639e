# shellcheck shell=bash
# Source entries for the machine's own package sources: each `deb` entry becomes a `deb-src`
# entry for the same archive, so set-up fetches sources from wherever this machine gets its
# packages (a local mirror included) and names no archive of its own.

# One-line form (sources.list): `deb [options] uri suite components` on each line read.
deb_src_lines() {
  sed -n 's/^[[:space:]]*deb[[:space:]]\{1,\}/deb-src /p' "$@"
}

# deb822 form (*.sources): each enabled stanza of type deb again with type deb-src, its other
# fields (Signed-By with a key block included) as they stand. A stanza that already has
# deb-src is left out, as apt would warn of the same source twice.
deb_src_stanzas() {
  awk '
    function reset() { body = ""; binary = 0; source = 0; enabled = 1; field = "" }
    function flush() {
      if (binary && !source && enabled) printf "%sTypes: deb-src\n%s", (written++ ? "\n" : ""), body
      reset()
    }
    BEGIN { reset() }
    FNR == 1 { flush() }
    /^#/ { next }
    /^[[:space:]]*$/ { flush(); next }
    /^[^[:space:]]/ {
      colon = index($0, ":")
      field = tolower(substr($0, 1, colon - 1))
      value = substr($0, colon + 1)
    }
    /^[[:space:]]/ { value = $0 }
    field == "types" {
      n = split(value, types, /[[:space:]]+/)
      for (i = 1; i <= n; i++) {
        if (types[i] == "deb") binary = 1
        if (types[i] == "deb-src") source = 1
      }
      next
    }
    field == "enabled" { v = tolower(value); gsub(/[[:space:]]/, "", v); if (v == "no") enabled = 0 }
    { body = body $0 "\n" }
    END { flush() }
  ' "$@"
}
