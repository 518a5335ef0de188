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



def restart_jpeg(width, height, interval):
    """A baseline JPEG written here, as cameras write them: 4:2:0 YCbCr in
    MCUs of 16x16, a restart marker after every `interval` MCUs (their
    numbers wrap past 7). Its Huffman tables hold only the symbols used;
    the coefficients are seeded noise, so the picture is noise too."""
    dc_symbols, ac_symbols = [0, 1, 2, 3], [0x00, 0x01, 0x02, 0x11, 0xF0]
    dc_counts, ac_counts = {2: 3, 3: 1}, {2: 2, 3: 3}

    def codes(counts, symbols):
        table, code, k = {}, 0, 0
        for length in range(1, 17):
            for _ in range(counts.get(length, 0)):
                table[symbols[k]] = (code, length)
                code, k = code + 1, k + 1
            code <<= 1
        return table

    def dht(kind, counts, symbols):
        return bytes([kind]) + bytes(counts.get(n, 0) for n in range(1, 17)) + bytes(symbols)

    def segment(marker, payload):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(payload) + 2) + payload

    dc, ac = codes(dc_counts, dc_symbols), codes(ac_counts, ac_symbols)
    data, bits = bytearray(), []

    def put(value, length):
        bits.extend((value >> (length - 1 - i)) & 1 for i in range(length))

    def flush():
        while len(bits) % 8:
            bits.append(1)
        for i in range(0, len(bits), 8):
            byte = int("".join(map(str, bits[i:i + 8])), 2)
            data.append(byte)
            if byte == 0xFF:
                data.append(0)
        bits.clear()

    def block():
        size = rng.randrange(4)
        put(*dc[size])
        put(rng.getrandbits(size) if size else 0, size)
        k = 1
        while k < 47 and rng.random() < 0.8:  # a run of 16 still ends by 63
            symbol = rng.choice(ac_symbols[1:])
            put(*ac[symbol])
            k += (symbol >> 4) + 1
            put(rng.getrandbits(symbol & 15), symbol & 15)
        put(*ac[0x00])

    mcus = ((width + 15) // 16) * ((height + 15) // 16)
    for mcu in range(mcus):
        if mcu and mcu % interval == 0:
            flush()
            data.extend(b"\xff" + bytes([0xD0 + (mcu // interval - 1) % 8]))
        for _ in range(6):  # four luminance blocks, one of each chrominance
            block()
    flush()
    frame = struct.pack(">BHHB", 8, height, width, 3) + bytes([1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 0])
    return (b"\xff\xd8" + segment(0xE0, b"JFIF\0\x01\x01\0\0\x01\0\x01\0\0")
            + segment(0xDB, b"\0" + bytes([1] * 64)) + segment(0xC0, frame)
            + segment(0xC4, dht(0x00, dc_counts, dc_symbols) + dht(0x10, ac_counts, ac_symbols))
            + segment(0xDD, struct.pack(">H", interval))
            + segment(0xDA, bytes([3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 63, 0])) + bytes(data) + b"\xff\xd9")


# Restart markers, wrapping; a width and height that are no multiple of
# the MCU.
write("restart.jpg", restart_jpeg(150, 110, 3))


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

# TIFF and PSD from ImageMagick: a TIFF's strips lie after its directory,
# so its end is the last strip's, not the directory's.
convert(["-seed", "9", "-size", "90x70", "plasma:fractal"], "plasma.tif")
convert(["-seed", "10", "-size", "80x60", "plasma:fractal"], "plasma.psd")


def box(kind, payload):
    return struct.pack(">I", 8 + len(payload)) + kind + payload


# ISO media: ftyp, a movie box with a track inside, the media data last;
# a QuickTime one whose movie box comes after the data; a HEIF picture.
mvhd = box(b"mvhd", bytes(100))
trak = box(b"trak", box(b"tkhd", bytes(84)) + box(b"mdia", box(b"mdhd", bytes(24))))
write("clip.mp4", box(b"ftyp", b"isom\0\0\2\0isomiso2mp41") + box(b"moov", mvhd + trak)
      + box(b"mdat", bytes(rng.randrange(256) for _ in range(6000))))
write("clip.mov", box(b"ftyp", b"qt  \0\0\2\0qt  ") + box(b"wide", b"") + box(b"mdat", bytes(rng.randrange(256) for _ in range(5000)))
      + box(b"moov", mvhd + trak))
write("song.m4a", box(b"ftyp", b"M4A \0\0\2\0M4A mp42isom") + box(b"moov", mvhd + trak) + box(b"free", bytes(64))
      + box(b"mdat", bytes(rng.randrange(256) for _ in range(4000))))
write("photo.heic", box(b"ftyp", b"heic\0\0\0\0mif1heic") + box(b"meta", bytes(4) + box(b"hdlr", bytes(24) + b"pict"))
      + box(b"mdat", bytes(rng.randrange(256) for _ in range(3000))))


# MP3: an ID3v2 tag, MPEG-1 layer III frames at 128 kbit/s and 44.1 kHz
# (417 or 418 bytes with padding), an ID3v1 tag.
def mp3_frames(count):
    data = b""
    for i in range(count):
        padding = i % 3 == 0
        header = 0xFFFB9000 | (0x200 if padding else 0)
        data += struct.pack(">I", header) + bytes(rng.randrange(256) for _ in range(417 + padding - 4))
    return data


tag = b"TIT2" + struct.pack(">IH", 7, 0) + b"\0sample"
write("song.mp3", b"ID3\3\0\0" + bytes([0, 0, 0, len(tag)]) + tag + mp3_frames(12) + b"TAG" + bytes(125))


# OGG: pages of one logical stream, the first flagged "first", the last
# "last"; the CRC is the format's own (polynomial 0x04C11DB7, no reflection).
def ogg_crc(data):
    crc = 0
    for b in data:
        crc ^= b << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def ogg_page(flags, sequence, packet):
    segments = [255] * (len(packet) // 255) + [len(packet) % 255]
    header = (b"OggS\0" + bytes([flags]) + struct.pack("<qIII", sequence * 1000, 0x5EED, sequence, 0)
              + bytes([len(segments)]) + bytes(segments))
    page = header + packet
    return page[:22] + struct.pack("<I", ogg_crc(page)) + page[26:]


write("sound.ogg", ogg_page(2, 0, b"\x01vorbis" + bytes(23)) + b"".join(
    ogg_page(0, i, bytes(rng.randrange(256) for _ in range(700))) for i in range(1, 5)) + ogg_page(4, 5, bytes(100)))


# Matroska / WebM: the EBML header with its DocType, then a Segment of
# known size holding an Info element and a Cluster.
def ebml(element_id, payload):
    """An element with its size written as an 8-byte EBML number."""
    return element_id + (0x0100000000000000 | len(payload)).to_bytes(8, "big") + payload


def matroska(doctype):
    header = ebml(b"\x1a\x45\xdf\xa3", ebml(b"\x42\x86", b"\x01") + ebml(b"\x42\x82", doctype))
    segment = ebml(b"\x18\x53\x80\x67", ebml(b"\x15\x49\xa9\x66", ebml(b"\x2a\xd7\xb1", b"\x0f\x42\x40"))
                   + ebml(b"\x1f\x43\xb6\x75", bytes(rng.randrange(256) for _ in range(5000))))
    return header + segment


write("movie.mkv", matroska(b"matroska"))
write("movie.webm", matroska(b"webm"))


# MPEG program stream: MPEG-2 pack headers, a system header, PES packets,
# the end code.
def pack():
    return b"\0\0\1\xba" + bytes([0x44, 0, 4, 0, 4, 1, 1, 0x89, 0xC3, 0xF8])


stream = pack() + b"\0\0\1\xbb" + struct.pack(">H", 12) + bytes(12)
for i in range(6):
    payload = bytes(rng.randrange(256) for _ in range(900))
    stream += pack() + b"\0\0\1\xe0" + struct.pack(">H", len(payload)) + payload
write("video.mpg", stream + b"\0\0\1\xb9")


# OLE2 compound file with 512-byte sectors: header, one FAT sector, one
# directory sector naming a "WordDocument" stream, the stream's sectors.
def ole2(stream_name, stream_sectors):
    sector = 512
    fat = [0xFFFFFFFD, 0xFFFFFFFE] + [3 + i if i + 1 < stream_sectors else 0xFFFFFFFE for i in range(stream_sectors)]
    fat += [0xFFFFFFFF] * (128 - len(fat))
    header = bytearray(512)
    header[0:8] = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
    struct.pack_into("<HHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9)
    struct.pack_into("<H", header, 0x20, 6)
    struct.pack_into("<IIIIIII", header, 0x2C, 1, 1, 0, 4096, 0xFFFFFFFE, 0, 0xFFFFFFFE)
    struct.pack_into("<I", header, 0x48, 0)
    struct.pack_into("<I", header, 0x4C, 0)
    for i in range(1, 109):
        struct.pack_into("<I", header, 0x4C + 4 * i, 0xFFFFFFFF)
    def entry(name, kind, start, size):
        e = bytearray(128)
        units = name.encode("utf-16-le") + b"\0\0"
        e[0:len(units)] = units
        struct.pack_into("<HBB", e, 0x40, len(units), kind, 1)
        struct.pack_into("<III", e, 0x44, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF if kind == 2 else 1)
        struct.pack_into("<II", e, 0x74, start, size)
        return bytes(e)
    directory = entry("Root Entry", 5, 0xFFFFFFFE, 0) + entry(stream_name, 2, 2, stream_sectors * sector) + bytes(256)
    body = bytes(rng.randrange(256) for _ in range(stream_sectors * sector))
    return bytes(header) + b"".join(struct.pack("<I", v) for v in fat) + directory + body


write("report.doc", ole2("WordDocument", 10))
write("budget.xls", ole2("Workbook", 9))


# RAR 5: signature, main archive header, a file header with its data, the
# end-of-archive header (CRCs written as zeros: the walker reads sizes).
def vint(n):
    out = b""
    while True:
        b = n & 0x7F
        n >>= 7
        out += bytes([b | (0x80 if n else 0)])
        if not n:
            return out


def rar_block(kind, flags, fields, data=b""):
    body = vint(kind) + vint(flags) + (vint(len(data)) if flags & 2 else b"") + fields
    return b"\0\0\0\0" + vint(len(body)) + body + data


packed = bytes(rng.randrange(256) for _ in range(3000))
write("bundle.rar", b"Rar!\x1a\x07\x01\x00" + rar_block(1, 0, vint(0)) + rar_block(2, 2, vint(0) + vint(3000) + b"\0" * 6, packed)
      + rar_block(5, 0, vint(0)))

# 7z: the start header points at the end header after the packed streams.
packed = bytes(rng.randrange(256) for _ in range(4000))
end_header = b"\x01\x04\x06\x00\x01\x09" + bytes(40) + b"\x00"
start = struct.pack("<QQI", len(packed), len(end_header), zlib.crc32(end_header))
write("bundle.7z", b"7z\xbc\xaf\x27\x1c\0\4" + struct.pack("<I", zlib.crc32(start)) + start + packed + end_header)


# FLAC: STREAMINFO (with the stream's sample count), then frames of 16-bit
# mono samples stored verbatim, each with its header CRC-8 and frame
# CRC-16; the last frame is shorter than the others.
def crc8(data):
    crc = 0
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac(blocks):
    total = sum(blocks)
    info = struct.pack(">HH", 4096, 4096) + bytes(6) + ((44100 << 44) | (0 << 41) | (15 << 36) | total).to_bytes(8, "big")
    data = b"fLaC" + bytes([0x80]) + len(info + bytes(16)).to_bytes(3, "big") + info + bytes(16)
    for number, count in enumerate(blocks):
        header = b"\xff\xf8" + bytes([0x79, 0x08, number]) + struct.pack(">H", count - 1)
        header += bytes([crc8(header)])
        frame = header + b"\x02" + bytes(rng.randrange(256) for _ in range(2 * count))
        data += frame + struct.pack(">H", crc16(frame))
    return data


write("chime.flac", flac([1024, 1024, 700]))
