#!/usr/bin/env bash
# Deleted-file detection against The Sleuth Kit on the same disk image:
#
#   salvagent-cli --drive IMG scan 0 deleted '#0'   (the scan, then every
#                                                    MFT record read once and
#                                                    the deleted ones placed)
#   fls -r -d -p -o 2048 IMG                        (every deleted name,
#                                                    recursively)
#   salvagent-cli --drive IMG scan 0                (the scan alone: the
#                                                    memory the detection
#                                                    adds is measured on it)
#
# on an NTFS volume of FILES files (default 100,000) in FOLDERS folders
# (default 2,500, two levels deep) of which every DELETE_EVERY-th file
# (default 33rd: about 3,000) and ten whole leaf folders were then deleted
# through the mount. The image is built once and kept under WORKDIR
# (default bench/work, git-ignored). Each program runs RUNS times (default
# 3) from the page cache; reported are the median seconds, the peak memory
# (GNU time -v) and the ratios.
#
# Goals: `deleted` within 3x of fls's time; its peak memory within 2x of
# the scan's.
#
# usage: bench/deleted-bench.sh [WORKDIR] [FILES] [FOLDERS] [DELETE_EVERY] [RUNS]
# Needs root (ntfs-3g mount), mkntfs, sfdisk, sleuthkit, GNU time, python3
# and a built salvagent-cli (SALVAGENT_CLI, default build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
files=${2:-100000}
folders=${3:-2500}
every=${4:-33}
runs=${5:-3}

mkdir -p "$work"
image="$work/deleted-$files-$folders-$every.img"

build_image() {
    # One MFT record per file and folder, index blocks, a few data clusters;
    # the files of scan-bench.sh's varied volume, then the deletions.
    ntfs_disk "$image" $((files / 256 + 512)) DeletedBench fill_varied "$files" "$folders" "$every"
}

[[ -f $image ]] || { echo "building $image (once) ..." >&2; time build_image >&2; }
cat "$image" >/dev/null # into the page cache

# measure LABEL COMMAND...: runs it RUNS times; prints "median-seconds
# peak-KiB lines" (lines of standard output of the last run).
measure() {
    local label=$1
    shift
    local times=() peak=0 seconds kib
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -v -o "$work/$label.time" "$@" >"$work/$label.out" 2>"$work/$label.err"
        seconds=$(awk -F': ' '/Elapsed \(wall clock\)/ {
            n = split($2, t, ":"); s = 0; for (k = 1; k <= n; k++) s = s * 60 + t[k]; print s }' "$work/$label.time")
        kib=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/$label.time")
        times+=("$seconds")
        if ((kib > peak)); then peak=$kib; fi
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$median $peak $(wc -l <"$work/$label.out")"
}

read -r d_time d_mem _ < <(measure deleted "$cli" --drive "$image" scan 0 deleted '#0')
read -r s_time s_mem _ < <(measure scan "$cli" --drive "$image" scan 0)
read -r f_time f_mem f_lines < <(measure fls fls -r -d -p -o "$start" "$image")
# The rows the detection made, for the record.
rows=$("$cli" --drive "$image" scan 0 deleted '#0' tree | grep -cE '^(删除过的文件|丢失路径的目录)/' || true)

cat <<EOF
deleted-file benchmark on $image ($files files in $folders folders; one file in $every and ten folders deleted), median of $runs runs
  salvagent-cli scan 0 deleted '#0'   ${d_time}s  peak ${d_mem} KiB  rows ${rows}
  salvagent-cli scan 0                ${s_time}s  peak ${s_mem} KiB
  fls -r -d -p                        ${f_time}s  peak ${f_mem} KiB  names ${f_lines}
  time ratio deleted/fls: $(ratio "$d_time" "$f_time")   (goal <= 3)
  peak memory ratio deleted/scan: $(ratio "$d_mem" "$s_mem")   (goal <= 2)
EOF
