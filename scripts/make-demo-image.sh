#!/usr/bin/env bash
# Builds a small demo disk to try the recovery tool on:
#
#   OUT.img (about 470 MiB, sparse), classic partition table:
#     1  NTFS  "数据盘"  160 MiB, with folders and files (below)
#     2  FAT32 "PHOTOS"  64 MiB
#     3  exFAT "备份"    48 MiB
#     4  extended partition with three logical NTFS volumes of 64 MiB:
#        5  "Logical", holding a few files too
#        6  "Reformatted": 300 files, then quick-formatted (mkntfs -Q);
#           the scan finds the old files behind the new, empty MFT
#        7  400 files, then its boot sector zeroed; the scan finds the
#           MFT by searching for it
#
#   Files on the first NTFS volume:
#     文档/说明.txt              Chinese text in GBK
#     文档/readme-utf8.txt       UTF-8 with a byte-order mark
#     文档/numbers.txt           about 590 KB, many clusters
#     图片/sunset.png            a gradient picture
#     图片/photo.jpg             a JPEG picture
#     项目/2024/报告/summary.txt  nested folders
#     项目/2024/报告/已删除.txt    written, then deleted
#     日志/2024-MM-DD.log         300 small logs (an MFT of over 256 records)
#     $RECYCLE.BIN/S-1-5-21-…/    a recycled file ($R…) and its information
#                                 file ($I…): shown as 回收站/旧合同.docx
#   Deleted through the mount, found by "查找已删除的文件" (CLI: deleted '#0'):
#     临时记录.txt                 a deleted file in the root
#     项目/草稿/                   a deleted folder with two files
#     $RECYCLE.BIN/…/$R5MJ2PQ.xlsx  a recycled file emptied from the bin, its
#                                 $I… kept: back as Users/demo/Documents/预算.xlsx
#
# Each volume is formatted as a file of its own, filled through an ntfs-3g
# mount where it is NTFS, and copied into place; no loop device is used.
# Mounts and scratch files are removed on every exit, failures included.
#
# usage: make-demo-image.sh OUT.img
set -euo pipefail
source "$(dirname "$0")/../tests/images/lib.sh"

out=${1:?usage: make-demo-image.sh OUT.img}

# Tools, from Debian's packages; installed when missing (needs root).
need=()
command -v mkntfs >/dev/null || need+=(ntfs-3g)
command -v ntfs-3g >/dev/null || need+=(ntfs-3g)
command -v mkfs.exfat >/dev/null || need+=(exfatprogs)
command -v mkfs.vfat >/dev/null || need+=(dosfstools)
command -v sfdisk >/dev/null || need+=(fdisk)
[[ -x /usr/bin/convert ]] || need+=(imagemagick)
command -v iconv >/dev/null || need+=(libc-bin)
if ((${#need[@]})); then
    echo "make-demo-image: installing ${need[*]}" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q "${need[@]}" </dev/null \
        || { apt-get update -q </dev/null && apt-get install -y -q "${need[@]}" </dev/null; }
fi

mkdir -p "$(dirname "$out")"
make_work "${TMPDIR:-/tmp}/salvagent-demo.XXXXXX"
partial=$(realpath -m "$out.partial")
remove_on_exit "$partial"

# Partition layout in 512-byte sectors.
ntfs_start=2048;      ntfs_sectors=327680     # 160 MiB
fat_start=329728;     fat_sectors=131072      # 64 MiB
exfat_start=460800;   exfat_sectors=98304     # 48 MiB
ext_start=559104;     ext_sectors=399360
logical_start=561152; logical_sectors=131072  # 64 MiB
formatted_start=694272; formatted_sectors=131072  # 64 MiB
damaged_start=827392;   damaged_sectors=131072    # 64 MiB
disk_sectors=960512

# Formats a volume file for a partition: volume KIND FILE START SECTORS LABEL
volume() {
    local kind=$1 file=$2 start=$3 sectors=$4 label=$5
    rm -f "$file"
    truncate -s $((sectors * 512)) "$file"
    case $kind in
    ntfs) new_ntfs "$file" "$sectors" 4096 "$start" "$label" ;;
    fat32) mkfs.vfat -F 32 -h "$start" -n "$label" "$file" >/dev/null ;;
    exfat) mkfs.exfat -L "$label" "$file" >/dev/null ;;
    esac
}

rm -f "$partial"
truncate -s $((disk_sectors * 512)) "$partial"
sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x0d15c0de
unit: sectors

start=$ntfs_start, size=$ntfs_sectors, type=7
start=$fat_start, size=$fat_sectors, type=c
start=$exfat_start, size=$exfat_sectors, type=7
start=$ext_start, size=$ext_sectors, type=5
start=$logical_start, size=$logical_sectors, type=7
start=$formatted_start, size=$formatted_sectors, type=7
start=$damaged_start, size=$damaged_sectors, type=7
TABLE

# ---- first NTFS volume, with files ------------------------------------------
vol="$work/ntfs.vol"
volume ntfs "$vol" $ntfs_start $ntfs_sectors "数据盘"
mount_ntfs "$vol" "$mnt"
mkdir -p "$mnt/文档" "$mnt/图片" "$mnt/项目/2024/报告"
printf '数据恢复演示盘。\r\n这个文件用 GBK 编码保存。\r\n' | iconv -f UTF-8 -t GBK >"$mnt/文档/说明.txt"
{ printf '\xEF\xBB\xBF'; printf 'Demo disk for Salvagent.\nUTF-8 text with a byte-order mark: 你好，世界。\n'; } \
    >"$mnt/文档/readme-utf8.txt"
