#!/usr/bin/env bash
# The search by file type beside PhotoRec on the same disk image:
#
#   salvagent-cli --drive IMG carve 0 tick '#0' copy OUT
#   photorec /log /d OUT /cmd IMG wholespace,fileopt,everything,enable,search
#
# The image: an NTFS volume of VOLUME_MIB MiB (default 256) holding some
# hundreds of pictures (JPEG from ImageMagick's convert, PNG, GIF, BMP),
# documents (PDF, DOCX, XLSX, ODT, EPUB), archives (ZIP, JAR, gzip), SQLite
# databases and WAV sounds, in folders of a few dozen (their index blocks
# lie outside the MFT), some written after deleted filler files left
# holes (ntfs-3g may still place them whole); then the clusters of its $MFT and $MFTMirr are
# zeroed (tests/images/zero-mft.py). The files written are kept beside the
# image as the originals.
#
# Reported: both times (median of RUNS, default 3, from the page cache),
# their ratio, and for each program the originals that came back byte for
# byte (a recovered file counts once); for salvagent-cli also how many
# came back under their own name and folder.
#
# Goals: at least PhotoRec's byte-exact count, in at most half its time.
#
# usage: bench/carve-bench.sh [WORKDIR] [VOLUME_MIB] [RUNS]
# Needs root (ntfs-3g mount), mkntfs, sfdisk, testdisk (photorec), GNU
# time, python3, ImageMagick's convert (pictures are fewer without it) and
# a built salvagent-cli (SALVAGENT_CLI, default build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
volume_mib=${2:-256}
runs=${3:-3}
command -v photorec >/dev/null || { echo "photorec (testdisk) is needed" >&2; exit 1; }

mkdir -p "$work"
work=$(cd "$work" && pwd)
image="$work/carve-$volume_mib.img"
originals="$work/carve-$volume_mib-originals"

# fill_formats ROOT: the files of the benchmark, in folders.
fill_formats() {
    python3 - "$1" "$volume_mib" <<'PY'
import gzip, io, os, random, shutil, sqlite3, struct, subprocess, sys, wave, zipfile, zlib
root, mib = sys.argv[1], int(sys.argv[2])
rng = random.Random(2022)
scale = max(1, mib // 64)
have_convert = shutil.which("convert") is not None

def folder(*parts):
    path = os.path.join(root, *parts)
    os.makedirs(path, exist_ok=True)
    return path

def write(path, data):
    with open(path, "wb") as f:
        f.write(data)

def noise(n):
    return rng.getrandbits(8 * n).to_bytes(n, "little") if n else b""

def png(width, height):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + noise(3 * width) for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows, 1)) + chunk(b"IEND", b""))

def convert(args, path):
    subprocess.run(["convert"] + args + [path], check=True, capture_output=True)

def archive(path, entries, first_stored=None):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        if first_stored:
            z.writestr(zipfile.ZipInfo(first_stored[0], (2020, 1, 1, 0, 0, 0)), first_stored[1],
                       compress_type=zipfile.ZIP_STORED)
        for entry, data in entries:
            z.writestr(zipfile.ZipInfo(entry, (2020, 1, 1, 0, 0, 0)), data)
    write(path, buffer.getvalue())

def pdf(text):
    body = b"BT /F1 12 Tf 72 712 Td (" + text + b") Tj ET"
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
               b"<< /Length %d >>\nstream\n%s\nendstream" % (len(body), body)]
    data = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, o in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (i, o)
    xref = len(data)
    data += b"xref\n0 5\n0000000000 65535 f \n" + b"".join(b"%010d 00000 n \n" % o for o in offsets)
    return data + b"trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % xref

# Some files first written into the holes of deleted fillers: fragmented.
fill = folder("filler")
for i in range(8 * scale):
    write(os.path.join(fill, "%03d" % i), noise(96 * 1024))
os.sync()
for i in range(0, 8 * scale, 2):
    os.remove(os.path.join(fill, "%03d" % i))
os.sync()
frag = folder("碎片")
for i in range(2 * scale):
    write(os.path.join(frag, "大图 %02d.png" % i), png(300 + i, 300))
    os.sync()

for f in range(4 * scale):
    camera = folder("DCIM", "%03dCANON" % (100 + f))
    for i in range(24):
        path = os.path.join(camera, "IMG_%04d.JPG" % (f * 100 + i))
        if have_convert:
            w, h = 320 + 8 * i + f, 240 + 4 * i
            convert(["-seed", str(f * 100 + i), "-size", "%dx%d" % (w, h), "plasma:fractal", "-quality", "92"], path)
for f in range(2 * scale):
    pictures = folder("图片", "第%d组" % f)
    for i in range(20):
        write(os.path.join(pictures, "截图 %02d.png" % i), png(60 + 7 * i + f, 50 + 3 * i))
    if have_convert:
        for i in range(4):
            convert(["-seed", str(500 + f * 10 + i), "-size", "%dx%d" % (90 + i, 70 + f), "plasma:fractal",
                     "-colors", "64"], os.path.join(pictures, "动画 %d.gif" % i))
            convert(["-seed", str(700 + f * 10 + i), "-size", "%dx%d" % (80 + i, 60 + f), "plasma:fractal"],
                    os.path.join(pictures, "位图 %d.bmp" % i))
