#!/usr/bin/env bash
# Builds the disks of the hostile record and output tests.
#
#   drive-a.img, drive-b.img  20 MiB each, one NTFS partition at sector 2048
#       (16 MiB) holding same.txt with contents of its own drive, a folder
#       docs/ with inner.txt, and gone.txt deleted last. Two drives whose
#       rows a record may name together.
#   names.img  20 MiB, one NTFS partition at sector 2048, label
#       "Backup!|" followed by a terminal title sequence; names that forge
#       a "failed:" line and hold C0, C1 (U+009B) and U+2028 characters (a
#       file, a folder with a file, two long names), and plain.txt.
#   huge-mft.img  2 TiB sparse, one NTFS partition at sector 2048 whose MFT
#       record 0 claims 2^28 clusters for the MFT; a few MiB on disk.
#
# Each volume is formatted by mkntfs as a file of its own, filled through an
# ntfs-3g mount and copied into place. Needs root (FUSE mount), mkntfs,
# ntfs-3g, sfdisk and python3. Reruns with the same script are no-ops.
#
# usage: make-hostile-records.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
take_outdir "${1:?usage: make-hostile-records.sh OUTDIR}"
stamp_of "$here/patch_ntfs.py" "$here/ntfs_image.py"
products_current huge-mft.img && exit 0
make_work

start=2048
sectors=32768 # 16 MiB

# disk OUT DISK_BYTES LABEL PYTHON: a disk of one partition whose volume
# the python code (given the mount point) fills.
disk() {
    local name=$1 bytes=$2 label=$3 fill=$4
    local vol="$work/$name.vol" img="$work/$name.img"
    new_ntfs "$vol" "$sectors" 4096 "$start" "$label"
    mount_ntfs "$vol" "$mnt"
    "$py" - "$mnt" "$out" <<<"$fill"
    unmount "$mnt"
    truncate -s "$bytes" "$img"
    printf 'label: dos\nunit: sectors\n\nstart=%d, size=%d, type=7\n' "$start" "$sectors" | sfdisk -q "$img"
    dd if="$vol" of="$img" bs=1M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
    rm -f "$vol"
    mv "$img" "$out/$name.img"
}

drive_fill() {
    cat <<EOF
import os, sys
root = sys.argv[1]
def write(name, text):
    os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
    with open(os.path.join(root, name), "w") as f:
        f.write(text)
write("same.txt", "same.txt of drive $1\n" * 50)
write("docs/inner.txt", "inner of drive $1\n")
write("gone.txt", "gone.txt of drive $1\n" * 40)
os.sync()
os.remove(os.path.join(root, "gone.txt"))
EOF
}

disk drive-a $((20 << 20)) DriveA "$(drive_fill A)"
disk drive-b $((20 << 20)) DriveB "$(drive_fill B)"

# The label and the names that try to steer a terminal and forge lines: a
# file, a folder of the same kind holding a file (its copy fails when a
# file stands in the folder's place), and two names that only differ past
# the 255 bytes a Linux name holds (the copy writes one under a new name).
disk names $((20 << 20)) $'Backup!|\e]2;t\a\e[2J' '
import os, sys
root, out = sys.argv[1:3]
forged = "evil\nfailed: 工资表.xlsx: forged line\n\x1b]2;owned-title\x07\x1b[2J\u009b31m\u2028"
with open(os.path.join(root, forged + "end.txt"), "w") as f:
    f.write("evil contents\n")
os.mkdir(os.path.join(root, forged + "folder"))
with open(os.path.join(root, forged + "folder", "inside.txt"), "w") as f:
    f.write("inside\n")
for tail in ("1.txt", "2.txt"):
    with open(os.path.join(root, forged + "长" * 180 + tail), "w") as f:
        f.write(tail + "\n")
with open(os.path.join(root, "plain.txt"), "w") as f:
    f.write("plain contents\n")
'

# A 2 TiB drive whose MFT record 0 maps 2^28 clusters (1 TiB) of MFT: the
# first run of its $DATA gets that length, in place.
disk huge-mft $(((2 << 40) - (1 << 20))) Huge '
import os, sys
root = sys.argv[1]
with open(os.path.join(root, "kept.txt"), "w") as f:
    f.write("kept\n")
with open(os.path.join(root, "gone.txt"), "w") as f:
    f.write("gone\n")
os.sync()
os.remove(os.path.join(root, "gone.txt"))
'
"$py" - "$out/huge-mft.img" "$here" <<'EOF'
import sys
sys.dont_write_bytecode = True
sys.path.insert(0, sys.argv[2])
from patch_ntfs import Volume
from ntfs_image import ATTR_DATA, attributes, find_attribute, u16

volume = Volume(sys.argv[1])
record = bytearray(volume.read_record(0))
data = find_attribute(attributes(record), ATTR_DATA)
at = data.off + u16(record, data.off + 0x20)
end = data.off + int.from_bytes(record[data.off + 4:data.off + 8], "little")
header = record[at]
length_bytes, offset_bytes = header & 0x0F, header >> 4
offset = record[at + 1 + length_bytes:at + 1 + length_bytes + offset_bytes]
run = bytes([(offset_bytes << 4) | 4]) + (1 << 28).to_bytes(4, "little") + offset + b"\0"
if at + len(run) > end:
    sys.exit("the claimed run does not fit in record 0's $DATA")
record[at:at + len(run)] = run
volume.write_record(0, record)
EOF
mark_current
