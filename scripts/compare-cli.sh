#!/usr/bin/env bash
# Runs two builds of salvagent-cli side by side over every disk image below
# a folder and fails when any of their output differs.
#
#   bash scripts/compare-cli.sh OLD_CLI NEW_CLI [IMAGE_DIR]
#
# IMAGE_DIR defaults to build/test-images (made by the test suite); every
# *.img below it, at any depth, is used. For each image both builds run:
#
#   disks
#   scan ROW open-all tree status          for every disk-list row ROW
#   scan ROW tick '#0' size
#   scan ROW tick '#0' copy DIR            DIR empty; its files are compared
#   scan ROW open-all preview TREEPATH     the first three previewable files
#
# Standard output, standard error and the exit code of each command are
# compared, with each build's private temporary folder written as @TMP@.
# After a copy, every path below DIR is compared with its type, mode, size
# (files and links only) and the sha256 of each file; after a preview, the
# sha256 of the preview file it names.
#
# Environment: COMPARE_CLI_TIMEOUT (seconds per command, default 300);
# COMPARE_CLI_KEEP=1 keeps the work folder (records, copies) for a look.
#
# Exit status: 0 all the same, 1 some output differs, 2 bad arguments.

set -u
set -o pipefail

usage() {
    echo "usage: $0 OLD_CLI NEW_CLI [IMAGE_DIR]" >&2
    exit 2
}

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    usage
fi

# A path to run from anywhere: relative paths are made absolute, bare
# names are looked up on PATH.
resolve_binary() {
    local bin=$1
    case $bin in
        */*) bin=$(cd -- "$(dirname -- "$bin")" 2>/dev/null && printf '%s/%s' "$PWD" "$(basename -- "$bin")") || return 1 ;;
        *) bin=$(command -v -- "$bin") || return 1 ;;
    esac
    [ -f "$bin" ] && [ -x "$bin" ] || return 1
    printf '%s' "$bin"
}

OLD_CLI=$(resolve_binary "$1") || { echo "compare-cli: not an executable: $1" >&2; exit 2; }
NEW_CLI=$(resolve_binary "$2") || { echo "compare-cli: not an executable: $2" >&2; exit 2; }
IMAGE_DIR=${3:-build/test-images}
[ -d "$IMAGE_DIR" ] || { echo "compare-cli: no folder $IMAGE_DIR" >&2; exit 2; }
# Each command runs in a temporary folder of its own: the images need
# absolute paths.
IMAGE_DIR=$(cd -- "$IMAGE_DIR" && pwd -P)
TIMEOUT=${COMPARE_CLI_TIMEOUT:-300}

# Both builds decode their arguments and encode their output the same way.
if locale -a 2>/dev/null | grep -qix 'C.utf-\?8'; then
    export LC_ALL=C.UTF-8
fi
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=offscreen

WORK=$(mktemp -d "${TMPDIR:-/tmp}/compare-cli.XXXXXXXX") || exit 2
cleanup() {
    if [ "${COMPARE_CLI_KEEP:-}" = 1 ]; then
        echo "compare-cli: work folder kept: $WORK" >&2
    else
        rm -rf -- "$WORK"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Each build gets its own home, data, runtime and temporary folders, so
# previews and icon files of the one never meet those of the other.
for side in old new; do
    mkdir -p "$WORK/$side/home" "$WORK/$side/data" "$WORK/$side/tmp" "$WORK/$side/runtime"
    chmod 700 "$WORK/$side/runtime"
done
mkdir -p "$WORK/records"

# A literal string as a sed pattern.
sed_literal() {
    printf '%s' "$1" | sed 's/[][\/.*^$]/\\&/g'
}
OLD_ROOT_RE=$(sed_literal "$WORK/old")
NEW_ROOT_RE=$(sed_literal "$WORK/new")

normalise() { # SIDE < text > text
    local re
    if [ "$1" = old ]; then re=$OLD_ROOT_RE; else re=$NEW_ROOT_RE; fi
    sed "s/$re/@TMP@/g"
}

# Runs one build with the given arguments; leaves SIDE.out, SIDE.err and
# SIDE.rc in the record folder REC.
run_side() { # SIDE BINARY REC ARGS...
    local side=$1 bin=$2 rec=$3
    shift 3
    (
        cd "$WORK/$side/tmp" || exit 2
        HOME="$WORK/$side/home" XDG_DATA_HOME="$WORK/$side/data" XDG_RUNTIME_DIR="$WORK/$side/runtime" \
            TMPDIR="$WORK/$side/tmp" \
            timeout -k 10 "$TIMEOUT" "$bin" "$@" >"$rec/$side.out" 2>"$rec/$side.err" </dev/null
        echo $? >"$rec/$side.rc"
    )
}

# The files a copy wrote: one line per path (type, mode, size of files and
# links), then the sha256 of every file.
list_copy() { # DIR
    (
        cd -- "$1" || exit 1
        find . -mindepth 1 \( -type d -printf '%P\t%y\t%m\n' \) -o -printf '%P\t%y\t%m\t%s\n' | LC_ALL=C sort
        find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum --
    )
}

# The file a preview names on its output, by sha256.
hash_preview() { # OUT-FILE
    local line
    while IFS= read -r line; do
        if [ -f "$line" ]; then
            printf 'preview file %s\n' "$(sha256sum <"$line" | cut -d' ' -f1)"
        else
            printf 'preview file %s: none\n' "$line"
        fi
    done <"$1"
}

# One side's whole record of a command, for the diff.
record() { # SIDE REC [EXTRA-FILE]
    local side=$1 rec=$2
    local code
    code=$(cat "$rec/$side.rc" 2>/dev/null || echo '?')
    [ "$code" = 124 ] && code="124 (timed out after ${TIMEOUT}s)"
    {
        echo "exit code: $code"
        echo "--- standard output"
        normalise "$side" <"$rec/$side.out"
        echo "--- standard error"
        normalise "$side" <"$rec/$side.err"
        if [ -s "$rec/$side.extra" ]; then
            echo "--- written"
            normalise "$side" <"$rec/$side.extra"
        fi
    } >"$rec/$side.rec"
}

TOTAL=0
SAME=0
DIFFERENT=0
IMAGES=0
DIFF_RECORDS=()

# Runs one command with both builds at once and compares. KIND is "plain",
# "copy" (the last argument is replaced by each side's empty folder) or
# "preview".
compare() { # IMAGE-LABEL KIND ARGS...
    local label=$1 kind=$2
    shift 2
    local args=("$@")
    TOTAL=$((TOTAL + 1))
    local rec="$WORK/records/$TOTAL"
    mkdir -p "$rec"
    local old_args=("${args[@]}") new_args=("${args[@]}")
    local shown="${args[*]}"
    if [ "$kind" = copy ]; then
        local last=$((${#args[@]} - 1))
        mkdir -p "$WORK/old/copy-$TOTAL" "$WORK/new/copy-$TOTAL"
        old_args[last]="$WORK/old/copy-$TOTAL"
        new_args[last]="$WORK/new/copy-$TOTAL"
        shown="${args[*]:0:last} DIR"
    fi
    run_side old "$OLD_CLI" "$rec" --drive "$IMAGE" "${old_args[@]}" &
    local old_pid=$!
    run_side new "$NEW_CLI" "$rec" --drive "$IMAGE" "${new_args[@]}" &
    local new_pid=$!
    wait "$old_pid"
    wait "$new_pid"
    local side
    for side in old new; do
        case $kind in
            copy)
                list_copy "$WORK/$side/copy-$TOTAL" >"$rec/$side.extra"
                [ "${COMPARE_CLI_KEEP:-}" = 1 ] || rm -rf -- "$WORK/$side/copy-$TOTAL"
                ;;
            preview) hash_preview "$rec/$side.out" >"$rec/$side.extra" ;;
        esac
        record "$side" "$rec"
    done
    printf '%s\n' "$label: $shown" >"$rec/command"
    if cmp -s "$rec/old.rec" "$rec/new.rec"; then
        SAME=$((SAME + 1))
        printf 'same       %s: %s\n' "$label" "$shown"
    else
        DIFFERENT=$((DIFFERENT + 1))
        DIFF_RECORDS+=("$rec")
        printf 'DIFFERENT  %s: %s\n' "$label" "$shown"
    fi
}

# The tree paths of the first three rows a preview shows (pictures, text),
# with the top-level row written #N, read from a tree listing.
previewable_rows() { # TREE-OUTPUT
    local path rest top=-1 found=0
    while IFS=$'\t' read -r path rest; do
        case $path in
            */*) ;;
            *) top=$((top + 1)); continue ;;
        esac
        shopt -s nocasematch
        case $path in
            *.jpg | *.jpeg | *.png | *.bmp | *.gif | *.ico | *.tiff | *.txt | *.c | *.h | *.cpp | *.htm | *.html)
                shopt -u nocasematch
                printf '#%d/%s\n' "$top" "${path#*/}"
                found=$((found + 1))
                [ "$found" -ge 3 ] && return 0
                ;;
        esac
        shopt -u nocasematch
    done <"$1"
}

