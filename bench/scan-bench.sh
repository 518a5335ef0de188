#!/usr/bin/env bash
# Scan and listing speed against The Sleuth Kit on the same disk image:
#
#   salvagent-cli --drive IMG scan 0 open-all tree    (the scan, every folder
#                                                      double-clicked, the
#                                                      whole tree printed)
#   fls -r -p -o 2048 IMG                             (every name, recursively)
#
# on two NTFS volumes of FILES files each (default 100,000):
#
#   varied  FOLDERS leaf folders (default 2,500) two levels deep, the files
#           spread over them in turn (a folder's records lie far apart in
#           the MFT), names of varied length and type;
#   short   folders of 50 files each (FILES / 50 of them) below the root,
#           filled one after the other (a folder's records lie side by side
#           in the MFT, as on a freshly written volume), short names such
#           as "f01_123.bin".
#
# The images are built once and kept under WORKDIR (default bench/work,
# git-ignored). Each program runs RUNS times (default 3) from the page
# cache; reported are the median seconds, the peak memory (GNU time), and
# the ratios, per volume.
#
# Goals, on both volumes: salvagent-cli within fls's time (ratio <= 1),
# at most 120 MiB peak memory.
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

# The disk image of each shape: the volume on an MBR disk at sector $start.
image_of() {
    case $1 in
    varied) echo "$work/scan-$files-$folders.img" ;;
    short) echo "$work/scan-short-$files.img" ;;
    esac
}

# fill_short MOUNT: folders of 50 files below the root, each made and
# filled before the next, so a folder's files have neighbouring MFT
# records; short names ("f01_123.bin"), small (resident) files with a few
# larger ones.
fill_short() {
    python3 - "$1" "$files" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
per_folder = 50
for i in range(count):
    folder = os.path.join(root, "d%04d" % (i // per_folder))
    if i % per_folder == 0:
        os.makedirs(folder)
    name = "f%02d_%03d.bin" % (i % per_folder, i // per_folder % 1000)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(b"%d\n" % i * (1 + (i % 7 == 0) * 2000))
EOF
}

# build_image SHAPE: one MFT record per file and folder, index blocks, a
# few data clusters.
build_image() {
    local mib=$((files / 256 + 512))
    case $1 in
    varied) ntfs_disk "$(image_of varied)" "$mib" ScanBench fill_varied "$files" "$folders" ;;
    short) ntfs_disk "$(image_of short)" "$mib" ScanBench fill_short ;;
    esac
}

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

# bench SHAPE DESCRIPTION: both programs on the shape's disk, one after
# the other; the last outputs stay in WORKDIR as SHAPE-salvagent.out and
# SHAPE-fls.out.
bench() {
    local shape=$1 description=$2
    local image s_time s_mem s_lines f_time f_mem f_lines
    image=$(image_of "$shape")
    [[ -f $image ]] || { echo "building $image (once) ..." >&2; time build_image "$shape" >&2; }
    cat "$image" >/dev/null # into the page cache
    read -r s_time s_mem s_lines < <(measure "$shape-salvagent" "$cli" --drive "$image" scan 0 open-all tree)
    read -r f_time f_mem f_lines < <(measure "$shape-fls" fls -r -p -o "$start" "$image")
    cat <<EOF
$shape: $image
  ($description), median of $runs runs
  salvagent-cli scan 0 open-all tree   ${s_time}s  peak ${s_mem} KiB  rows ${s_lines}
  fls -r -p                            ${f_time}s  peak ${f_mem} KiB  names ${f_lines}
  time ratio salvagent/fls: $(ratio "$s_time" "$f_time")   (goal <= 1)
  peak memory: $((s_mem / 1024)) MiB, ratio salvagent/fls: $(ratio "$s_mem" "$f_mem")   (goal <= 120 MiB)
EOF
}

echo "scan benchmark, $files files per volume"
bench varied "$folders folders two levels deep, a folder's files far apart in the MFT, names of varied length"
bench short "$((files / 50)) folders of 50 files, a folder's files side by side in the MFT, short names"
