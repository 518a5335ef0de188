#!/usr/bin/env bash
# Builds the disk image of the filter tests: an MBR disk with one NTFS
# partition at sector 2048 (48 MiB, 4 KiB clusters) holding a few hundred
# files of several types in nested folders, some of them deleted, filled
# through an ntfs-3g mount.
#
#   logs/day-NNN.txt          240 small texts: the MFT grows past 256
#                             records, so the scan takes the volume as a
#                             sound one (its folders are listed when opened)
#   项目/2024/数据/*.dat       .dat files three folders down, some of many
#                             clusters
#   项目/2024/数据/旧/*.DAT    upper-case extensions: a name pattern
#                             ignores case
#   archive/a/b/c/d/deep.dat  a .dat file five folders down
#   archive/a/b/c/d/e/        an empty folder (no match, never shown)
#   media/photos/*.jpg, *.PNG, media/music/*.mp3, media/video/*.mp4,
#   docs/*.docx, *.pdf, *.txt, backup/*.zip, *.7z
#                             one or more files of each type group
#   near/x.data, near/dat.txt, near/report.dat.bak, near/datfile
#                             names that contain "dat" but do not end in
#                             ".dat": a wildcard pattern is anchored
#   near/named.dat/inner.txt  a folder whose name ends in ".dat": folders
#                             are never matches themselves
#   gone/…, 项目/2024/数据/gone-*.dat
#                             deleted .dat files and a deleted folder of
#                             .dat files: a live listing has none of them
#
# Beside filter.img:
#   filter.layout   the partition's start sector
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk and openssl. Reruns with
# the same script are no-ops.
#
# usage: make-filter-volume.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-filter-volume.sh OUTDIR}"
stamp_of
products_current filter.img filter.layout && exit 0
make_work

start=2048
sectors=$((48 * 2048)) # 48 MiB
part="$work/part"

new_ntfs "$part" "$sectors" 4096 "$start" Filter
mount_ntfs "$part" "$mnt" big_writes
cd "$mnt"

mkdir -p logs 项目/2024/数据/旧 archive/a/b/c/d/e media/photos media/music media/video docs backup \
    near/named.dat gone/inner
for ((i = 1; i <= 240; i++)); do
    printf 'log line %d\n' "$i" >"logs/day-$(printf %03d "$i").txt"
done
for ((i = 1; i <= 12; i++)); do
    data "dat-$i" $((i * 3000)) >"项目/2024/数据/sample-$i.dat"
done
data big-dat 300000 >"项目/2024/数据/测量结果.dat"
data upper-a 5000 >"项目/2024/数据/旧/OLD-A.DAT"
data upper-b 7000 >"项目/2024/数据/旧/Old-B.Dat"
data deep 20000 >archive/a/b/c/d/deep.dat
data photo-1 40000 >media/photos/IMG_0001.jpg
data photo-2 50000 >media/photos/IMG_0002.jpg
data photo-3 9000 >media/photos/scan.PNG
data song 120000 >media/music/song.mp3
data clip 200000 >media/video/clip.mp4
data contract 30000 >docs/合同.docx
data paper 25000 >docs/paper.pdf
printf 'notes\n' >docs/notes.txt
data zip 15000 >backup/site.zip
data seven 12000 >backup/old.7z
data near-1 1000 >near/x.data
data near-2 1000 >near/dat.txt
data near-3 1000 >near/report.dat.bak
data near-4 1000 >near/datfile
printf 'inside a folder named .dat\n' >near/named.dat/inner.txt
# Deleted last, after every write, so no live file is written over them.
data gone-1 8000 >gone/lost-1.dat
data gone-2 8000 >gone/inner/lost-2.dat
data gone-3 6000 >"项目/2024/数据/gone-1.dat"
data gone-4 6000 >"项目/2024/数据/gone-2.dat"
sync
rm -rf gone "项目/2024/数据/gone-1.dat" "项目/2024/数据/gone-2.dat"
unmount "$mnt"

image="$work/filter.img"
mbr_disk "$part" "$image" "$start"
echo "$start" >"$work/filter.layout"
chmod 0444 "$image"
mv -f "$work"/filter.* "$out/"
mark_current
