#!/usr/bin/env python3
"""Writes sample files of every format the search by file type knows.

    make-carve-samples.py OUTDIR

Each file's extension is the one the search must give it; each is there
for a reason (named below). Every file is over 1 KiB, so on NTFS none is
kept inside its MFT record. Pictures come from ImageMagick's convert where
it is installed (JPEG, GIF, BMP); the rest are written here. Everything is
seeded, so two runs write the same bytes.
"""
import gzip
import io
import os
import random
import sqlite3
import struct
import subprocess
import sys
import wave
import zipfile
import zlib

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
rng = random.Random(22)


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def png(width, height, pixel):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + bytes(pixel(x, y) for x in range(width) for _ in range(3)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"tEXt", b"Comment\0" + b"sample " * 200) + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


# A small PNG (one cluster) and a noisy one of many clusters.
write("small.png", png(16, 16, lambda x, y: (x * 16) & 0xFF))
write("noise.png", png(160, 160, lambda x, y: rng.randrange(256)))


def convert(args, name):
    try:
        subprocess.run(["convert"] + args + [os.path.join(out, name)], check=True, capture_output=True)
        return True
    except (OSError, subprocess.CalledProcessError):
        return False


# JPEGs: a small one, a large noisy one (its entropy data holds many FF 00
# pairs and restart-free runs of clusters), a progressive one (several
# scans). GIF and BMP of a few clusters.
convert(["-seed", "4", "-size", "48x48", "plasma:fractal", "-quality", "100"], "small.jpg")
convert(["-seed", "5", "-size", "400x300", "plasma:fractal", "-quality", "95"], "plasma.jpg")
convert(["-seed", "6", "-size", "200x150", "plasma:fractal", "-interlace", "JPEG"], "progressive.jpg")
convert(["-seed", "7", "-size", "120x90", "plasma:fractal", "-colors", "64"], "plasma.gif")
convert(["-seed", "8", "-size", "100x80", "plasma:fractal"], "plasma.bmp")

# A JPEG whose APP1 holds a whole thumbnail JPEG: one file, not two.
small = os.path.join(out, "small.jpg")
if os.path.exists(small):
    with open(small, "rb") as f:
        thumb = f.read()
    big = os.path.join(out, "plasma.jpg")
    with open(big, "rb") as f:
        body = f.read()
    payload = b"Exif\0\0" + thumb
    write("thumbnail.jpg", body[:2] + b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload + body[2:])


def pdf(objects, updates=()):
    """A PDF with a cross-reference table; each update is appended with its
    own trailer and %%EOF, as an editor saves incrementally."""
    data = b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n"
    offsets = []
    for i, body in enumerate(objects, 1):
        offsets.append(len(data))
        data += b"%d 0 obj\n%s\nendobj\n" % (i, body)
    xref = len(data)
    data += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    data += b"".join(b"%010d 00000 n \n" % o for o in offsets)
    data += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    for body in updates:
        start = len(data)
        data += b"4 0 obj\n%s\nendobj\n" % body
        prev = xref
        xref = len(data)
        data += b"xref\n4 1\n%010d 00000 n \n" % start
        data += b"trailer\n<< /Size 5 /Root 1 0 R /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (prev, xref)
    return data


text = b"BT /F1 12 Tf 72 712 Td (" + b"Recovered by type " * 40 + b") Tj ET"
pages = [b"<< /Type /Catalog /Pages 2 0 R >>", b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R >>",
         b"<< /Length %d >>\nstream\n%s\nendstream" % (len(text), text)]
write("plain.pdf", pdf(pages))
# Two incremental updates: the file ends at the last of three %%EOF marks.
write("updated.pdf", pdf(pages, [b"<< /Length 3 >>\nstream\nabc\nendstream", b"<< /Length 3 >>\nstream\nxyz\nendstream"]))


def archive(name, entries, first_stored=None):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        if first_stored:
            z.writestr(zipfile.ZipInfo(first_stored[0], (2020, 1, 1, 0, 0, 0)), first_stored[1],
                       compress_type=zipfile.ZIP_STORED)
        for entry, data in entries:
            z.writestr(zipfile.ZipInfo(entry, (2020, 1, 1, 0, 0, 0)), data)
    write(name, buffer.getvalue())


noise = bytes(rng.randrange(256) for _ in range(30000))
archive("archive.zip", [("readme.txt", b"hello " * 200), ("noise.bin", noise)])
archive("letter.docx", [("[Content_Types].xml", b"<Types/>"), ("word/document.xml", b"<w:document/>" * 50)])
archive("sheet.xlsx", [("[Content_Types].xml", b"<Types/>"), ("xl/workbook.xml", b"<workbook/>" * 150)])
archive("note.odt", [("content.xml", b"<office:document-content/>" * 20)],
        ("mimetype", b"application/vnd.oasis.opendocument.text"))
archive("book.epub", [("META-INF/container.xml", b"<container/>" * 150)], ("mimetype", b"application/epub+zip"))
archive("tool.jar", [("META-INF/MANIFEST.MF", b"Manifest-Version: 1.0\n"), ("a/B.class", b"\xca\xfe\xba\xbe" * 400)])

write("log.gz", gzip.compress(b"".join(b"line %d of the log\n" % i for i in range(20000)) + noise, mtime=0))

path = os.path.join(out, "data.sqlite")
if os.path.exists(path):
    os.remove(path)
db = sqlite3.connect(path)
db.execute("create table t (n integer, s text)")
db.executemany("insert into t values (?, ?)", [(i, "row %d " % i * 5) for i in range(2000)])
db.commit()
db.close()

with wave.open(os.path.join(out, "tone.wav"), "wb") as w:
    w.setnchannels(1)
    w.setsampwidth(2)
    w.setframerate(8000)
    w.writeframes(bytes(rng.randrange(256) for _ in range(24002)))
