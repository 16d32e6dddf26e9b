#!/usr/bin/env bash
# Checks every #include "folder/..." under src/ against the folder graph of src/CMakeLists.txt:
# a file may include its own folder and the folders its folder uses, directly or through them.
# Lists each upward or sideways include and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A uses=()
# Each suzuri_folder(...) call, joined onto one line: its name and the folders after USES and
# USES_WHOLE.
while read -r name rest; do
    list=""
    mode=""
    for word in $rest; do
        case "$word" in
            USES | USES_WHOLE) mode=uses ;;
            SOURCES | PRIVATE_LIBS) mode="" ;;
            *) [[ "$mode" == uses ]] && list+=" $word" ;;
        esac
    done
    uses[$name]="$list"
done < <(tr '\n' ' ' < src/CMakeLists.txt | grep -o 'suzuri_folder([^)]*)' |
    sed -e 's/^suzuri_folder(//' -e 's/)$//' | grep -v '^name ')

declare -A allowed=()
closure() {
    local folder=$1 seen=" $1 " queue=("$1")
    while ((${#queue[@]})); do
        local next=${queue[0]}
        queue=("${queue[@]:1}")
        for dep in ${uses[$next]:-}; do
            if [[ "$seen" != *" $dep "* ]]; then
                seen+="$dep "
                queue+=("$dep")
            fi
        done
    done
    allowed[$folder]="$seen"
}
for folder in "${!uses[@]}"; do closure "$folder"; done

status=0
while IFS= read -r file; do
    rel=${file#src/}
    folder=${rel%%/*}
    [[ "$rel" == */* ]] || continue  # main.cpp sits above every folder
    if [[ -z "${allowed[$folder]+x}" ]]; then
        echo "$file: folder '$folder' is not a library in src/CMakeLists.txt"
        status=1
        continue
    fi
    while IFS=: read -r line target; do
        [[ "$target" == */* ]] || continue
        dep=${target%%/*}
        [[ -n "${uses[$dep]+x}" ]] || continue  # not one of ours
        if [[ "${allowed[$folder]}" != *" $dep "* ]]; then
            echo "$file:$line: $folder may not include $target"
            status=1
        fi
    done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
        sed -E 's/^([0-9]+):[^"]*"([^"]*)".*/\1:\2/')
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

if ((status == 0)); then echo "Includes follow the folder graph."; fi
exit $status
