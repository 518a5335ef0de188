#!/usr/bin/env bash
# Copy speed against The Sleuth Kit on the same disk image:
#
#   volume  a ticked volume of FILES files (TOTAL_MIB MiB in all) copied with
#           `salvagent-cli scan 0 tick '#0' copy DIR`, against
#           `tsk_recover -a` of the same partition;
#   large   one file of BIG_MIB MiB ticked alone and copied, against `icat`.
#
# Each run reads from the page cache (the image is read once beforehand),
# so the ratios compare the programs, not the disk. Reported: seconds, the
# ratio to the Sleuth Kit, MiB/s, and the peak memory of each copy (which
# must not grow with the file size: the large copy is also run at a tenth of
# the size).
#
# Goals: volume at most 2x tsk_recover's time; large file at least 0.7x
# icat's throughput; peak memory flat in the file size.
#
# usage: bench/copy-bench.sh [WORKDIR] [FILES] [TOTAL_MIB] [BIG_MIB]
# Needs root (ntfs-3g mount), mkntfs, sfdisk, sleuthkit, GNU time, and a
# built salvagent-cli (SALVAGENT_CLI, default build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-/tmp/salvagent-bench}
files=${2:-100000}
total_mib=${3:-2048}
big_mib=${4:-1024}

mkdir -p "$work"
image="$work/bench-$files-$total_mib-$big_mib.img"

# fill_copy MOUNT: the many files, one large file and one a tenth of its size.
fill_copy() {
    fill_sized "$1" "$files" "$total_mib"
    head -c $((big_mib << 20)) /dev/urandom >"$1/big.bin"
    head -c $(((big_mib << 20) / 10)) /dev/urandom >"$1/tenth.bin"
}

build_image() {
    ntfs_disk "$image" $(((total_mib + big_mib + big_mib / 10) * 11 / 10 + 256)) Bench fill_copy
}

[[ -f $image ]] || { echo "building $image ..." >&2; build_image; }
cat "$image" >/dev/null # into the page cache

# timed LABEL COMMAND...: runs it, prints "seconds peak-KiB".
timed() {
    local label=$1
    shift
    local log="$work/$label.time"
    /usr/bin/time -f '%e %M' -o "$log" "$@" >"$work/$label.out" 2>"$work/$label.err"
    cat "$log"
}

fresh() { rm -rf "$1" && mkdir -p "$1"; }

big_inode=$(fls -o "$start" "$image" | awk -F'\t' '$2 == "big.bin" { split($1, a, " "); split(a[2], b, "-"); print b[1] }')
tenth_inode=$(fls -o "$start" "$image" | awk -F'\t' '$2 == "tenth.bin" { split($1, a, " "); split(a[2], b, "-"); print b[1] }')

fresh "$work/out-salvagent"
read -r s_vol s_vol_mem < <(timed salvagent-volume "$cli" --drive "$image" scan 0 tick '#0' copy "$work/out-salvagent")
fresh "$work/out-tsk"
read -r t_vol t_vol_mem < <(timed tsk-volume tsk_recover -a -o "$start" "$image" "$work/out-tsk")
s_count=$(find "$work/out-salvagent" -type f | wc -l)
t_count=$(find "$work/out-tsk" -type f | wc -l)

fresh "$work/out-big"
read -r s_big s_big_mem < <(timed salvagent-big "$cli" --drive "$image" scan 0 tick '#0/big.bin' copy "$work/out-big")
fresh "$work/out-tenth"
read -r s_tenth s_tenth_mem < <(timed salvagent-tenth "$cli" --drive "$image" scan 0 tick '#0/tenth.bin' copy "$work/out-tenth")
read -r i_big i_big_mem < <(timed icat-big sh -c "icat -o $start '$image' $big_inode >'$work/icat-big.bin'")
s_big_file=$(find "$work/out-big" -name big.bin | head -1)
same=$([[ -n $s_big_file ]] && cmp -s "$s_big_file" "$work/icat-big.bin" && echo yes || echo NO)
rm -rf "$work/out-big" "$work/out-tenth" "$work/icat-big.bin"

mibs() { python3 -c "print('%.0f' % ($1 / $2 if $2 > 0 else float('inf')))"; }

cat <<EOF
copy benchmark on $image
  volume, $files files, $total_mib MiB (+ the two large files):
    salvagent-cli copy   ${s_vol}s  peak ${s_vol_mem} KiB  files written $s_count
    tsk_recover -a       ${t_vol}s  peak ${t_vol_mem} KiB  files written $t_count
    time ratio salvagent/tsk_recover: $(ratio "$s_vol" "$t_vol")   (goal <= 2)
  one file of $big_mib MiB:
    salvagent-cli copy   ${s_big}s  $(mibs "$big_mib" "$s_big") MiB/s  peak ${s_big_mem} KiB
    icat                 ${i_big}s  $(mibs "$big_mib" "$i_big") MiB/s  peak ${i_big_mem} KiB
    throughput ratio salvagent/icat: $(ratio "$i_big" "$s_big")   (goal >= 0.7)
    same bytes as icat: $same
  memory flat in file size: peak ${s_tenth_mem} KiB at $((big_mib / 10)) MiB, ${s_big_mem} KiB at $big_mib MiB
EOF
