#!/usr/bin/env bash
# Builds the disk of the volume-key tests: two NTFS volumes that no
# partition table describes (sector 0 is zero), so that the whole-disk
# search finds them, and a deleted file on the second.
#
#   two-volumes.img  80 MiB:
#     v1  sector 2048, 20 MiB: a1.txt to g1.txt; g1.txt (100,000 bytes)
#         has the record number of gone2.txt
#     v2  right after v1 to the disk's last sector (its backup boot sector
#         lies past the last whole cylinder, where the search reads):
#         a2.txt, keep2.txt, a folder docs with a file and a folder of
#         its own, and gone2.txt (100,000 bytes), deleted last so that no
#         file takes its clusters
#   two-volumes.manifest  "VOLUME<TAB>sha256<TAB>name" of each file, the
#                         deleted one included
#
# Each volume is formatted by mkntfs as a file of its own, filled through an
# ntfs-3g mount and copied into place. Needs root (FUSE mount), mkntfs,
# ntfs-3g and python3. Reruns with the same script are no-ops.
#
# usage: make-two-volume-disk.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-two-volume-disk.sh OUTDIR}"
stamp_of
products_current two-volumes.img two-volumes.manifest && exit 0
make_work

disk_sectors=163840 # 80 MiB; 3,190 sectors past the last whole cylinder
v1_start=2048;  v1_sectors=40960
v2_start=$((v1_start + v1_sectors)); v2_sectors=$((disk_sectors - v2_start))

# volume NAME START SECTORS, then the files given as NAME=SEED:SIZE (a
# leading "-" deletes the file after writing it).
volume() {
    local name=$1 start=$2 sectors=$3; shift 3
    local file="$work/$name.vol"
    new_ntfs "$file" "$sectors" 4096 "$start" "$name"
    mount_ntfs "$file" "$mnt"
    "$py" - "$mnt" "$name" "$out/two-volumes.manifest" "$@" <<'EOF'
import hashlib, os, random, sys
root, volume, manifest = sys.argv[1:4]
with open(manifest, "a") as m:
    for entry in sys.argv[4:]:
        gone = entry.startswith("-")
        name, rest = entry.lstrip("-").split("=")
        seed, size = rest.split(":")
        data = random.Random(seed).randbytes(int(size))
        os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
        m.write(f"{volume}\t{hashlib.sha256(data).hexdigest()}\t{name}\n")
        if gone:
            os.sync()
            os.remove(os.path.join(root, name))
EOF
    unmount "$mnt"
    dd if="$file" of="$work/disk.img" bs=1M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
    rm -f "$file"
}

rm -f "$out/two-volumes.manifest"
truncate -s $((disk_sectors * 512)) "$work/disk.img"
volume v1 "$v1_start" "$v1_sectors" a1.txt=a1:300 b1.txt=b1:100000 c1.txt=c1:100000 d1.txt=d1:10 e1.txt=e1:10 \
    f1.txt=f1:10 g1.txt=g1:100000
volume v2 "$v2_start" "$v2_sectors" a2.txt=a2:200 keep2.txt=k2:5000 docs/inner.txt=in:3000 \
    docs/more/deep.bin=dp:70000 -gone2.txt=g2:100000
mv "$work/disk.img" "$out/two-volumes.img"
mark_current
