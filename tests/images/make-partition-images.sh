#!/usr/bin/env bash
# Builds the partitioned disk images the disk-list tests read:
#
#   mbr.img  classic table, disk signature 0x5A1C0DE5:
#     1  FAT32 "照片 DATA" (GBK bytes in the label entry; the list shows the
#        first word only)
#     2  exFAT "备份 Backup" (UTF-16; spaces are kept)
#     3  NTFS  "资料"
#     4  extended partition holding three logical partitions:
#        5  exactly 16384 sectors, unformatted: too small for a row
#        6  NTFS "Logical One", 16385 sectors: the smallest size with a row
#        7  NTFS without a label: shown as the default label
#   gpt.img  GUID partition table:
#     entry 0  NTFS "Entry Zero"
#     entry 1  NTFS "GPT Two"
#     entry 2  NTFS "数据三"
#     entry 4  raw space, after the hole of unused entry 3
#   gpt256.img  GUID partition table of 256 entries (sgdisk -S 256), used
#     out of start order and with holes: entries 9, 0, 130 and 199, all
#     raw space
#   fat16.img  a bare FAT16 volume "SMALL16" (jump EB 3C 90)
#
# Partitions are formatted as separate files and copied into the sparse
# images, so no loop device is needed. Images are made read-only. Reruns
# with the same script are no-ops.
#
# usage: make-partition-images.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-partition-images.sh OUTDIR}"
stamp_of
products_current mbr.img gpt.img gpt256.img fat16.img && exit 0
make_work

# Little-endian field of a file: le FILE BYTEOFFSET WIDTH
le() {
    od -An -tu"$3" -j"$2" -N"$3" --endian=little "$1" | tr -d ' '
}

# Formats a partition-sized file and copies it into the image at its start.
# format_at IMAGE START_SECTOR SECTORS KIND LABEL
format_at() {
    local image=$1 start=$2 sectors=$3 kind=$4 label=$5
    local part="$work/part"
    rm -f "$part"
    truncate -s $((sectors * 512)) "$part"
    case $kind in
    ntfs)
        new_ntfs "$part" "$sectors" 4096 "$start" "$label" ;;
    fat32)
        mkfs.vfat -F 32 -s 1 -h "$start" ${label:+-n "$label"} "$part" >/dev/null ;;
    exfat)
        mkfs.exfat ${label:+-L "$label"} "$part" >/dev/null ;;
    esac
    place "$part" "$image" "$start"
}

# Writes the GBK bytes of a FAT label into the root directory's label entry
# and the boot sector, which mkfs.vfat cannot do itself for GBK text.
# gbk_fat_label IMAGE START_SECTOR TEXT
gbk_fat_label() {
    local image=$1 start=$2 text=$3
    local base=$((start * 512))
    local bytes="$work/label"
    printf '%s' "$text" | iconv -f UTF-8 -t GBK >"$bytes"
    local length
    length=$(stat -c %s "$bytes")
    ((length <= 11))
    printf '%*s' $((11 - length)) '' >>"$bytes"
    local spc reserved fats fatsize root
    spc=$(le "$image" $((base + 13)) 1)
    reserved=$(le "$image" $((base + 14)) 2)
    fats=$(le "$image" $((base + 16)) 1)
    fatsize=$(le "$image" $((base + 36)) 4)
    root=$(le "$image" $((base + 44)) 4)
    local dir=$((base + (reserved + fats * fatsize + (root - 2) * spc) * 512))
    # mkfs.vfat writes the label entry first in the root directory.
    [[ "$(le "$image" $((dir + 11)) 1)" == 8 ]]
    dd if="$bytes" of="$image" bs=1 seek=$dir conv=notrunc status=none
    dd if="$bytes" of="$image" bs=1 seek=$((base + 71)) conv=notrunc status=none
}

# ---- mbr.img ----------------------------------------------------------------
mbr="$work/mbr.img"
truncate -s $((241664 * 512)) "$mbr"
sfdisk -q "$mbr" <<'TABLE'
label: dos
label-id: 0x5a1c0de5
unit: sectors

start=2048, size=81920, type=c
start=83968, size=32768, type=7
start=116736, size=32768, type=7
start=149504, size=90112, type=5
start=151552, size=16384, type=83
start=169984, size=16385, type=7
start=190464, size=49152, type=7
TABLE
format_at "$mbr" 2048 81920 fat32 "PHOTO DATA"
gbk_fat_label "$mbr" 2048 "照片 DATA"
format_at "$mbr" 83968 32768 exfat "备份 Backup"
format_at "$mbr" 116736 32768 ntfs "资料"
format_at "$mbr" 169984 16385 ntfs "Logical One"
format_at "$mbr" 190464 49152 ntfs ""

# ---- gpt.img ----------------------------------------------------------------
gpt="$work/gpt.img"
truncate -s $((133120 * 512)) "$gpt"
sgdisk -a 2048 \
    -n 1:2048:34815 -t 1:0700 \
    -n 2:34816:67583 -t 2:0700 \
    -n 3:67584:108543 -t 3:0700 \
    -n 5:108544:129023 -t 5:0700 \
    "$gpt" >/dev/null
format_at "$gpt" 2048 32768 ntfs "Entry Zero"
format_at "$gpt" 34816 32768 ntfs "GPT Two"
format_at "$gpt" 67584 40960 ntfs "数据三"

# ---- gpt256.img -------------------------------------------------------------
gpt256="$work/gpt256.img"
truncate -s $((110592 * 512)) "$gpt256"
sgdisk -a 2048 -S 256 \
    -n 10:2048:22527 -t 10:8300 \
    -n 1:22528:43007 -t 1:0700 \
    -n 131:43008:63487 -t 131:8300 \
    -n 200:63488:108543 -t 200:0700 \
    "$gpt256" >/dev/null

# ---- fat16.img --------------------------------------------------------------
fat16="$work/fat16.img"
truncate -s 16M "$fat16"
mkfs.vfat -F 16 -n SMALL16 "$fat16" >/dev/null

chmod 0444 "$mbr" "$gpt" "$gpt256" "$fat16"
mv -f "$mbr" "$gpt" "$gpt256" "$fat16" "$out/"
mark_current
