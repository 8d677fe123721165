#!/usr/bin/env bash
# The manual pages the build wrote: clean under groff's and mandoc's checks (mandoc's style
# level too), and readable with man -l.
set -euo pipefail
docs=$1
pages=("$docs"/man1/*.1)
[ ${#pages[@]} -ge 6 ]
status=0
for page in "${pages[@]}"; do
    complaints=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    complaints+=$(mandoc -Tlint -Wstyle "$page" 2>&1 || true)
    complaints+=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
    if [ -n "$complaints" ]; then
        printf '%s:\n%s\n' "$page" "$complaints" >&2
        status=1
    fi
done
exit $status
