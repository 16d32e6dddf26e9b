#!/usr/bin/env bash
# Lists every source file that clang-format would change and exits 1 when there is one;
# `make format` fixes them.
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format-14 || command -v clang-format)
changed=()
while IFS= read -r file; do
    if ! "$format" --dry-run --Werror "$file" >/dev/null 2>&1; then changed+=("$file"); fi
done < <(git ls-files '*.cpp' '*.h')
if ((${#changed[@]})); then
    printf '%s: not formatted (make format)\n' "${changed[@]}"
    exit 1
fi
echo "Every source is formatted."
