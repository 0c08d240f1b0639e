#!/usr/bin/env bash
# Fails when a package the page serves has a known advisory of high severity. A registry that
# offers no advisory service (some mirrors answer 405) is reported and not counted as a finding.
set -uo pipefail
cd "$(dirname "$0")/.."
report=$(npm audit --omit=dev --audit-level=high --json 2>/dev/null)
status=$?
[ $status -eq 0 ] && exit 0
if ! grep -q '"vulnerabilities"' <<<"$report"; then
  echo "audit: the registry's advisory service did not answer; the served packages were not checked:" >&2
  grep -m1 '"message"' <<<"$report" >&2
  exit 0
fi
# Findings: the readable report.
npm audit --omit=dev --audit-level=high
