#!/usr/bin/env bash
# Builds the disk image the compressed-file tests read: an MBR disk with one
# NTFS partition at sector 2048 (48 MiB, 4 KiB clusters: NTFS compresses
# nothing with larger clusters), whose folder "compressed" is marked for
# compression before anything is written into it through an ntfs-3g mount,
# so every file made there has its $DATA in LZNT1 compression units of 16
# clusters (64 KiB).
#
#   compressed/small.txt        1 KiB of text: a unit of one cluster and a hole
#   compressed/one-unit.txt     exactly 65,536 bytes of text: one whole unit
#   compressed/across.txt       200,000 bytes of text: four units, the last cut
#                               by the size
#   compressed/random.bin       300,000 random bytes: units stored as they are
#                               (incompressible), the last one compressed
#                               (a stored chunk inside a compressed unit)
#   compressed/mixed.bin        text and random blocks in turns: compressed
#                               and stored chunks inside one unit
#   compressed/written-zeros.bin  text, 256 KiB of zeros written, text: units
#                               of zeros
#   compressed/holey.bin        text, a 1 MiB hole left by a seek, text:
#                               sparse units
#   compressed/sub/notes.txt,   a folder made inside the compressed one (it
#   compressed/sub/deeper/data.csv  is compressed too), and one below it
#   compressed/large.txt        5 MiB + 123 bytes of varied text: many units,
#                               runs across units
#   plain.txt                   text outside the folder, not compressed
#   many/                       300 small files: the MFT grows past 256
#                               records, so the scan takes the volume as a
#                               sound one
#
# Beside compressed.img:
#   compressed.layout    the partition's start sector and its sectors per
#                        cluster
#   compressed.manifest  "d<TAB>path" per folder and
#                        "f<TAB>size<TAB>sha256<TAB>path" per file, paths
#                        relative to the volume root, sorted; the sha256 is
#                        of `icat` of the file's record, checked against the
#                        bytes written
#
# The script fails when icat disagrees with what was written, or when istat
# does not show every file of the folder with a compressed $DATA (and
# plain.txt without): then the volume would not test what it is for.
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, setfattr (attr), sfdisk,
# openssl, python3 and The Sleuth Kit. Reruns with the same script are
# no-ops.
#
# usage: make-compressed-volume.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-compressed-volume.sh OUTDIR}"
stamp_of
products_current compressed.img compressed.layout compressed.manifest && exit 0
make_work

start=2048
sectors=$((48 * 2048)) # 48 MiB
part="$work/part"
originals="$work/originals"

# Deterministic text of BYTES bytes: lines of words drawn by a seeded
# generator, so it compresses as text does and not to almost nothing.
text() { # text SEED BYTES
    "$py" - "$1" "$2" <<'PY'
import random, sys
rng = random.Random(sys.argv[1])
words = ("disk volume cluster record index folder file data unit chunk sector run "
         "compressed sparse attribute header recovery copy preview scan tree "
         "的 数据 恢复 文件 目录").split()
out = bytearray()
line = 0
while len(out) < int(sys.argv[2]):
    line += 1
    out += ("%06d " % line + " ".join(rng.choice(words) for _ in range(rng.randint(3, 14))) + "\n").encode()
sys.stdout.buffer.write(bytes(out[:int(sys.argv[2])]))
PY
}

new_ntfs "$part" "$sectors" 4096 "$start" Compressed
mount_ntfs "$part" "$mnt" rw,compression
cd "$mnt"

mkdir compressed
# FILE_ATTRIBUTE_COMPRESSED on the folder: files made in it are compressed.
setfattr -n system.ntfs_attrib_be -v 0x00000800 compressed
mkdir -p "$originals"
(
    cd "$originals"
    text small 1024 >small.txt
    text one-unit 65536 >one-unit.txt
    text across 200000 >across.txt
    data random 300000 >random.bin
    for i in 1 2 3 4 5 6; do
        text "mixed-$i" 12288
        data "mixed-$i" 4096
    done >mixed.bin
    { text zeros-a 70000; head -c 262144 /dev/zero; text zeros-b 50000; } >written-zeros.bin
    text notes 30000 >notes.txt
    text csv 90000 | tr ' ' ',' >data.csv
    text large $((5 * 1048576 + 123)) >large.txt
)
for f in small.txt one-unit.txt across.txt random.bin mixed.bin written-zeros.bin large.txt; do
    cp "$originals/$f" "compressed/$f"