for f in range(2 * scale):
    docs = folder("文档", "项目%d" % f)
    for i in range(12):
        words = b" ".join(b"word%d" % rng.randrange(100000) for _ in range(200 + 40 * i))
        write(os.path.join(docs, "报告 %02d.pdf" % i), pdf(words))
        archive(os.path.join(docs, "信件 %02d.docx" % i),
                [("[Content_Types].xml", b"<Types/>"), ("word/document.xml", words * 3)])
        archive(os.path.join(docs, "表格 %02d.xlsx" % i),
                [("[Content_Types].xml", b"<Types/>"), ("xl/workbook.xml", words), ("xl/media/x.bin", noise(5000 + i))])
        archive(os.path.join(docs, "笔记 %02d.odt" % i), [("content.xml", words)],
                ("mimetype", b"application/vnd.oasis.opendocument.text"))
    archive(os.path.join(docs, "书 %d.epub" % f), [("META-INF/container.xml", b"<container/>" * (100 + f))],
            ("mimetype", b"application/epub+zip"))
for f in range(scale):
    other = folder("其他", "%d" % f)
    for i in range(10):
        archive(os.path.join(other, "打包 %02d.zip" % i), [("a.bin", noise(20000 + 3000 * i)), ("b.txt", b"hello " * (100 + i))])
        write(os.path.join(other, "日志 %02d.gz" % i),
              gzip.compress(b"".join(b"line %d\n" % n for n in range(5000 + 300 * i)) + noise(9000), mtime=0))
        with wave.open(os.path.join(other, "声音 %02d.wav" % i), "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(8000)
            w.writeframes(noise(40000 + 2000 * i))
    for i in range(4):
        db = sqlite3.connect(os.path.join(other, "数据 %d.sqlite" % i))
        db.execute("create table t (n integer, s text)")
        db.executemany("insert into t values (?, ?)", [(n, "row %d " % n * 5) for n in range(1000 + 500 * i)])
        db.commit()
        db.close()
shutil.rmtree(fill)
PY
}

build_image() {
    local part="$work/carve-part" mnt="$work/carve-mnt"
    new_ntfs "$part" $((volume_mib * 2048)) 4096 "$start" CarveBench
    rm -rf "$originals"
    mkdir -p "$originals" "$mnt"
    fill_formats "$originals"
    mount_ntfs "$part" "$mnt" rw,big_writes
    # The fillers are made again on the volume, around the fragmented files.
    fill_formats "$mnt"
    unmount "$mnt"
    rmdir "$mnt"
    python3 "$here/tests/images/zero-mft.py" "$part"
    disk_from_volume "$part" "$image"
}

# exact ORIGINALS RECOVERED [NAMED]: the originals found byte for byte
# among the recovered files (each recovered file counts once); with NAMED,
# also how many of them lie at their own path below RECOVERED/NAMED, and
# how many came back byte for byte under their own file name anywhere
# (a folder whose own entry did not survive is named by its record).
exact() {
    python3 - "$@" <<'PY'
import collections, hashlib, os, sys
def files(root):
    for d, _, names in os.walk(root):
        for n in names:
            yield os.path.join(d, n)
def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).digest()
originals = {os.path.relpath(p, sys.argv[1]): digest(p) for p in files(sys.argv[1])}
pool = collections.Counter(digest(p) for p in files(sys.argv[2]))
exact = 0
for h in originals.values():
    if pool[h] > 0:
        pool[h] -= 1
        exact += 1
named = own = 0
if len(sys.argv) > 3:
    base = os.path.join(sys.argv[2], sys.argv[3])
    named = sum(1 for rel, h in originals.items()
                if os.path.isfile(os.path.join(base, rel)) and digest(os.path.join(base, rel)) == h)
    by_name = set((os.path.basename(p), digest(p)) for p in files(sys.argv[2]))
    own = sum(1 for rel, h in originals.items() if (os.path.basename(rel), h) in by_name)
print(len(originals), exact, named, own)
PY
}

# timed LABEL COMMAND...: runs it RUNS times into a fresh WORKDIR/LABEL.out;
# prints the median seconds.
timed() {
    local label=$1
    shift
    local times=()
    for ((i = 0; i < runs; i++)); do
        rm -rf "$work/$label.out" "$work/$label.out".*
        mkdir -p "$work/$label.out"
        # From WORKDIR: photorec writes its log into the current folder.
        (cd "$work" && /usr/bin/time -f '%e' -o "$work/$label.time" "$@" >"$work/$label.log" 2>&1)
        times+=("$(tail -1 "$work/$label.time")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

[[ -f $image && -d $originals ]] || { echo "building $image (once) ..." >&2; time build_image >&2; }
cat "$image" >/dev/null # into the page cache

s_time=$(timed salvagent "$cli" --drive "$image" carve 0 tick '#0' copy "$work/salvagent.out")
p_time=$(timed photorec photorec /log /d "$work/photorec.out/recup" /cmd "$image" wholespace,fileopt,everything,enable,search)
read -r total s_exact s_named s_own < <(exact "$originals" "$work/salvagent.out" 按类型找到的文件)
read -r _ p_exact _ _ < <(exact "$originals" "$work/photorec.out")
s_found=$(find "$work/salvagent.out" -type f | wc -l)
p_found=$(find "$work/photorec.out" -type f | wc -l)
cat <<EOF
carve benchmark: $image
  ($volume_mib MiB NTFS volume, \$MFT and \$MFTMirr zeroed, $total files written), median of $runs runs
  salvagent-cli carve + copy   ${s_time}s  files ${s_found}  byte-exact ${s_exact}/${total}  own name ${s_own}, own name and folder ${s_named}
  photorec                     ${p_time}s  files ${p_found}  byte-exact ${p_exact}/${total}
  time ratio salvagent/photorec: $(ratio "$s_time" "$p_time")   (goal <= 0.5)
  byte-exact salvagent - photorec: $((s_exact - p_exact))   (goal >= 0)
EOF
