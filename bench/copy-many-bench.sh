#!/usr/bin/env bash
# Copy of many small files against The Sleuth Kit, side by side:
#
#   salvagent-cli --drive IMG scan 0 tick '#0' copy DIR
#   tsk_recover -a -o 2048 IMG DIR
#
# on three volumes of 100,000 files each:
#
#   varied-2000  2,000 leaf folders two levels deep, the files spread over
#                them in turn (a folder's records lie far apart in the MFT),
#                small files as people have them: most resident in their
#                record, every seventh one of about 12 KiB, names of varied
#                length and type (bench/common.sh's fill_varied, the images
#                bench/scan-bench.sh builds);
#   varied-2500  the same in 2,500 leaf folders;
#   sized        bench/copy-bench.sh's volume: 100 folders of 1,000 files,
#                2 GiB in all, sizes spread around the mean, plus a 1 GiB
#                and a 100 MiB file.
#
# The two programs run in turn, RUNS pairs of them (default 5), each into a
# fresh folder below OUT (default WORKDIR/out: the same file system for
# both; OUT=/dev/shm/... for tmpfs); the image is read once beforehand, so
# it comes from the page cache. Reported per volume: the median seconds and
# peak memory of each, the median of the pairs' time ratios, and a check
# that both wrote the same files (their count, and a sample of files
# compared byte for byte). PIN=0,1 runs both programs on those processors
# only (taskset), as on a machine of two cores.
#
# Goal: the copy at most 0.7x tsk_recover's time on varied-2000 and
# varied-2500.
#
# usage: bench/copy-many-bench.sh [WORKDIR] [RUNS] [SHAPES...]
#   SHAPES: any of varied-2000 varied-2500 sized (default all three)
# Needs root (ntfs-3g mount), mkntfs, sfdisk, sleuthkit, GNU time, python3,
# taskset for PIN, and a built salvagent-cli (SALVAGENT_CLI, default
# build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
shapes=("$@")
((${#shapes[@]})) || shapes=(varied-2000 varied-2500 sized)
out=${OUT:-$work/out}
files=100000

mkdir -p "$work" "$out"
pin=()
[[ -n ${PIN:-} ]] && pin=(taskset -c "$PIN")

# The disk image of each shape (the names bench/scan-bench.sh and
# bench/copy-bench.sh give theirs, so either's images serve).
image_of() {
    case $1 in
    varied-*) echo "$work/scan-$files-${1#varied-}.img" ;;
    sized) echo "$work/copy/bench-$files-2048-1024.img" ;;
    esac
}

fill_sized_copy() {
    fill_sized "$1" "$files" 2048
    head -c $((1024 << 20)) /dev/urandom >"$1/big.bin"
    head -c $(((1024 << 20) / 10)) /dev/urandom >"$1/tenth.bin"
}

build_image() {
    local image
    image=$(image_of "$1")
    mkdir -p "$(dirname "$image")"
    case $1 in
    varied-*) ntfs_disk "$image" $((files / 256 + 512)) ScanBench fill_varied "$files" "${1#varied-}" ;;
    sized) ntfs_disk "$image" $(((2048 + 1024 + 102) * 11 / 10 + 256)) Bench fill_sized_copy ;;
    esac
}

# timed DIR LOG COMMAND...: runs COMMAND into the fresh folder DIR; prints
# "seconds peak-KiB".
timed() {
    local dir=$1 log=$2
    shift 2
    rm -rf "$dir" && mkdir -p "$dir"
    sync
    /usr/bin/time -f '%e %M' -o "$log.time" "${pin[@]}" "$@" >"$log.out" 2>"$log.err"
    cat "$log.time"
}

median() { sort -g | sed -n "$(((runs + 1) / 2))p"; }

# same_files A B: "yes" when the folders hold the same files: as many, and
# a sample (every 97th path of A) with the same bytes at its path in B.
same_files() {
    "$py" - "$1" "$2" <<'PY'
import filecmp, os, sys
def files(root):
    return {os.path.relpath(os.path.join(folder, name), root)
            for folder, _, names in os.walk(root) for name in names}
a, b = files(sys.argv[1]), files(sys.argv[2])
sample = sorted(a)[::97]
bad = [rel for rel in sample
       if rel not in b
       or not filecmp.cmp(os.path.join(sys.argv[1], rel), os.path.join(sys.argv[2], rel), shallow=False)]
same = len(a) == len(b) and not bad
print("%s (files %d and %d; %d of a sample of %d differ)" % ("yes" if same else "NO", len(a), len(b), len(bad), len(sample)))
# tsk_recover writes no empty file; the copy does (an empty file is a file
# of the volume too).
for label, root, only in (("only the copy wrote", sys.argv[1], a - b), ("only tsk_recover wrote", sys.argv[2], b - a)):
    if only:
        empty = sum(1 for rel in only if os.path.getsize(os.path.join(root, rel)) == 0)
        print("    %s %d (%d of them empty): %s" % (label, len(only), empty, ", ".join(sorted(only)[:5])))
PY
}

bench() {
    local shape=$1 image s_times=() t_times=() ratios=() s_peak=0 t_peak=0 s t sm tm
    image=$(image_of "$shape")
    [[ -f $image ]] || { echo "building $image (once) ..." >&2; time build_image "$shape" >&2; }
    cat "$image" >/dev/null # into the page cache
    for ((r = 0; r < runs; r++)); do
        read -r s sm < <(timed "$out/salvagent" "$work/many-salvagent" \
            "$cli" --drive "$image" scan 0 tick '#0' copy "$out/salvagent")
        read -r t tm < <(timed "$out/tsk" "$work/many-tsk" tsk_recover -a -o "$start" "$image" "$out/tsk")
        s_times+=("$s")
        t_times+=("$t")
        ratios+=("$(ratio "$s" "$t")")
        ((sm > s_peak)) && s_peak=$sm
        ((tm > t_peak)) && t_peak=$tm
    done
    local same
    # The copy makes a folder for the volume (its label); tsk_recover
    # writes the volume's files straight into its folder.
    same=$(same_files "$(find "$out/salvagent" -mindepth 1 -maxdepth 1 -type d | head -1)" "$out/tsk")
    rm -rf "$out/salvagent" "$out/tsk"
    cat <<EOF
$shape: $image
  median of $runs pairs run in turn, into $out${PIN:+, both on processors $PIN}
  salvagent-cli copy   $(printf '%s\n' "${s_times[@]}" | median)s  peak ${s_peak} KiB  (runs: ${s_times[*]})
  tsk_recover -a       $(printf '%s\n' "${t_times[@]}" | median)s  peak ${t_peak} KiB  (runs: ${t_times[*]})
  time ratio salvagent/tsk_recover: $(printf '%s\n' "${ratios[@]}" | median)   (pairs: ${ratios[*]}; goal <= 0.7)
  same files: $same
EOF
}

echo "copy benchmark of many small files, $files files per volume"
for shape in "${shapes[@]}"; do
    bench "$shape"
done
