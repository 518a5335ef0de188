#!/usr/bin/env bash
# Builds the disk of the 4 KiB-sector tests: a GPT disk written through a
# loop device with 4096-byte logical sectors, as 4Kn disks and many USB
# enclosures of large disks present themselves. Every sector number on it
# (GPT entries, boot sectors, runs) counts 4096-byte sectors, and mkntfs
# gives such volumes 4096-byte MFT records.
#
#   4k-disk.img  64 MiB, sparse, GPT (header at byte 4096)
#     p1  sector 256, 40 MiB, NTFS "four" (4096-byte sectors and clusters):
#         small files (resident data), a 100,000-byte and a 300,000-byte
#         file (runs), a folder docs with a nested folder, a folder many
#         with 80 files (its index outgrows the record into INDX blocks),
#         and gone.bin, deleted last
#     p2  after p1, 12 MiB, NTFS "second" with one file: the second GPT
#         entry is listed too
#   4k-disk.manifest  "VOLUME<TAB>sha256<TAB>path" of each file written,
#                     the deleted one included
#
# Needs root, losetup with --sector-size, sgdisk, mkntfs, ntfs-3g and
# python3. Reruns with the same script are no-ops.
#
# usage: make-4k-sector-disk.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-4k-sector-disk.sh OUTDIR}"
stamp_of
products_current 4k-disk.img 4k-disk.manifest && exit 0
make_work

img="$work/disk.img"
truncate -s 64M "$img"
# The partition table is written through a 4 KiB-sector device, so its
# LBAs count 4096-byte sectors.
attach_loop "$img" --sector-size 4096
p1_start=256;  p1_sectors=10240 # 40 MiB
p2_start=$((p1_start + p1_sectors)); p2_sectors=3072 # 12 MiB
sgdisk -a 256 -n 1:$p1_start:+$p1_sectors -t 1:0700 -n 2:$p2_start:+$p2_sectors -t 2:0700 "$loop" >/dev/null
detach_loop "$loop"

# fill START SECTORS NAME, then files as PATH=SEED:SIZE (a leading "-"
# deletes the file after all are written). The partition is a loop device
# of its own over its sectors (partition devices of a loop device need
# udev), with the same 4 KiB sectors.
fill() {
    local start=$1 sectors=$2 name=$3; shift 3
    local part
    attach_loop "$img" --sector-size 4096 -o $((start * 4096)) --sizelimit $((sectors * 4096))
    part=$loop
    mkntfs -F -Q -q -s 4096 -c 4096 -p "$start" -H 255 -S 63 -L "$name" "$part" >/dev/null 2>&1
    mount_ntfs "$part" "$mnt"
    "$py" - "$mnt" "$name" "$out/4k-disk.manifest" "$@" <<'EOF'
import hashlib, os, random, sys
root, volume, manifest = sys.argv[1:4]
gone = []
with open(manifest, "a") as m:
    for entry in sys.argv[4:]:
        name, rest = entry.lstrip("-").split("=")
        seed, size = rest.split(":")
        data = random.Random(seed).randbytes(int(size))
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        m.write(f"{volume}\t{hashlib.sha256(data).hexdigest()}\t{name}\n")
        if entry.startswith("-"):
            gone.append(path)
os.sync()
for path in gone:
    os.remove(path)
EOF
    unmount "$mnt"
    detach_loop "$part"
}

rm -f "$out/4k-disk.manifest"
many=()
for i in $(seq 1 80); do many+=("many/file-$(printf %02d "$i").txt=m$i:$((i * 37))"); done
fill "$p1_start" "$p1_sectors" four a.txt=a:300 b.txt=b:100000 big.bin=big:300000 docs/readme.txt=r:2000 \
    docs/inner/deep.bin=d:70000 "${many[@]}" -gone.bin=g:100000
fill "$p2_start" "$p2_sectors" second only.txt=o:5000
mv "$img" "$out/4k-disk.img"
mark_current
