#!/bin/bash
# Builds the disk images of the folder-index tests: folders whose index
# blocks were given up and whose records went to other files, files of
# several names in several folders, and files whose times were set.
#
#   make-index-volumes.sh OUTDIR
#
# One disk per cluster size (index-4096.img, index-512.img,
# index-65536.img), each with a classic partition table and one NTFS
# partition at sector 2048, formatted by mkntfs as a file of its own and
# filled through an ntfs-3g mount. Every volume holds:
#
#   refill/     300 files with long names (their entries fill several index
#               blocks), then all but ten deleted, one of them moved to
#               elsewhere/, and three new ones made: the blocks the folder
#               gave up still hold entries of the deleted files
#   elsewhere/  the moved file and 100 new files, made after the deletions
#               so that they take the freed records
#   links/a/orig.txt, links/a/second.txt, links/b/third.txt
#               three names of one file in two folders
#   crowd/      target.bin and 149 more names of it: its record overflows
#               into an attribute list
#   dates/      a file and a folder whose modification, access and creation
#               times were set (the access time then differs between
#               $STANDARD_INFORMATION and $FILE_NAME)
#
# Beside each image, written from the mount before it was unmounted:
#   index-N.ls   "folder<TAB>inode<TAB>name<TAB>size" of every name in the
#                folders above, as the mount lists them (inode = MFT record
#                number; size 0 for a folder)
#   index-N.sha  "path<TAB>sha256" of every file below links/ and crowd/
#
# Needs root (FUSE mounts), mkntfs, ntfs-3g, sfdisk and python3. A set is
# rebuilt only when this script changes (OUTDIR/.stamp).
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-index-volumes.sh OUTDIR}"
stamp_of
sizes=(4096 512 65536)
products=()
for size in "${sizes[@]}"; do products+=("index-$size.img" "index-$size.ls" "index-$size.sha"); done
products_current "${products[@]}" && exit 0
make_work "${TMPDIR:-/tmp}/salvagent-index.XXXXXX"

start=2048
sectors=131072 # 64 MiB: room for 64 KiB clusters

for size in "${sizes[@]}"; do
    vol="$work/index-$size.vol"
    new_ntfs "$vol" "$sectors" "$size" "$start" "Index$size"
    mount_ntfs "$vol" "$mnt" big_writes
    "$py" - "$mnt" "$out/index-$size.ls.partial" "$out/index-$size.sha.partial" <<'EOF'
import hashlib, os, struct, sys
root, listing, hashes = sys.argv[1:4]
def full(path):
    return os.path.join(root, path)
def write(path, data):
    os.makedirs(os.path.dirname(full(path)), exist_ok=True)
    with open(full(path), "wb") as f:
        f.write(data)

# A folder emptied and refilled.
os.makedirs(full("elsewhere"))
names = [f"refill/file-{i:03d}-" + "x" * 40 + ".txt" for i in range(300)]
for i, name in enumerate(names):
    write(name, f"original {i}\n".encode())
kept = set(range(0, 300, 30))
moved = 151
for i, name in enumerate(names):
    if i == moved:
        os.rename(full(name), full("elsewhere/moved-from-refill.txt"))
    elif i not in kept:
        os.remove(full(name))
for i in range(100):
    write(f"elsewhere/new-{i:03d}-" + "y" * 40 + ".txt", f"new {i}\n".encode())
for i in range(3):
    write(f"refill/after-{i}.txt", f"after {i}\n".encode())

# Hard links across folders, and a file of 150 names.
write("links/a/orig.txt", b"three names, one file\n")
os.makedirs(full("links/b"))
os.link(full("links/a/orig.txt"), full("links/a/second.txt"))
os.link(full("links/a/orig.txt"), full("links/b/third.txt"))
write("crowd/target.bin", b"one record, one hundred and fifty names\n")
for i in range(1, 150):
    os.link(full("crowd/target.bin"), full(f"crowd/link-{i:03d}.bin"))

# Times set after the files were made: ntfs-3g keeps them in
# $STANDARD_INFORMATION; the access time of $FILE_NAME stays the creation's.
def ntfs_time(unix_seconds, hundreds_of_ns=0):
    return (unix_seconds + 11644473600) * 10**7 + hundreds_of_ns
write("dates/stamped.txt", b"stamped\n")
os.makedirs(full("dates/stamped-dir"))
for path, (created, accessed, modified) in {
        "dates/stamped.txt": (1309000000, 1393981323, 1394000000),
        "dates/stamped-dir": (1200000000, 1210000000, 1220000000)}.items():
    # In this order: a creation time set first is lost with the others.
    os.utime(full(path), ns=(accessed * 10**9 + 500000000, modified * 10**9))
    os.setxattr(full(path), "system.ntfs_crtime", struct.pack("<Q", ntfs_time(created, 1234567)))

with open(listing, "w") as f:
    for folder in ("refill", "elsewhere", "links/a", "links/b", "crowd", "dates"):
        for entry in sorted(os.scandir(full(folder)), key=lambda e: e.name):
            size = 0 if entry.is_dir() else entry.stat().st_size
            f.write(f"{folder}\t{entry.inode()}\t{entry.name}\t{size}\n")
with open(hashes, "w") as f:
    for top in ("links", "crowd"):
        for dirpath, _, files in sorted(os.walk(full(top))):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, "rb") as data:
                    digest = hashlib.sha256(data.read()).hexdigest()
                f.write(f"{os.path.relpath(path, root)}\t{digest}\n")
EOF
    unmount "$mnt"

    partial="$out/index-$size.img.partial"
    rm -f "$partial"
    truncate -s $(((start + sectors + 2048) * 512)) "$partial"
    sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x1d3c0001
unit: sectors

start=$start, size=$sectors, type=7
TABLE
    dd if="$vol" of="$partial" bs=1M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
    rm -f "$vol"
    mv -f "$partial" "$out/index-$size.img"
    mv -f "$out/index-$size.ls.partial" "$out/index-$size.ls"
    mv -f "$out/index-$size.sha.partial" "$out/index-$size.sha"
done
mark_current
