#!/usr/bin/env bash
# The layering of the sources, checked: a folder of src/ includes only itself and the folders listed before
# it in the README (platform, model, tags, tools, engine, device, preferences, views, app), nothing of the
# virtual players, and nothing by a path that climbs out of it; testbed/ includes nothing of src/. Prints every
# include that breaks a rule, as file:line: text, and fails when there is one.
# Usage: scripts/check-layering.sh [top folder of the sources]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

floors=(platform model tags tools engine device preferences views app)
declare -A rank
for i in "${!floors[@]}"; do
  rank[${floors[$i]}]=$i
done
testbed_folders=()
for dir in testbed/*/; do
  testbed_folders+=("$(basename "$dir")")
done

include='^[[:space:]]*#[[:space:]]*include[[:space:]]*["<]'
src_include="${include}($(IFS='|'; echo "${floors[*]}"))/"
testbed_include="${include}($(IFS='|'; echo "${testbed_folders[*]}"))/"
climbing="${include}\.\./"

failed=0
offend() {
  echo "$1: $2"
  failed=1
}

while IFS= read -r -d '' file; do
  folder=${file#src/}
  folder=${folder%%/*}
  own=${rank[$folder]:-}
  while IFS= read -r hit; do
    text=${hit#*:}
    if [[ $text =~ $climbing ]]; then
      offend "$file:$hit" "climbs out of its folder"
    elif [[ ${#testbed_folders[@]} -gt 0 && $text =~ $testbed_include ]]; then
      offend "$file:$hit" "the virtual players are no part of the program"
    elif [[ $text =~ $src_include ]]; then
      used=${BASH_REMATCH[1]}
      if [[ -z $own || ${rank[$used]} -gt $own ]]; then
        offend "$file:$hit" "$folder may not use $used"
      fi
    fi
  done < <(grep -nE "$include" "$file" || true)
done < <(find src -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [[ -d testbed ]]; then
  while IFS= read -r -d '' file; do
    while IFS= read -r hit; do
      offend "$file:$hit" "testbed uses nothing of src"
    done < <(grep -nE "$src_include|${include}(\.\./)+src/" "$file" || true)
  done < <(find testbed -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
fi

exit $failed
