#!/usr/bin/env bash
# Builds disks whose lost NTFS volumes lie where no walk of the search
# reaches and the full-disk probe, one sector in 9,999, falls on no MFT
# record: small MFTs, far from the volumes before them. Every volume starts
# on a 1 MiB boundary, as partitioning tools place them.
#
#   wide-empty.img   30 GiB, sector 0 zeroed: NTFS at sector 2048 (6 GiB) and
#                    at sector 25165824 (12 GiB in, 4 GiB), the second one
#                    freshly formatted
#   wide-files.img   the same with 300 files on the second volume
#   far.img          20 GiB, sector 0 zeroed: a 256 MiB volume at sector
#                    2048 and a 1 GiB one at 16 GiB + 1 MiB
#   gap.img          16 GiB, classic table describing v1 (sector 2048,
#                    1 GiB) and v3 (the last 5 GiB); v2 (1 GiB), which the
#                    table lost, starts 1 MiB short of 5 GiB after v1's end
#
# Beside each disk NAME.img: NAME.layout, one line per volume
# "VOLUME START SECTORS" in disk order, NAME.lost, the start sectors of the
# volumes no table entry describes, and NAME-VOLUME.manifest for every
# volume with files: one line per folder ("d<TAB>path") and file
# ("f<TAB>path"), paths relative to the volume root as the ntfs-3g mount
# listed them, sorted. When testdisk is installed, also NAME.testdisk: the
# start sectors of the volumes its quick and deeper search found
# ("testdisk /log /cmd NAME.img partition_i386,analyze,search"), one line.
#
# Each volume is formatted by mkntfs as a sparse file of its own, filled
# through an ntfs-3g mount and copied into place with dd conv=sparse. Needs
# root (FUSE mount), mkntfs, ntfs-3g, sfdisk and python3. Reruns with the
# same script are no-ops.
#
# usage: make-lost-placements.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-lost-placements.sh OUTDIR}"
stamp_of
disks=(wide-empty wide-files far gap)
have_testdisk=0
command -v testdisk >/dev/null && have_testdisk=1
products=()
for d in "${disks[@]}"; do
    products+=("$d.img" "$d.layout" "$d.lost")
    [[ $have_testdisk == 0 ]] || products+=("$d.testdisk")
done
products_current "${products[@]}" && exit 0
make_work

# newvolume FILE SECTORS START LABEL: 4 KiB clusters.
newvolume() {
    new_ntfs "$1" "$2" 4096 "$3" "$4"
}

# fill FILE MANIFEST COUNT: COUNT small files in a few folders, listed by
# the mount into MANIFEST.
fill() {
    mount_ntfs "$1" "$mnt" big_writes
    "$py" - "$mnt" "$3" <<'EOF'
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, f"folder-{i % 6}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"file-{i:03}.txt"), "wb") as f:
        f.write(f"file {i}\n".encode() * (1 + i % 700))
EOF
    (cd "$mnt" && find . -mindepth 1 \( -type d -printf 'd\t%P\n' -o -type f -printf 'f\t%P\n' \)) \
        | sort -t$'\t' -k2 >"$2"
    unmount "$mnt"
}

# volume DISK NAME START SECTORS FILES: formats, fills (when FILES > 0),
# places and records a volume.
volume() {
    local disk=$1 name=$2 start=$3 sectors=$4 files=$5
    local vol="$work/$name.vol"
    newvolume "$vol" "$sectors" "$start" "$name"
    if ((files > 0)); then
        fill "$vol" "$work/$disk-$name.manifest" "$files"
    fi
    place "$vol" "$work/$disk.img" "$start"
    echo "$name $start $sectors" >>"$work/$disk.layout"
}

newdisk() {
    truncate -s $(($2 * 512)) "$work/$1.img"
    : >"$work/$1.layout"
}

GiB=2097152
MiB=2048

newdisk wide-empty $((30 * GiB))
volume wide-empty v1 2048 $((6 * GiB)) 20
volume wide-empty v2 $((12 * GiB)) $((4 * GiB)) 0
echo "2048 $((12 * GiB))" >"$work/wide-empty.lost"

newdisk wide-files $((30 * GiB))
volume wide-files v1 2048 $((6 * GiB)) 20
volume wide-files v2 $((12 * GiB)) $((4 * GiB)) 300
echo "2048 $((12 * GiB))" >"$work/wide-files.lost"

newdisk far $((20 * GiB))
volume far v1 2048 $((256 * MiB)) 10
volume far v2 $((16 * GiB + MiB)) $((1 * GiB)) 40
echo "2048 $((16 * GiB + MiB))" >"$work/far.lost"

gap_v2=$((2048 + GiB + 5 * GiB - MiB))
newdisk gap $((16 * GiB))
sfdisk -q "$work/gap.img" <<TABLE
label: dos
label-id: 0x10575a1f
unit: sectors

start=2048, size=$GiB, type=7
start=$((11 * GiB)), size=$((5 * GiB)), type=7
TABLE
volume gap v1 2048 $GiB 5
volume gap v2 $gap_v2 $GiB 40
volume gap v3 $((11 * GiB)) $((5 * GiB)) 5
echo "$gap_v2" >"$work/gap.lost"

# testdisk_starts DISK: the starts of TestDisk's last partition list, from
# cylinder/head/sector (255 heads, 63 sectors per track). TestDisk writes
# its log in the folder it runs in: one folder per disk, so the disks are
# searched at the same time.
testdisk_starts() {
    mkdir -p "$work/testdisk-$1"
    (cd "$work/testdisk-$1" && testdisk /log /cmd "$work/$1.img" partition_i386,analyze,search >/dev/null 2>&1)
    "$py" - "$work/testdisk-$1/testdisk.log" <<'EOF'
import re, sys
text = open(sys.argv[1], errors="replace").read()
last = text.rsplit("interface_write()", 1)[-1]
starts = []
for line in last.splitlines():
    m = re.match(r"\s*\d+ [*PLE] .*?\s(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+)", line)
    if m:
        c, h, s = (int(m.group(i)) for i in range(1, 4))
        starts.append(str((c * 255 + h) * 63 + s - 1))
print(" ".join(starts))
EOF
}

if [[ $have_testdisk == 1 ]]; then
    searches=()
    for d in "${disks[@]}"; do
        testdisk_starts "$d" >"$work/$d.testdisk" &
        searches+=($!)
    done
    for pid in "${searches[@]}"; do
        wait "$pid"
    done
fi
for d in "${disks[@]}"; do
    [[ $have_testdisk == 0 ]] || mv -f "$work/$d.testdisk" "$out/"
    mv -f "$work/$d.img" "$work/$d.layout" "$work/$d.lost" "$out/"
done
mv -f "$work"/*.manifest "$out/"
mark_current