seq 1 100000 >"$mnt/文档/numbers.txt"
/usr/bin/convert -size 160x120 gradient:orange-purple "$mnt/图片/sunset.png"
/usr/bin/convert -size 160x120 pattern:checkerboard -fill royalblue -draw 'circle 80,60 80,20' \
    -quality 85 "$mnt/图片/photo.jpg"
printf 'Quarterly summary\n=================\nEverything recovered.\n' >"$mnt/项目/2024/报告/summary.txt"
printf '这个文件已被删除，用来演示恢复。\n' >"$mnt/项目/2024/报告/已删除.txt"
# Enough files for a healthy MFT (the scan takes an MFT of 256 records or
# fewer for a freshly formatted one), and a recycle bin.
python3 - "$mnt" <<'EOF'
import os, struct, sys, datetime
root = sys.argv[1]
os.makedirs(os.path.join(root, "日志"))
day = datetime.date(2024, 1, 1)
for i in range(300):
    name = (day + datetime.timedelta(days=i)).isoformat()
    with open(os.path.join(root, "日志", name + ".log"), "w") as f:
        f.write(f"{name} 备份完成，共 {i * 7 % 100} 个文件\n")
# The recycle bin of one user: the recycled file $R… and its information
# file $I… (version 1: version, size, deletion time as a file time, then
# the former path in a field of 260 UTF-16 units).
bin_dir = os.path.join(root, "$RECYCLE.BIN", "S-1-5-21-3623811015-3361044348-30300820-1001")
os.makedirs(bin_dir)
contents = "合同正文（演示）\r\n".encode("gbk")
with open(os.path.join(bin_dir, "$R8QZ1K4.docx"), "wb") as f:
    f.write(contents)
former = "C:\\Users\\demo\\Documents\\旧合同.docx".encode("utf-16-le") + b"\0\0"
with open(os.path.join(bin_dir, "$I8QZ1K4.docx"), "wb") as f:
    f.write(struct.pack("<QQQ", 1, len(contents), 133500000000000000) + former.ljust(520, b"\0"))
EOF
# Deleted below: a file in the root, a folder of drafts, and a recycled
# file emptied from the bin whose information file stays.
printf '临时记录：周五前交报告。\n' >"$mnt/临时记录.txt"
mkdir -p "$mnt/项目/草稿"
printf 'draft one\n' >"$mnt/项目/草稿/初稿.txt"
seq 1 3000 >"$mnt/项目/草稿/数据.csv"
python3 - "$mnt" <<'EOF'
import os, struct, sys
bin_dir = os.path.join(sys.argv[1], "$RECYCLE.BIN", "S-1-5-21-3623811015-3361044348-30300820-1001")
contents = bytes(range(256)) * 40
with open(os.path.join(bin_dir, "$R5MJ2PQ.xlsx"), "wb") as f:
    f.write(contents)
# Version 2: the path's length (UTF-16 units, with the NUL) comes first.
former = "C:\\Users\\demo\\Documents\\预算.xlsx".encode("utf-16-le") + b"\0\0"
with open(os.path.join(bin_dir, "$I5MJ2PQ.xlsx"), "wb") as f:
    f.write(struct.pack("<QQQI", 2, len(contents), 133500000000000000, len(former) // 2) + former)
EOF
sync
rm "$mnt/项目/2024/报告/已删除.txt" "$mnt/临时记录.txt"
rm -r "$mnt/项目/草稿"
rm "$mnt/\$RECYCLE.BIN/S-1-5-21-3623811015-3361044348-30300820-1001/\$R5MJ2PQ.xlsx"
unmount "$mnt"
place "$vol" "$partial" $ntfs_start

# ---- FAT32 and exFAT volumes ------------------------------------------------
volume fat32 "$work/fat.vol" $fat_start $fat_sectors "PHOTOS"
place "$work/fat.vol" "$partial" $fat_start
volume exfat "$work/exfat.vol" $exfat_start $exfat_sectors "备份"
place "$work/exfat.vol" "$partial" $exfat_start

# ---- logical NTFS volume ----------------------------------------------------
vol="$work/logical.vol"
volume ntfs "$vol" $logical_start $logical_sectors "Logical"
mount_ntfs "$vol" "$mnt"
mkdir -p "$mnt/notes"
printf 'A file on the logical partition.\n' >"$mnt/notes/logical.txt"
/usr/bin/convert -size 64x64 gradient:white-green "$mnt/notes/green.png"
unmount "$mnt"
place "$vol" "$partial" $logical_start

# ---- NTFS volumes for the recovery paths ------------------------------------
# Files in a few folders: fillvolume NUMBER-OF-FILES
fillvolume() {
    python3 - "$mnt" "$1" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, ["资料", "图片", "备份/2023"][i % 3])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"文件{i:03d}.txt"), "w") as f:
        f.write(f"file {i}\n" * (1 + i % 50))
EOF
}

# Quick-formatted: the old files stay behind the new MFT.
vol="$work/formatted.vol"
volume ntfs "$vol" $formatted_start $formatted_sectors "OldData"
mount_ntfs "$vol" "$mnt"
fillvolume 300
unmount "$mnt"
mkntfs -F -Q -q -c 4096 -p "$formatted_start" -H 255 -S 63 -L "Reformatted" "$vol" 2>"$work/mkntfs.err" \
    || { cat "$work/mkntfs.err" >&2; exit 1; }
place "$vol" "$partial" $formatted_start

# Boot sector zeroed: the volume has no recognisable start any more.
vol="$work/damaged.vol"
volume ntfs "$vol" $damaged_start $damaged_sectors "Damaged"
mount_ntfs "$vol" "$mnt"
fillvolume 400
unmount "$mnt"
zero_sector "$vol" 0
place "$vol" "$partial" $damaged_start

mv -f "$partial" "$out"
echo "$out"
