#!/usr/bin/env bash
# Formats the C++ sources as .clang-format says, or (--check) lists those
# that are not and fails. Every tracked .h and .cpp file counts, fuzz
# corpora aside.
#
#   scripts/format.sh           format the tree in place
#   scripts/format.sh --check   change nothing; exit 1 naming each file
#                               that formatting would change
set -euo pipefail
cd "$(dirname "$0")/.."
format=$(command -v clang-format || command -v clang-format-14 || true)
if [[ -z $format ]]; then
    echo "format.sh: clang-format is not installed (scripts/install-deps.sh test)" >&2
    exit 1
fi
mapfile -t files < <(git ls-files -- '*.cpp' '*.h' ':!fuzz/corpus')
if [[ ${1:-} != --check ]]; then
    "$format" -i "${files[@]}"
    exit 0
fi
unformatted=()
for file in "${files[@]}"; do
    "$format" --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done
if ((${#unformatted[@]} > 0)); then
    printf 'format.sh: not formatted as .clang-format says (scripts/format.sh formats them):\n' >&2
    printf '  %s\n' "${unformatted[@]}" >&2
    exit 1
fi
echo "format.sh: ${#files[@]} files formatted as .clang-format says"
