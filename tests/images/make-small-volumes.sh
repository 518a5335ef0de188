#!/bin/bash
# Builds the disk images of the tests of volumes with small MFTs, quick
# formats and a FAT32 partition before an NTFS one.
#
#   make-small-volumes.sh OUTDIR
#
# Every image but fat-ntfs.img is a whole disk with a classic partition
# table and one NTFS partition at sector 2048 (row 0 of the disk list).
# Volumes are formatted by mkntfs as files of their own, filled through an
# ntfs-3g mount and copied into place; images are sparse. Needs root (FUSE
# mounts), mkntfs, ntfs-3g, sfdisk, mkfs.vfat and python3. Images are
# written under their final names only when complete; OUTDIR/done marks a
# finished set, and a rerun with an unchanged script keeps it.
#
#   files1.img      16 MiB, 4 KiB clusters: one file
#   files5.img      64 MiB, 4 KiB clusters: five files and a folder holding
#                   one more, as on a small USB stick
#   files50.img     16 MiB, 512-byte clusters: 50 files, some in folders
#   files200.img    32 MiB, 64 KiB clusters: 200 files, some in folders
#   old.img         32 MiB, 4 KiB clusters: 150 files in the root and the
#                   folder old-dir (made last) holding five
#   formatted.img   old.img after a quick format (mkntfs -Q)
#   formatted-new.img  formatted.img with files written after the format:
#                   three in the root and new-dir/inner.txt
#   fat-ntfs.img    a FAT32 partition at 2048 (40 MiB), then an NTFS one
#                   (32 MiB) holding 200 files
set -euo pipefail
source "$(dirname "$0")/lib.sh"
# fill, the last command of its pipelines, runs in this shell: its mount is
# undone by this shell's exit, not by the end of a pipeline's subshell.
shopt -s lastpipe

take_outdir "${1:?usage: make-small-volumes.sh OUTDIR}"
stamp_of
products_current files1.img files5.img files50.img files200.img old.img formatted.img formatted-new.img \
    fat-ntfs.img done && exit 0
rm -f "$out/done"
make_work "${TMPDIR:-/tmp}/salvagent-small.XXXXXX"

# A volume file: newvolume FILE SECTORS CLUSTERBYTES LABEL START
newvolume() {
    new_ntfs "$1" "$2" "$3" "$5" "$4"
}

# A disk holding the volume at sector 2048: disk VOLUME SECTORS OUT
disk() {
    local partial="$3.partial"
    rm -f "$partial"
    truncate -s $(((2048 + $2 + 2048) * 512)) "$partial"
    sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x5ca11e57
unit: sectors

start=2048, size=$2, type=7
TABLE
    dd if="$1" of="$partial" bs=1M oflag=seek_bytes seek=$((2048 * 512)) conv=notrunc,sparse status=none
    mv -f "$partial" "$3"
}

# Files through an ntfs-3g mount: fill VOLUME, then "path<TAB>text" lines
# on standard input, one file each (folders made as needed).
fill() {
    mount_ntfs "$1" "$mnt" big_writes
    "$py" -c '
import os, sys
root = sys.argv[1]
for line in sys.stdin.read().splitlines():
    path, text = line.split("\t", 1)
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "w") as f:
        f.write(text)
' "$mnt"
    unmount "$mnt"
}

# "path<TAB>text" lines of COUNT files, every FOLDEREVERY-th in a folder.
files() {
    local count=$1 every=$2 i
    for ((i = 0; i < count; i++)); do
        if ((every > 0 && i % every == every - 1)); then
            printf 'folder-%d/file-%03d.txt\tfile %d of %d\n' $((i % 3)) "$i" "$i" "$count"
        else
            printf 'file-%03d.txt\tfile %d of %d\n' "$i" "$i" "$count"
        fi
    done
}

# ---- small MFTs -------------------------------------------------------------
vol="$work/vol"
newvolume "$vol" 32768 4096 One 2048
printf 'only.txt\tthe only file\n' | fill "$vol"
disk "$vol" 32768 "$out/files1.img"

newvolume "$vol" 131072 4096 Stick 2048
{
    printf 'photo.jpg\t%s\n' "$(head -c 3000 /dev/zero | tr '\0' 'p')"
    printf 'notes.txt\tnotes\n'
    printf 'report.doc\treport\n'
    printf 'music.mp3\t%s\n' "$(head -c 9000 /dev/zero | tr '\0' 'm')"
    printf '中文.txt\t中文内容\n'
    printf 'folder/inside.txt\tinside the folder\n'
} | fill "$vol"
disk "$vol" 131072 "$out/files5.img"

newvolume "$vol" 32768 512 Fifty 2048
files 50 7 | fill "$vol"
disk "$vol" 32768 "$out/files50.img"

newvolume "$vol" 65536 65536 TwoHundred 2048
files 200 9 | fill "$vol"
disk "$vol" 65536 "$out/files200.img"

# ---- a quick format over an older volume -------------------------------------
newvolume "$vol" 65536 4096 Older 2048
{
    files 150 0
    for i in 1 2 3 4 5; do printf 'old-dir/old-%d.txt\told file %d\n' "$i" "$i"; done
} | fill "$vol"
disk "$vol" 65536 "$out/old.img"
mkntfs -F -Q -q -c 4096 -s 512 -p 2048 -H 255 -S 63 -L Newer "$vol" >/dev/null 2>&1
disk "$vol" 65536 "$out/formatted.img"
{
    printf 'new-a.txt\twritten after the format\n'
    printf 'new-b.txt\twritten after the format too\n'
    printf 'new-c.bin\t%s\n' "$(head -c 6000 /dev/zero | tr '\0' 'n')"
    printf 'new-dir/inner.txt\tin a new folder\n'
} | fill "$vol"
disk "$vol" 65536 "$out/formatted-new.img"

# ---- FAT32, then NTFS -------------------------------------------------------
fat=81920
ntfs_start=$((2048 + fat))
newvolume "$vol" 65536 4096 Behind "$ntfs_start"
files 200 0 | fill "$vol"
partial="$out/fat-ntfs.img.partial"
rm -f "$partial"
truncate -s $(((ntfs_start + 65536 + 2048) * 512)) "$partial"
sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x5ca1fa70
unit: sectors

start=2048, size=$fat, type=c
start=$ntfs_start, size=65536, type=7
TABLE
rm -f "$work/fat"
truncate -s $((fat * 512)) "$work/fat"
mkfs.vfat -F 32 -s 1 -h 2048 -n FRONT "$work/fat" >/dev/null
dd if="$work/fat" of="$partial" bs=1M oflag=seek_bytes seek=$((2048 * 512)) conv=notrunc,sparse status=none
dd if="$vol" of="$partial" bs=1M oflag=seek_bytes seek=$((ntfs_start * 512)) conv=notrunc,sparse status=none
mv -f "$partial" "$out/fat-ntfs.img"
rm -f "$vol" "$work/fat"

touch "$out/done"
mark_current
