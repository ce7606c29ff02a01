#!/usr/bin/env bash
# Fails when a source of the logic library includes an X header, directly or through any header
# it includes: the logic must build and be tested without a display.
#   x_split_check.sh SOURCE_DIR GENERATED_DIR SOURCE...
set -euo pipefail
src=$1
generated=$2
shift 2
bad=""
for f in "$@"; do
  case $f in /*) path=$f ;; *) path=$src/$f ;; esac
  deps=$(${CXX:-c++} -std=c++20 -M -MG -I"$src" -I"$generated" "$path" | tr -d '\\' | tr ' ' '\n')
  if grep -Eq '(^|/)X11/|/Xaw|/Xmu/' <<<"$deps"; then
    bad="$bad $f"
  fi
done
if [[ -n $bad ]]; then
  echo "files of the logic library include X headers:$bad" >&2
  exit 1
fi
echo "the logic library includes no X header ($# sources)"
