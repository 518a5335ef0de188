#!/usr/bin/env bash
# Builds a small demo disk whose partition table was wiped, for the search
# of a physical-disk row for lost partitions:
#
#   OUT.img (200 MiB, sparse), sector 0 zeroed: no partition table at all
#     NTFS "旧系统盘"  at sector 2048, 96 MiB: found by its boot sector,
#                      walking forward from the disk's start
#     NTFS "旧资料盘"  right after it, to the disk's last sector: found by
#                      its backup boot sector, just past the disk's last
#                      whole cylinder
#   each with a few folders and files.
#
# Each volume is formatted as a file of its own, filled through an ntfs-3g
# mount and copied into place; no loop device is used. Needs root (FUSE),
# mkntfs, ntfs-3g and sfdisk.
#
# usage: make-lost-demo-image.sh OUT.img
set -euo pipefail
source "$(dirname "$0")/../tests/images/lib.sh"

out=${1:?usage: make-lost-demo-image.sh OUT.img}
mkdir -p "$(dirname "$out")"
make_work "${TMPDIR:-/tmp}/salvagent-lost-demo.XXXXXX"
partial=$(realpath -m "$out.partial")
remove_on_exit "$partial"

disk_sectors=409600 # 7,975 sectors past the last whole cylinder
first_start=2048;    first_sectors=196608
second_start=198656; second_sectors=$((disk_sectors - second_start))

truncate -s $((disk_sectors * 512)) "$partial"

# volume START SECTORS LABEL, then FOLDER=TEXT... files written into it.
volume() {
    local start=$1 sectors=$2 label=$3
    shift 3
    local vol="$work/volume"
    new_ntfs "$vol" "$sectors" 4096 "$start" "$label"
    mount_ntfs "$vol" "$mnt"
    local entry path
    for entry in "$@"; do
        path=${entry%%=*}
        mkdir -p "$mnt/$(dirname "$path")"
        printf '%s\n' "${entry#*=}" >"$mnt/$path"
    done
    seq 1 50000 >"$mnt/$(dirname "${1%%=*}")/numbers.txt"
    unmount "$mnt"
    place "$vol" "$partial" "$start"
}

volume $first_start $first_sectors "旧系统盘" \
    "文档/工作计划.txt=下周的工作计划，分区表丢失后找回。" \
    "文档/会议记录/一月.txt=一月会议记录。" \
    "readme.txt=The first volume of the lost-partition demo."
volume $second_start $second_sectors "旧资料盘" \
    "资料/客户名单.txt=客户名单（演示）。" \
    "资料/2023/年终总结.txt=年终总结。" \
    "notes.txt=The second volume: it reaches the disk's last sector."

# The partition table is gone: sector 0 is zeroed.
zero_sector "$partial" 0
mv -f "$partial" "$out"
