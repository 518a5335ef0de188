#!/bin/bash
# Builds a small NTFS volume image for the NTFS reader tests.
#
#   make-ntfs-volume.sh IMAGE
#
# The image is a 128 MiB sparse file formatted by mkntfs (4096-byte clusters,
# 1024-byte records, 4096-byte index blocks) and filled through an ntfs-3g
# mount. Every group of files below is there for a reason the readers must
# cope with; the Sleuth Kit reads the same image as the oracle.
# Needs root (FUSE mount), mkntfs, ntfs-3g, python3 (to set DOS names) and
# The Sleuth Kit (fls, istat: to find where files landed). Writes IMAGE
# atomically: a half-built image never stays behind under the final name.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

image=$(realpath -m "${1:?usage: make-ntfs-volume.sh IMAGE}")
make_work
tmpimage="$image.part.$$"
remove_on_exit "$tmpimage"

mkdir -p "$(dirname "$image")"
rm -f "$tmpimage"
truncate -s 128M "$tmpimage"
# -T: fixed volume times.
mkntfs -F -f -q -T -L SalvagentTest -c 4096 -s 512 -p 0 -H 255 -S 63 "$tmpimage"

mount_ntfs "$tmpimage" "$mnt" rw
cd "$mnt"

# A DOS short name next to the long one: the directory then holds two index
# entries for the file, one of them in the DOS namespace that every child
# filter skips. ntfs-3g makes short names only on request, through an
# extended attribute.
set_dos_name() {
    python3 - "$1" "$2" <<'EOF' || true
import os, sys
os.setxattr(sys.argv[1], "system.ntfs_dos_name", sys.argv[2].encode())
EOF
}

# Resident files: data small enough to stay inside the MFT record.
mkdir resident
for i in $(seq 1 40); do
    printf 'resident file %d\n' "$i" > "resident/small-$i.txt"
done

# Non-resident files of a few sizes, one cluster to several.
mkdir nonresident
for i in $(seq 1 30); do
    head -c $((i * 3000)) /dev/urandom > "nonresident/data-$i.bin"
done

# One directory with thousands of entries: its index needs many INDX blocks
# and a B-tree of more than one level.
mkdir many
for i in $(seq 1 3000); do
    : > "many/entry-$(printf %05d "$i")-with-a-longer-name.dat"
done

# Nested folders, deep enough to show parent references several levels down.
path=nested
for level in $(seq 1 12); do
    path="$path/level-$level"
done
mkdir -p "$path"
d=nested
for level in $(seq 1 12); do
    d="$d/level-$level"
    echo "file at level $level" > "$d/note-$level.txt"
done

# Names outside ASCII, and a name of 230 UTF-16 units (the name rule keeps
# up to 255).
mkdir "中文目录"
echo "chinese" > "中文目录/数据恢复测试文件.txt"
echo "chinese 2" > "中文目录/文档一.doc"
long=$(printf 'L%.0s' $(seq 1 226))
echo "long name" > "$long.txt"

# A hard link: one record with two $FILE_NAME attributes and two index
# entries in the same directory.
mkdir links
echo "linked contents" > links/original.txt
ln links/original.txt links/second-name.txt

# DOS short names (Win32 long name + DOS name pairs).
mkdir shortnames
echo "a" > "shortnames/Long File Name Number One.txt"
echo "b" > "shortnames/Another rather long name.doc"
set_dos_name "shortnames/Long File Name Number One.txt" "LONGFI~1.TXT"
set_dos_name "shortnames/Another rather long name.doc" "ANOTHE~1.DOC"

# A sparse file: a hole before and between written parts (runs without
# clusters in the runlist).
truncate -s 3M sparse.bin
printf 'start' | dd of=sparse.bin bs=1 seek=0 conv=notrunc status=none
printf 'middle' | dd of=sparse.bin bs=1 seek=$((1536 * 1024)) conv=notrunc status=none
truncate -s 6M sparse.bin
printf 'tail' | dd of=sparse.bin bs=1 seek=$((6 * 1024 * 1024 - 4)) conv=notrunc status=none

# Plain files in the root, to bring the total well over a thousand.
mkdir bulk
for i in $(seq 1 600); do
    echo "bulk $i" > "bulk/file-$i.txt"
done

# A deleted file and a deleted folder: their records stay behind, not in use.
mkdir gone
echo "deleted" > gone/deleted.txt
rm gone/deleted.txt
mkdir removed-folder
rmdir removed-folder

# Fragmentation. ntfs-3g gives a new file one contiguous stretch whenever
# the volume has one, so the volume is filled up first: a row of small
# files, then one file taking all the space that is left. Deleting every
# other small file, in the order of their clusters, leaves gaps of four
# clusters; a new file then spreads over several gaps (runs with positive
# and negative offsets), and so does the $MFT once new records no longer
# fit in it (an MFT of many extents).
mkdir holes
for i in $(seq 1 128); do
    head -c 16384 /dev/urandom > "holes/hole-$i.bin"
done
dd if=/dev/zero of=filler bs=1M status=none 2>/dev/null || true
# The failed last write gave its clusters back: fill that stretch by clusters.
dd if=/dev/zero of=filler bs=4096 oflag=append conv=notrunc status=none 2>/dev/null || true
unmount "$mnt"
holes=$(fls -p "$tmpimage" | awk -F'\t' '$2 == "holes" { split($1, a, " "); split(a[2], r, "-"); print r[1] }')
gaps=$(fls -p "$tmpimage" "$holes" | while IFS=$'\t' read -r meta name; do
    record=${meta#* }
    record=${record%%-*}
    cluster=$(istat -r "$tmpimage" "$record" | awk '/Starting address:/ { sub(",", "", $3); print $3; exit }')
    echo "$cluster $name"
done | sort -n | awk 'NR % 2 == 1 { print $2 }')
mount_ntfs "$tmpimage" "$mnt" rw
cd "$mnt"
for name in $gaps; do
    rm "holes/$name"
done
mkdir fragmented
head -c $((120 * 1024)) /dev/urandom > fragmented/scattered.bin
# New records once the volume is full: the $MFT grows into the gaps.
mkdir late
for i in $(seq 1 500); do
    : > "late/late-$i.txt"
done
rm filler

unmount "$mnt"
# The filler was written out in full; give its zeros back to the host.
fallocate --dig-holes "$tmpimage" 2>/dev/null || true
mv "$tmpimage" "$image"
