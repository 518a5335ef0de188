#!/bin/bash
# Builds the images of the tests of the search by file type.
#
#   make-carve-volume.sh OUTDIR
#
#   samples/        the files written to the volume (make-carve-samples.py)
#   album/          pictures of distinct sizes under 相册/ and 相册/2019 夏天/:
#                   folders large enough that their entries live in index
#                   blocks ("INDX") outside the MFT, which survive it; the
#                   search must give these files their names back
#   nomft.img       a disk with one NTFS partition at sector 2048 (64 MiB,
#                   4 KiB clusters) that held the samples, in the root and
#                   in a folder, some of them twice; then the clusters of
#                   its $MFT and $MFTMirr were zeroed: no record says where
#                   any file lies, the boot sector is sound
#   fragmented/     a JPEG and a ZIP in the volume's root, in two runs
#                   with other bytes between them (in nomft.img only): noise
#                   after the ZIP's first run; after the JPEG's, a copy of
#                   plain.pdf and the end of plasma.jpg (see below). The
#                   search must not offer them whole and wrong; the root's
#                   index blocks still name them with their true sizes
#   deleted.img     the same volume, its MFT sound, with folder docs/ (the
#                   PDF, DOCX, ODT, XLSX and SQLite samples) deleted: the
#                   search looks at the free clusters only and finds those
#   flood-jpeg.img  2 MiB, no partition table: a JPEG start in every
#                   sector, none of them a whole JPEG
#   flood-png.img   2 MiB: a PNG whose IDAT claims 2 GiB in every sector
#   flood-zip.img   2 MiB: a ZIP entry claiming 4 GiB in every sector
#   flood-gif.img   1 MiB: a whole tiny GIF in every sector (each one a file)
#   flood-tiff.img  1 MiB: a TIFF whose directory points at itself
#   flood-mp4.img   1 MiB: an ftyp box followed by boxes of size 0 and 1
#   flood-riff.img  1 MiB: a WAVE whose chunks claim more than the file
#
# Needs root (an ntfs-3g mount), mkntfs, ntfs-3g, sfdisk and python3;
# convert (ImageMagick) for the JPEG, GIF and BMP samples. Images are
# written under their final names only when complete; OUTDIR/done marks a
# finished set, and a rerun with an unchanged script keeps it.
set -euo pipefail
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
take_outdir "${1:?usage: make-carve-volume.sh OUTDIR}"
stamp_of "$here/make-carve-samples.py" "$here/zero-mft.py"
products_current deleted.img nomft.img flood-jpeg.img flood-png.img flood-zip.img flood-gif.img flood-tiff.img flood-mp4.img flood-riff.img done && exit 0
rm -f "$out/done"
make_work "${TMPDIR:-/tmp}/salvagent-carve.XXXXXX"

rm -rf "$out/samples" "$out/album" "$out/fragmented"
"$py" "$here/make-carve-samples.py" "$out/samples"
# The album: small PNGs, each of its own size, under long names (so the
# folders need index blocks), two folders deep.
"$py" - "$out/album" <<'PY'
import os, random, struct, sys, zlib
out = sys.argv[1]
rng = random.Random(23)
def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(rng.randrange(256) for _ in range(3 * width)) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
for folder, count, first in (("相册", 16, 1), ("相册/2019 夏天", 24, 100)):
    os.makedirs(os.path.join(out, folder), exist_ok=True)
    for i in range(count):
        side = 20 + first + i
        with open(os.path.join(out, folder, "假期照片 第%03d张 海边的一天.png" % (first + i)), "wb") as f:
            f.write(png(side, side))
PY

