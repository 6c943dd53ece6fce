#!/usr/bin/env bash
# No include runs back up inside one folder of src/: the folder's files, taken as parts (X.h and
# X.cpp are the part X), include one another without a cycle. A part that includes another
# stands above it; a cycle (Presenter.h including Ports.h while Ports.cpp prints through the
# Presenter) means one of its includes runs back up.
#   check_folder_includes.sh FOLDER PREFIX
# PREFIX is how the folder's headers are included ("cli" for #include "cli/X.h"). Exit status 0
# with no cycle; 1 with each cycle named, as "A -> B -> A (A.cpp includes cli/B.h, ...)".
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=../support/test-lib.sh
. "$here/../support/test-lib.sh"
[ $# -eq 2 ] || { echo "usage: $0 FOLDER PREFIX" >&2; exit 2; }
folder=$1 prefix=$2
verup_test_name=check_folder_includes

declare -A edges why
parts=()
for f in "$folder"/*.h "$folder"/*.cpp; do
  [ -f "$f" ] || continue
  name=$(basename "$f")
  part=${name%.*}
  case " ${parts[*]} " in *" $part "*) ;; *) parts+=("$part") ;; esac
  while IFS= read -r header; do
    to=${header%.h}
    [ "$to" = "$part" ] && continue
    [ -f "$folder/$header" ] || continue
    case " ${edges[$part]:-} " in *" $to "*) ;; *) edges[$part]="${edges[$part]:-} $to" ;; esac
    why["$part>$to"]="${why["$part>$to"]:+${why["$part>$to"]}, }$name includes $prefix/$header"
  done < <(sed -n "s|^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$prefix/\([^\"/]*\.h\)\".*|\1|p" "$f")
done

# Depth-first: 0 not seen, 1 on the path, 2 done.
declare -A state
path=()
found=0
visit() {
  local part=$1 to i
  state[$part]=1
  path+=("$part")
  for to in ${edges[$part]:-}; do
    if [ "${state[$to]:-0}" -eq 1 ]; then
      local cycle=() reasons=() start=0
      for i in "${!path[@]}"; do [ "${path[$i]}" = "$to" ] && start=$i; done
      cycle=("${path[@]:$start}")
      # Said from its first part in name order, so that one cycle always reads the same.
      local first=0
      for i in "${!cycle[@]}"; do [[ "${cycle[$i]}" < "${cycle[$first]}" ]] && first=$i; done
      cycle=("${cycle[@]:$first}" "${cycle[@]:0:$first}")
      cycle+=("${cycle[0]}")
      for ((i = 0; i + 1 < ${#cycle[@]}; i++)); do reasons+=("${why["${cycle[$i]}>${cycle[$((i + 1))]}"]}"); done
      local joined
      joined=$(IFS='>'; echo "${cycle[*]}")
      echo "$prefix: an include runs back up: ${joined//>/ -> } ($(IFS=';'; echo "${reasons[*]}" | sed 's/;/; /g'))" >&2
      found=1
    elif [ "${state[$to]:-0}" -eq 0 ]; then
      visit "$to"
    fi
  done
  unset 'path[${#path[@]}-1]'
  state[$part]=2
}
for part in "${parts[@]}"; do
  [ "${state[$part]:-0}" -eq 0 ] && visit "$part"
done
[ "$found" -eq 0 ] || exit 1
ok "$prefix: ${#parts[@]} parts, no include runs back up"
