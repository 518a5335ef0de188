#!/usr/bin/env bash
# Scan and listing speed against The Sleuth Kit on the same disk image:
#
#   salvagent-cli --drive IMG scan 0 open-all tree    (the scan, every folder
#                                                      double-clicked, the
#                                                      whole tree printed)
#   fls -r -p -o 2048 IMG                             (every name, recursively)
#
# on an NTFS volume of FILES files (default 100,000) in FOLDERS folders
# (default 2,500, two levels deep) with names of several types. The image
# is built once and kept under WORKDIR (default bench/work, git-ignored).
# Each program runs RUNS times (default 3) from the page cache; reported
# are the median seconds, the peak memory (GNU time), and the ratios.
#
# Goals: salvagent-cli within 5x of fls's time, under 1 GiB peak memory.
#
# usage: bench/scan-bench.sh [WORKDIR] [FILES] [FOLDERS] [RUNS]
# Needs root (ntfs-3g mount), mkntfs, sfdisk, sleuthkit, GNU time, python3
# and a built salvagent-cli (SALVAGENT_CLI, default build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
files=${2:-100000}
folders=${3:-2500}
runs=${4:-3}

mkdir -p "$work"
image="$work/scan-$files-$folders.img"

build_image() {
    local part="$work/scan-part"
    local mnt="$work/scan-mnt"
    # One MFT record per file and folder, index blocks, a few data clusters.
    local volume_mib=$((files / 256 + 512))
    rm -f "$part"
    truncate -s "${volume_mib}M" "$part"
    mkntfs -F -Q -q -s 512 -c 4096 -p "$start" -H 255 -S 63 -L ScanBench "$part" 2>/dev/null
    mkdir -p "$mnt"
    ntfs-3g -o rw,big_writes "$part" "$mnt"
    trap 'umount "'"$mnt"'" 2>/dev/null || true' EXIT
    # FOLDERS leaf folders under sqrt(FOLDERS) top folders; files spread
    # evenly, small (resident) with a few larger ones, names of varied
    # length and type.
    python3 - "$mnt" "$files" "$folders" <<'EOF'
import math, os, sys
root, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top = max(1, int(math.sqrt(folders)))
suffixes = [".txt", ".jpg", ".docx", ".log", ".dat", ".png", ".pdf", ".xml", ""]
for i in range(count):
    leaf = i % folders
    folder = os.path.join(root, "部门%03d" % (leaf % top), "项目-%05d" % leaf)
    if i < folders:
        os.makedirs(folder, exist_ok=True)
    name = "file-%06d-%s%s" % (i, "x" * (i % 23), suffixes[i % len(suffixes)])
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"%d\n" % i * (1 + (i % 7 == 0) * 2000))
EOF
    sync
    umount "$mnt"
    rmdir "$mnt"
    trap - EXIT
    disk_from_volume "$part" "$image"
}

[[ -f $image ]] || { echo "building $image (once) ..." >&2; time build_image >&2; }
cat "$image" >/dev/null # into the page cache

# measure LABEL COMMAND...: runs it RUNS times; prints "median-seconds
# peak-KiB lines" (lines of standard output of the last run).
measure() {
    local label=$1
    shift
    local times=() peak=0
    for ((i = 0; i < runs; i++)); do
        /usr/bin/time -f '%e %M' -o "$work/$label.time" "$@" >"$work/$label.out" 2>"$work/$label.err"
        read -r seconds kib <"$work/$label.time"
        times+=("$seconds")
        ((kib > peak)) && peak=$kib
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$median $peak $(wc -l <"$work/$label.out")"
}

read -r s_time s_mem s_lines < <(measure salvagent "$cli" --drive "$image" scan 0 open-all tree)
read -r f_time f_mem f_lines < <(measure fls fls -r -p -o "$start" "$image")


cat <<EOF
scan benchmark on $image ($files files in $folders folders), median of $runs runs
  salvagent-cli scan 0 open-all tree   ${s_time}s  peak ${s_mem} KiB  rows ${s_lines}
  fls -r -p                            ${f_time}s  peak ${f_mem} KiB  names ${f_lines}
  time ratio salvagent/fls: $(ratio "$s_time" "$f_time")   (goal <= 5)
  peak memory: $((s_mem / 1024)) MiB   (goal < 1024)
EOF
