#!/usr/bin/env bash
# Builds the disks of the copy-names and cut-index tests: MBR disks with one
# NTFS partition at sector 2048 (4 KiB clusters), written through an ntfs-3g
# mount.
#
#   collide.img   32 MiB partition. Names that meet in one output name:
#     long/<200 Chinese characters>甲.txt   two names of 600 bytes that
#     long/<200 Chinese characters>乙.txt   differ only at their end: both
#                                           shortened to one 255-byte name
#                                           (one resident, one not)
#     long/<200 Chinese characters>甲/inside.txt   the same for two folders,
#     long/<200 Chinese characters>乙/inside.txt   each with a file of one name
#     case/Readme.txt, case/README.TXT      names that differ only in case:
#     case/dir/same.txt, case/DIR/same.txt  one name on a FAT or exFAT
#                                           destination
#     plain.txt                             a name that meets no other
#   Every file's contents differ from every other's. 300 more records were
#   made and deleted again: the MFT is not taken for a fresh one.
#
#   cut.img       64 MiB partition, cut short: the disk ends where the index
#                 blocks of folder many/ (300 files, listed in 17 blocks)
#                 begin, as a copy of a failing disk cut off inside its
#                 volume. The MFT (every file's record) lies before the cut;
#                 after.jpg, written last, has its clusters past it.
#     before.txt, many/file-001.txt … many/file-300.txt, after.jpg
#
# Beside them: NAME.manifest, one line per file "sha256<TAB>path" (path
# relative to the volume root, as the mount showed it), and cut.layout:
# "MANY-RECORD INDEX-BLOCKS CUT-BYTE".
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk, istat and python3.
# Reruns with the same script are no-ops.
#
# usage: make-collision-volumes.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

products=(collide.img collide.manifest cut.img cut.manifest cut.layout)
take_outdir "${1:?usage: make-collision-volumes.sh OUTDIR}"
stamp_of
products_current "${products[@]}" && exit 0
make_work

start=2048

# newvolume FILE MIB: an empty NTFS volume mounted at $mnt.
newvolume() {
    new_ntfs "$1" $(($2 * 2048)) 4096 "$start"
    mount_ntfs "$1" "$mnt" rw,noatime
}

# manifest NAME: the files below $mnt with their sha256.
manifest() {
    (cd "$mnt" && find . -type f | sort | while read -r f; do
        printf '%s\t%s\n' "$(sha256sum "$f" | cut -d' ' -f1)" "${f#./}"
    done) >"$work/$1.manifest"
}

# disk PARTITION: an MBR disk around the partition, in $work/disk.
disk() {
    local sectors=$(($(stat -c %s "$1") / 512))
    truncate -s $(((start + sectors + 2048) * 512)) "$work/disk"
    printf 'label: dos\n%s,%s,7\n' "$start" "$sectors" | sfdisk -q "$work/disk" >/dev/null
    dd if="$1" of="$work/disk" bs=1M seek=$((start * 512)) oflag=seek_bytes conv=notrunc,sparse status=none
}

# ---- names that meet ------------------------------------------------------
newvolume "$work/collide" 32
"$py" - "$mnt" <<'EOF'
import os, sys
root = sys.argv[1]
stem = ("数据恢复测试文件名" * 23)[:199]
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
write(f"long/{stem}甲.txt", b"the first long name\n")
write(f"long/{stem}乙.txt", b"the second long name\n" * 1000)
write(f"long/{stem}甲/inside.txt", b"inside the first long folder\n")
write(f"long/{stem}乙/inside.txt", b"inside the second long folder\n")
write("case/Readme.txt", b"mixed case\n")
write("case/README.TXT", b"UPPER CASE\n")
write("case/dir/same.txt", b"in the lower-case folder\n")
write("case/DIR/same.txt", b"in the upper-case folder\n")
write("plain.txt", b"meets no other name\n")
# An MFT of more than 256 records (a freshly formatted volume's has
# fewer, and is read as formatted): records made and deleted again.
os.makedirs(os.path.join(root, "scratch"))
for i in range(300):
    open(os.path.join(root, "scratch", f"{i}"), "wb").close()
for i in range(300):
    os.remove(os.path.join(root, "scratch", f"{i}"))
os.rmdir(os.path.join(root, "scratch"))
EOF
manifest collide
unmount "$mnt"
disk "$work/collide"
mv "$work/disk" "$work/collide.img"

# ---- a folder whose index lies past the cut -------------------------------
newvolume "$work/cut" 64
printf 'written before the folder\n' >"$mnt/before.txt"
mkdir "$mnt/many"
for ((i = 1; i <= 300; i++)); do
    printf 'file %03d of many\n' "$i" >"$mnt/many/$(printf 'file-%03d.txt' "$i")"
done
head -c 200000 /dev/zero | tr '\0' 'j' >"$mnt/after.jpg"
many=$(stat -c %i "$mnt/many")
manifest cut
unmount "$mnt"
# The first cluster of the folder's index blocks, and their count.
read -r first blocks < <(istat "$work/cut" "$many" | "$py" -c '
import re, sys
text = sys.stdin.read()
part = text.split("$INDEX_ALLOCATION", 1)[1]
size = int(re.search(r"size: (\d+)", part).group(1))
lines = part.splitlines()[1:]
clusters = []
for line in lines:
    if not re.fullmatch(r"[\d ]+", line.strip() or "x"):
        break
    clusters += [int(c) for c in line.split()]
print(min(clusters), size // 4096)')
# Every MFT record lies before the cut.
mft_end=$(istat "$work/cut" 0 | "$py" -c '
import re, sys
part = sys.stdin.read().split("Type: $DATA", 1)[1]
clusters = []
for line in part.splitlines()[1:]:
    if not re.fullmatch(r"[\d ]+", line.strip() or "x"):
        break
    clusters += [int(c) for c in line.split()]
print(max(clusters) + 1)')
if ((mft_end > first)); then
    echo "make-collision-volumes: the MFT reaches past the index of many/" >&2
    exit 1
fi
disk "$work/cut"
cut_byte=$(((start * 512) + first * 4096))
truncate -s "$cut_byte" "$work/disk"
mv "$work/disk" "$work/cut.img"
echo "$many $blocks $cut_byte" >"$work/cut.layout"

for f in "${products[@]}"; do mv "$work/$f" "$out/$f"; done
mark_current
