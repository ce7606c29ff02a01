#!/usr/bin/env bash
# Fails when a folder of src/ includes a folder above it.  The folders stand in one order, from the
# ground up; each may include only itself and the folders below it (README.md, "Layout", has the
# same table).  Every #include "..." of every file under SOURCE_DIR is read; a folder not in the
# order, holding a file or named by an include, fails too, so a new folder has to be given its
# place.
#   layer_check.sh SOURCE_DIR
#   layer_check.sh SOURCE_DIR --add-include FILE HEADER
# The second form checks a copy of the tree in which FILE (relative to SOURCE_DIR) ends with
# `#include "HEADER"`: the test that the check catches a wrong include.
set -euo pipefail

LAYERS=(core model nntp newsrc reading compose uistate ui app)

src=${1:?usage: layer_check.sh SOURCE_DIR [--add-include FILE HEADER]}
if [[ ${2:-} == --add-include ]]; then
  copy=$(mktemp -d)
  trap 'rm -rf "$copy"' EXIT
  cp -r "$src/." "$copy"
  [[ -f $copy/$3 ]] || { echo "no file $3 under $src" >&2; exit 2; }
  printf '#include "%s"\n' "$4" >>"$copy/$3"
  src=$copy
fi

rank_of() {
  local i
  for i in "${!LAYERS[@]}"; do
    [[ ${LAYERS[$i]} == "$1" ]] && { echo "$i"; return; }
  done
  echo -1
}

bad=0
files=0
while IFS= read -r -d '' path; do
  rel=${path#"$src"/}
  from=${rel%%/*}
  [[ $from == "$rel" ]] && continue  # CMakeLists.txt and the like at the top
  files=$((files + 1))
  from_rank=$(rank_of "$from")
  if ((from_rank < 0)); then
    echo "src/$rel: the folder $from has no place in the layer order (${LAYERS[*]})" >&2
    bad=1
    continue
  fi
  while IFS=: read -r line header; do
    to=${header%%/*}
    [[ $to == "$header" ]] && continue  # a header of the same folder or a generated one
    to_rank=$(rank_of "$to")
    if ((to_rank > from_rank)); then
      echo "src/$rel:$line: $from includes $header of $to, a higher layer" \
           "($from may include only ${LAYERS[*]:0:from_rank+1})" >&2
      bad=1
    elif ((to_rank < 0)); then
      echo "src/$rel:$line: $from includes $header of $to, a folder with no place in the order" >&2
      bad=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$path" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find "$src" -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.h.in' \) -print0 | sort -z)

if ((bad)); then
  echo "layer order broken (order from the ground up: ${LAYERS[*]})" >&2
  exit 1
fi
echo "the layer order holds in $files files (${LAYERS[*]})"
