#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy's checks) over the C++ files that changed:
# those that differ from the last commit of main (origin/main in a clone),
# or, on main itself, those of its last commit; uncommitted changes count
# too. A finding fails the run. With --all, every file of the build.
#
#   scripts/tidy.sh [BUILD_DIR] [--all]
#
# BUILD_DIR (default build/) must hold compile_commands.json
# (scripts/build.sh writes it). Headers are checked through the files that
# include them.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
all=
for arg in "$@"; do
    case $arg in
    --all) all=1 ;;
    *) build=$arg ;;
    esac
done
tidy=$(command -v clang-tidy || command -v clang-tidy-14 || true)
if [[ -z $tidy ]]; then
    echo "tidy.sh: clang-tidy is not installed (scripts/install-deps.sh test)" >&2
    exit 1
fi
[[ -f $build/compile_commands.json ]] || { echo "tidy.sh: no $build/compile_commands.json" >&2; exit 1; }

# The build's commands without its precompiled headers (gcc's, which
# clang cannot read; every file includes what it uses), and the files it
# compiles, relative to the tree.
commands=$(mktemp -d)
trap 'rm -rf "$commands"' EXIT
mapfile -t compiled < <(python3 -c '
import json, os, re, sys
root = os.getcwd()
entries = json.load(open(sys.argv[1]))
for entry in entries:
    entry["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", entry["command"])
    path = os.path.relpath(os.path.join(entry["directory"], entry["file"]), root)
    if not path.startswith(("..", "build")) and path.endswith(".cpp"):
        print(path)
json.dump(entries, open(os.path.join(sys.argv[2], "compile_commands.json"), "w"))' \
    "$build/compile_commands.json" "$commands" | sort -u)

if [[ -n $all ]]; then
    files=("${compiled[@]}")
else
    base=
    for ref in origin/main main; do
        if git rev-parse -q --verify "$ref^{commit}" >/dev/null; then
            base=$(git merge-base HEAD "$ref")
            break
        fi
    done
    if [[ -z $base || $base == $(git rev-parse HEAD) ]]; then
        base=$(git rev-parse -q --verify HEAD~1 || git hash-object -t tree /dev/null)
    fi
    mapfile -t changed < <({ git diff --name-only "$base" -- '*.cpp' '*.h'; git ls-files --others --exclude-standard -- '*.cpp' '*.h'; } | sort -u)
    # A changed header is checked through the compiled files that include it.
    files=()
    for c in "${changed[@]}"; do
        [[ -f $c ]] || continue
        if [[ $c == *.cpp ]]; then
            printf '%s\n' "${compiled[@]}" | grep -qxF "$c" && files+=("$c")
        else
            name=${c#src/}
            name=${name#tests/}
            name=${name#fuzz/}
            mapfile -t -O "${#files[@]}" files < <(grep -lF "#include \"$name\"" "${compiled[@]}" || true)
        fi
    done
    mapfile -t files < <(printf '%s\n' "${files[@]}" | sed '/^$/d' | sort -u)
fi
if ((${#files[@]} == 0)); then
    echo "tidy.sh: no changed C++ file"
    exit 0
fi
echo "tidy.sh: ${#files[@]} files"
log="$commands/log"
# One file a process, as many processes as cores; a file with findings
# prints them and fails.
if printf '%s\0' "${files[@]}" | xargs -0 -n1 -P "$(nproc)" "$tidy" -p "$commands" --quiet --warnings-as-errors='*' \
    >"$log" 2>&1; then
    exit 0
fi
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$|^Suppressed [0-9]+ warnings|^Use -header-filter|^Error while processing' "$log" >&2 || true
echo "tidy.sh: clang-tidy found the above" >&2
exit 1
