#!/usr/bin/env bash
# Fails when a least form (a weak definition of src/ui/pending.cpp) is linked into zaf although
# the logic library or the X library defines the same operation for real.
#   pending_check.sh ZAF_BINARY LIBRARY...
set -euo pipefail
zaf=$1
shift
weak=$(nm -C "$zaf" | awk '$2 == "W" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u)
real=$(nm -C "$@" 2>/dev/null | awk '$2 == "T" { $1 = ""; $2 = ""; sub(/^  /, ""); print }' | sort -u)
shadowed=$(comm -12 <(echo "$weak") <(echo "$real") | grep -v '^$' || true)
if [[ -n $shadowed ]]; then
  echo "least forms of src/ui/pending.cpp stand in for real definitions; delete them:" >&2
  echo "$shadowed" >&2
  exit 1
fi
echo "no least form shadows a real definition"