done
# A hole: the first text, a seek of 1 MiB, the second text.
text holey-a 100000 >"$originals/holey-a"
text holey-b 40000 >"$originals/holey-b"
cp "$originals/holey-a" compressed/holey.bin
truncate -s $((100000 + 1048576)) compressed/holey.bin
cat "$originals/holey-b" >>compressed/holey.bin
{ cat "$originals/holey-a"; head -c 1048576 /dev/zero; cat "$originals/holey-b"; } >"$originals/holey.bin"
mkdir -p compressed/sub/deeper
cp "$originals/notes.txt" compressed/sub/notes.txt
cp "$originals/data.csv" compressed/sub/deeper/data.csv
text plain 20000 >plain.txt
mkdir many
for ((i = 1; i <= 300; i++)); do
    printf 'small file %d\n' "$i" >"many/m$(printf %03d "$i").txt"
done

# What was written, as the mount reads it back (decompressed).
{
    find . -mindepth 1 -type d -printf 'd\t%P\n'
    find . -type f -printf '%P\n' | while IFS= read -r f; do
        printf 'f\t%s\t%s\t%s\n' "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"
    done
} | sort >"$work/written"
# ... and it must be what was meant to be written.
for f in small.txt one-unit.txt across.txt random.bin mixed.bin written-zeros.bin large.txt holey.bin; do
    cmp -s "$originals/$f" "compressed/$f" || { echo "make-compressed-volume: $f reads back changed" >&2; exit 1; }
done
unmount "$mnt"

image="$work/compressed.img"
mbr_disk "$part" "$image" "$start"
printf '%d %d\n' "$start" 8 >"$work/compressed.layout"

# ---- the oracle ---------------------------------------------------------------
# Every file's bytes as icat decompresses them from the image; they must be
# the bytes written, and every file of the folder must be compressed.
"$py" - "$image" "$start" "$work/written" >"$work/compressed.manifest" <<'PY'
import hashlib, re, subprocess, sys
image, start, written = sys.argv[1], sys.argv[2], sys.argv[3]
records = {}
listing = subprocess.run(["fls", "-r", "-p", "-o", start, image], capture_output=True, text=True, check=True).stdout
for line in listing.splitlines():
    m = re.match(r"^\S/\S (\d+)(?:-\d+-\d+)?:\t(.*)$", line)
    if m and ":" not in m.group(2):
        records.setdefault(m.group(2), m.group(1))
failures = []
for line in open(written, encoding="utf-8"):
    fields = line.rstrip("\n").split("\t")
    if fields[0] == "f":
        size, digest, path = fields[1:]
        record = records.get(path)
        body = subprocess.run(["icat", "-o", start, image, record], capture_output=True).stdout if record else b""
        if len(body) != int(size) or hashlib.sha256(body).hexdigest() != digest:
            failures.append("icat of %s (record %s) is not the file written" % (path, record))
        if path.startswith("compressed/") or path == "plain.txt":
            stat = subprocess.run(["istat", "-o", start, image, record], capture_output=True, text=True).stdout if record else ""
            compressed = re.search(r"\$DATA \(128-\d+\).*Non-Resident.*Compressed", stat) is not None
            if compressed != path.startswith("compressed/"):
                failures.append("%s: $DATA %s" % (path, "compressed" if compressed else "not compressed"))
    print(line, end="")
for failure in failures:
    print("make-compressed-volume: " + failure, file=sys.stderr)
sys.exit(1 if failures else 0)
PY

chmod 0444 "$image"
mv -f "$work"/compressed.* "$out/"
mark_current