START=$SECONDS
while IFS= read -r -d '' IMAGE; do
    IMAGES=$((IMAGES + 1))
    label=${IMAGE#"$IMAGE_DIR"}
    label=${label#/}

    compare "$label" plain disks
    disks_rec="$WORK/records/$TOTAL"
    rows_old=$(wc -l <"$disks_rec/old.out")
    rows_new=$(wc -l <"$disks_rec/new.out")
    rows=$((rows_old > rows_new ? rows_old : rows_new))

    for ((row = 0; row < rows; row++)); do
        compare "$label" plain scan "$row" open-all tree status
        tree_rec="$WORK/records/$TOTAL"
        compare "$label" plain scan "$row" tick '#0' size
        compare "$label" copy scan "$row" tick '#0' copy DIR
        tree_out="$tree_rec/old.out"
        [ -s "$tree_out" ] || tree_out="$tree_rec/new.out"
        while IFS= read -r tree_path; do
            # Rows below the top level exist once their folders are read.
            compare "$label" preview scan "$row" open-all preview "$tree_path"
        done < <(previewable_rows "$tree_out")
    done
done < <(find "$IMAGE_DIR" -name '*.img' \( -type f -o -type l \) -print0 | LC_ALL=C sort -z)

ELAPSED=$((SECONDS - START))
echo
echo "$IMAGES images, $TOTAL commands: $SAME same, $DIFFERENT different ($ELAPSED s)"
echo "old: $OLD_CLI"
echo "new: $NEW_CLI"

if [ "$IMAGES" -eq 0 ]; then
    echo "compare-cli: no *.img below $IMAGE_DIR" >&2
    exit 2
fi
if [ "$DIFFERENT" -eq 0 ]; then
    exit 0
fi

# The first differences, each cut short.
echo
shown=0
for rec in "${DIFF_RECORDS[@]}"; do
    [ "$shown" -ge 5 ] && break
    shown=$((shown + 1))
    cmd=$(cat "$rec/command")
    diff -u --label "old: $cmd" --label "new: $cmd" "$rec/old.rec" "$rec/new.rec" | head -n 60
    echo
done
[ "$DIFFERENT" -gt "$shown" ] && echo "... and $((DIFFERENT - shown)) more differing commands"
exit 1