sectors=131072
vol="$work/vol"
new_ntfs "$vol" "$sectors" 4096 2048 Typed
mount_ntfs "$vol" "$mnt" big_writes
mkdir "$mnt/docs" "$mnt/more"
cp -r "$out/album/相册" "$mnt/"
for f in "$out"/samples/*; do
    case "$f" in
    *.pdf | *.docx | *.odt | *.xlsx | *.sqlite) cp "$f" "$mnt/docs/" ;;
    *) cp "$f" "$mnt/" ;;
    esac
done
# Second copies: a count per type, not only a presence, is checked.
cp "$out/samples/noise.png" "$mnt/more/noise-copy.png"
[ -f "$out/samples/plasma.jpg" ] && cp "$out/samples/plasma.jpg" "$mnt/more/plasma-copy.jpg"
sync
# Files to be fragmented: a JPEG and a ZIP, each with a file of noise as
# long, in the root.
"$py" - "$mnt" "$out/fragmented" "$work" <<'PY'
import io, os, random, shutil, subprocess, sys, zipfile
mnt, keep, work = sys.argv[1], sys.argv[2], sys.argv[3]
rng = random.Random(41)
os.makedirs(keep)
files = {}
if shutil.which("convert"):
    picture = os.path.join(keep, "拼图 碎片.jpg")
    subprocess.run(["convert", "-seed", "12", "-size", "640x480", "plasma:fractal", "-quality", "97", picture],
                   check=True, capture_output=True)
    with open(picture, "rb") as f:
        files["拼图 碎片.jpg"] = f.read()
buffer = io.BytesIO()
with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
    for i in range(3):
        z.writestr(zipfile.ZipInfo("part%d.bin" % i, (2020, 1, 1, 0, 0, 0)),
                   rng.getrandbits(8 * 60000).to_bytes(60000, "little"))
files["分卷 碎片.zip"] = buffer.getvalue()
for name, data in files.items():
    for path in (os.path.join(keep, name), os.path.join(mnt, name)):
        with open(path, "wb") as f:
            f.write(data)
    noise = rng.getrandbits(8 * len(data)).to_bytes(len(data), "little")
    for path in (os.path.join(work, name + ".noise"), os.path.join(mnt, name + " 之间.bin")):
        with open(path, "wb") as f:
            f.write(noise)
PY
sync
unmount "$mnt"

# A disk holding the volume at sector 2048: disk VOLUME OUT
disk() {
    local partial="$2.partial"
    rm -f "$partial"
    truncate -s $(((2048 + sectors + 2048) * 512)) "$partial"
    sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x5ca1ca7e
unit: sectors

start=2048, size=$sectors, type=7
TABLE
    dd if="$1" of="$partial" bs=1M oflag=seek_bytes seek=$((2048 * 512)) conv=notrunc,sparse status=none
    mv -f "$partial" "$2"
}

cp --sparse=always "$vol" "$work/deleted"
mount_ntfs "$work/deleted" "$mnt"
rm -r "$mnt/docs"
unmount "$mnt"
disk "$work/deleted" "$out/deleted.img"
rm -f "$work/deleted"

# Each fragmented file's second half swapped with the start of its noise
# file: the file now lies in two runs, noise where its second half was.
# With the MFT zeroed next, nothing tells this from a file the allocator
# split.
# Where the JPEG's second half was, a copy of plain.pdf (no FF byte in it)
# and then the end of plasma.jpg's entropy-coded data with its EOI: read
# straight on, the JPEG's markers lead to that EOI, and only decoding its
# scan shows the splice; the PDF inside must still be found.
"$py" - "$vol" "$out/fragmented" "$work" "$out/samples" <<'PY'
import mmap, os, sys
vol, keep, work, samples = sys.argv[1:5]
cluster = 4096
with open(vol, "r+b") as f:
    disk = mmap.mmap(f.fileno(), 0)
    def start_of(data):
        at = disk.find(data[:cluster])
        while at >= 0 and (at % cluster or disk[at:at + len(data)] != data):
            at = disk.find(data[:cluster], at + 1)
        assert at >= 0, "file not found whole on the volume"
        return at
    for name in sorted(os.listdir(keep)):
        with open(os.path.join(keep, name), "rb") as g:
            data = g.read()
        with open(os.path.join(work, name + ".noise"), "rb") as g:
            noise = g.read()
        half = (len(data) + cluster - 1) // cluster // 2 * cluster
        tail = len(data) - half
        own, other = start_of(data), start_of(noise)
        gap = noise[:tail]
        if name.endswith(".jpg") and os.path.exists(os.path.join(samples, "plasma.jpg")):
            with open(os.path.join(samples, "plain.pdf"), "rb") as g:
                pdf = g.read()
            with open(os.path.join(samples, "plasma.jpg"), "rb") as g:
                plasma = g.read()
            assert b"\xff" not in pdf
            inside = pdf.ljust((len(pdf) + cluster - 1) // cluster * cluster, b"\0") + plasma[len(plasma) * 3 // 5:]
            assert len(inside) <= tail
            gap = inside + noise[len(inside):tail]
        disk[own + half:own + len(data)], disk[other:other + tail] = gap, data[half:]
    disk.flush()
PY

# No record says where any file lies any more.
"$py" "$here/zero-mft.py" "$vol"

disk "$vol" "$out/nomft.img"
rm -f "$vol"

# Hostile floods: one sector's bytes repeated over the whole image.
"$py" - "$out" <<'PY'
import struct, sys, zlib
out = sys.argv[1]
def flood(name, sector, mib):
    sector = sector.ljust(512, b"\0")[:512]
    with open(f"{out}/{name}.partial", "wb") as f:
        f.write(sector * (mib * 2048))
    import os
    os.replace(f"{out}/{name}.partial", f"{out}/{name}")
flood("flood-jpeg.img", b"\xff\xd8\xff\xe0\x00\x10JFIF\x00" + b"\xff\xc0\x00\x11", 2)
ihdr = struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)
png = (b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + ihdr + struct.pack(">I", zlib.crc32(b"IHDR" + ihdr))
       + struct.pack(">I", 0x7FFFFFF0) + b"IDAT")
flood("flood-png.img", png, 2)
flood("flood-zip.img", b"PK\x03\x04\x14\x00\x00\x00\x08\x00" + b"\x00" * 8 + b"\xfe\xff\xff\xff" * 2 + b"\x01\x00\x00\x00a", 2)
gif = (b"GIF89a\x01\x00\x01\x00\x00\x00\x00" + b"\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00" + b"\x02\x02\x44\x01\x00"
       + b"\x3b")
flood("flood-gif.img", gif, 1)
# Loops and overlong claims in chunk and box walks.
flood("flood-tiff.img", b"II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x01\0\0\0\x08\0\0\0", 1)
flood("flood-mp4.img", struct.pack(">I", 16) + b"ftypisom\0\0\0\0" + struct.pack(">I", 0) + b"moov"
      + struct.pack(">I", 1) + b"mdat" + struct.pack(">Q", 8), 1)
flood("flood-riff.img", b"RIFF" + struct.pack("<I", 400) + b"WAVE" + b"fmt " + struct.pack("<I", 0xFFFFFFF0), 1)
PY

echo "$stamp" >"$out/done"
mark_current
