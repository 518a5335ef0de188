#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

    make_seeds.py IMAGE [TARGET...]

IMAGE is a volume built by tests/images/make-ntfs-volume.sh: real boot
sectors, records and index blocks are cut from it (records are located with
The Sleuth Kit's fls). Hand-made seeds reach what a healthy volume does not
show: names across a sector end, recycle-bin information files, wide and
sparse runlists, a directory whose index block sits next to its record,
damaged attribute chains, attribute lists resident and in clusters. With
TARGETs, only their corpora are written (the others keep their seeds);
the LZNT1 seeds are all hand-made (a small compressor of our own writes
text units), so `make_seeds.py - lznt1` needs no image.
"""
import hashlib
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
# The targets whose corpora are written; empty: all.
TARGETS = set()


def write(target, name, data):
    if TARGETS and target not in TARGETS:
        return
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(bytes(data))


# --- reading the image -------------------------------------------------------

class Volume:
    def __init__(self, path):
        self.path = path
        self.f = open(path, "rb")
        boot = self.read(0, 512)
        self.spc = boot[13]
        self.mft_sector = struct.unpack_from("<i", boot, 0x30)[0] * self.spc
        record0 = self.read(self.mft_sector * 512, 1024)
        self.extents = [(s, n * self.spc // 2) for s, n, _ in self.runs(record0, self.attribute(record0, 0x80))]
        self.names = {}
        out = subprocess.run(["fls", "-r", "-p", "-u", path], capture_output=True, check=True).stdout
        for line in out.decode("utf-8", "replace").splitlines():
            meta, _, name = line.partition("\t")
            if "-" not in meta:  # $OrphanFiles and other virtual entries
                continue
            number = int(meta.split()[-1].split("-")[0])
            self.names.setdefault(name, number)

    def read(self, offset, size):
        self.f.seek(offset)
        return bytearray(self.f.read(size))

    def record(self, number):
        first = 0
        for sector, count in self.extents:
            if number < first + count:
                return self.read((sector + 2 * (number - first)) * 512, 1024)
            first += count
        raise KeyError(number)

    @staticmethod
    def attribute(record, type_code):
        p = struct.unpack_from("<H", record, 0x14)[0]
        while p < 1024:
            t, length = struct.unpack_from("<II", record, p)
            if t == type_code:
                return p
            if t == 0xFFFFFFFF or length == 0:
                return None
            p += length
        return None

    def runs(self, record, attr):
        fixed = bytearray(record)
        fixed[510:512] = record[0x32:0x34]
        fixed[1022:1024] = record[0x34:0x36]
        p = attr + struct.unpack_from("<H", record, attr + 0x20)[0]
        cluster = 0
        out = []
        while fixed[p] != 0:
            lb, ob = fixed[p] & 15, fixed[p] >> 4
            length = int.from_bytes(fixed[p + 1:p + 1 + lb], "little")
            if ob:
                cluster += int.from_bytes(fixed[p + 1 + lb:p + 1 + lb + ob], "little", signed=True)
            out.append((cluster * self.spc, length, ob == 0))
            p += 1 + lb + ob
        return out

    def index_blocks(self, number, limit):
        record = self.record(number)
        attr = self.attribute(record, 0xA0)
        blocks = []
        for sector, length, sparse in self.runs(record, attr) if attr else []:
            for k in range(length * self.spc // 8):
                if len(blocks) < limit:
                    blocks.append(self.read(sector * 512 + k * 4096, 4096))
        return blocks


# --- hand-made structures ------------------------------------------------------

def le(value, width):
    return value.to_bytes(width, "little", signed=value < 0)


def file_name_value(parent, name, namespace=1):
    units = name.encode("utf-16-le")
    return le(parent, 8) + bytes(0x38) + bytes([len(units) // 2, namespace]) + units


def align8(n):
    return (n + 7) & ~7


class Record:
    def __init__(self, number, flags=1):
        self.b = bytearray(1024)
        self.b[0:4] = b"FILE"
        self.b[4:8] = le(0x30, 2) + le(3, 2)
        self.next = 0x38
        self.b[0x14:0x18] = le(self.next, 2) + le(flags, 2)
        self.b[0x2C:0x30] = le(number, 4)

    def resident(self, type_code, value):
        at, length = self.next, align8(0x18 + len(value))
        self.b[at:at + 0x18] = le(type_code, 4) + le(length, 4) + bytes(8) + le(len(value), 4) + le(0x18, 2) + bytes(2)
        self.b[at + 0x18:at + 0x18 + len(value)] = value
        self.next += length
        return at

    def non_resident(self, type_code, runlist, size=0x10000):
        at, length = self.next, align8(0x40 + len(runlist) + 1)
        self.b[at:at + 0x40] = (le(type_code, 4) + le(length, 4) + bytes([1]) + bytes(0x17) + le(0x40, 2)
                                + bytes(6) + le(size, 8) * 3)
        self.b[at + 0x40:at + 0x40 + len(runlist)] = runlist
        self.next += length
        return at

    def seal(self, usn=3):
        self.b[self.next:self.next + 4] = le(0xFFFFFFFF, 4)
        self.b[0x30:0x36] = le(usn, 2) + self.b[510:512] + self.b[1022:1024]
        self.b[510:512] = le(usn, 2)
        self.b[1022:1024] = le(usn, 2)
        return self.b


def index_entry(reference, parent, name, namespace=1):
    key = file_name_value(parent, name, namespace)
    length = align8(0x10 + len(key))
    e = le(reference, 8) + le(length, 2) + le(len(key), 2) + bytes(4) + key
    return e + bytes(length - len(e))


def closing_entry():
    return bytes(8) + le(0x10, 2) + bytes(2) + le(2, 4)


def index_root_value(entries):
    body = b"".join(entries) + closing_entry()
    return le(0x30, 4) + le(1, 4) + le(4096, 4) + le(1, 4) + le(0x10, 4) + le(0x10 + len(body), 4) * 2 + bytes(4) + body


def index_block(entries, usn=7):
    b = bytearray(4096)
    body = b"".join(entries) + closing_entry()
    b[0:8] = b"INDX" + le(0x28, 2) + le(9, 2)
    b[0x18:0x24] = le(0x28, 4) + le(0x28 + len(body), 4) + le(4096 - 0x18, 4)
    b[0x40:0x40 + len(body)] = body
    b[0x28:0x2A] = le(usn, 2)
    for k in range(1, 9):
        b[0x2A + 2 * (k - 1):0x2C + 2 * (k - 1)] = b[512 * k - 2:512 * k]
        b[512 * k - 2:512 * k] = le(usn, 2)
    return b


def boot_sector(spc, mft_cluster, total=0x3FFFF):
    b = bytearray(512)
    b[0:11] = b"\xEB\x52\x90NTFS    "
    b[0x0D] = spc
    b[0x28:0x38] = le(total, 8) + le(mft_cluster, 8)
    b[510:512] = b"\x55\xAA"
    return b


def named(name, parent=5, number=40, extra=()):
    r = Record(number)
    r.resident(0x10, bytes(0x48))
    r.resident(0x30, file_name_value(parent, name))
    for type_code, value in extra:
        r.resident(type_code, value)
    return r


def list_entry(type_code, record, start_vcn=0, length=0x20):
    return (le(type_code, 4) + le(length, 2) + bytes(2) + le(start_vcn, 8) + le(record, 6) + le(1, 2)
            + bytes(max(length, 0x20) - 0x18))


def chain(lengths, wanted=0x80, start=0):
    """A record of raw attribute headers (type 0x30 unless named) with the
    given lengths; bytes 0x08 and 0x10 name the type and the start position
    the walk target looks for."""
    r = Record(40)
    for length in lengths:
        type_code, length = length if isinstance(length, tuple) else (0x30, length)
        r.b[r.next:r.next + 8] = le(type_code, 4) + le(length, 4)
        r.next += length
        if r.next >= 1024 or length == 0:
            break
    r.b[0x08:0x0C] = le(wanted, 4)
    r.b[0x10:0x12] = le(start, 2)
    return r.b


def list_base(entries, resident=True, runlist=b"\x11\x01\x01\x00", pad=0):
    """A base record with $STANDARD_INFORMATION, an optional filler, its
    $ATTRIBUTE_LIST (resident, or non-resident over `runlist`), $FILE_NAME."""
    r = Record(40)
    r.resident(0x10, bytes(0x48))
    if pad:
        r.resident(0x40, bytes(pad))
    value = b"".join(entries)
    at = r.resident(0x20, value) if resident else r.non_resident(0x20, runlist, len(value))
    r.resident(0x30, file_name_value(5, "listed"))
    r.b[0x10:0x12] = le(at, 2)
    return r.seal()


# --- LZNT1 -------------------------------------------------------------------

def lznt1_offset_bits(position):
    """Offset bits of a back-reference after `position` bytes of the chunk."""
    bits = 4
    while bits < 12 and (1 << bits) < position:
        bits += 1
    return bits


def lznt1_chunk_body(data):
    """A compressed chunk body: greedy matches among the last few places
    where the next three bytes were seen."""
    out = bytearray()
    pos = 0
    while pos < len(data):
        flags_at = len(out)
        out.append(0)
        for bit in range(8):
            if pos >= len(data):
                break
            bits = lznt1_offset_bits(pos)
            max_len = min((1 << (16 - bits)) + 2, len(data) - pos)
            window = max(0, pos - (1 << bits))
            best_len, best_dist, at = 0, 0, pos
            for _ in range(16):
                at = data.rfind(data[pos:pos + 3], window, at + 2)
                if at < 0 or at >= pos or max_len < 3:
                    break
                n = 0
                while n < max_len and data[at + n] == data[pos + n]:
                    n += 1
                if n > best_len:
                    best_len, best_dist = n, pos - at
            if best_len >= 3:
                out += le(((best_dist - 1) << (16 - bits)) | (best_len - 3), 2)
                out[flags_at] |= 1 << bit
                pos += best_len
            else:
                out.append(data[pos])
                pos += 1
    return out


def lznt1_unit(data):
    """The compressed bytes of a unit holding `data`, chunk by chunk; a
    chunk that does not shrink is stored."""
    out = bytearray()
    for k in range(0, len(data), 4096):
        chunk = bytes(data[k:k + 4096])
        body = lznt1_chunk_body(chunk)
        if len(body) >= len(chunk):
            out += le(0x3000 | (len(chunk) - 1), 2) + chunk
        else:
            out += le(0xB000 | (len(body) - 1), 2) + body
    return out


def lznt1_seeds():
    # 4 bytes of parameters (unit bytes - 1, unit exponent, sectors per
    # cluster), then the unit's compressed bytes (also read as 7-byte runs).
    def seed(unit_bytes, body, exponent=4, spc=8):
        return le(unit_bytes - 1, 2) + bytes([exponent, spc]) + body
    text = b"".join(b"line %d of a text that compresses, repeated with small changes\n" % i for i in range(400))
    write("lznt1", "crafted-text-unit", seed(65536, lznt1_unit(text[:65536]) + bytes(2)))
    write("lznt1", "crafted-short-text-ends-early", seed(65536, lznt1_unit(text[:5000]) + bytes(64)))
    noise = b"".join(hashlib.sha256(le(i, 4)).digest() for i in range(128))
    write("lznt1", "crafted-stored-chunk", seed(8192, lznt1_unit(noise) + lznt1_unit(text[:4096])))
    # The worked example of the format's documentation: one 59-byte chunk.
    example = bytes.fromhex("38b08846232000204720410010a24701a045204400084501507900c045200524"
                            "138805b4024a44ef0358028c091601484500be009e000401189000")
    write("lznt1", "crafted-documented-example", seed(4096, example))
    # A reference before the chunk's start, and a chunk cut by the input.
    write("lznt1", "crafted-reference-before-start", seed(4096, le(0xB002, 2) + bytes([0x02, 0x41, 0x05, 0x10])))
    write("lznt1", "crafted-cut-chunk", seed(4096, le(0xB0FF, 2) + lznt1_chunk_body(text[:300])[:40]))
    # Runs: units across runs and runs across units, sparse tails.
    runs = b"".join(le(sector, 4) + le(count, 2) + bytes([sparse]) for sector, count, sparse in [
        (1000, 20, 0), (5000, 7, 0), (0, 5, 1), (9000, 16, 0), (9016, 16, 0), (0, 40, 1), (200, 3, 0),
        (0, 13, 1), (300, 1, 0), (400, 31, 0)])
    write("lznt1", "crafted-runs", seed(65536, runs))


# Targets whose seeds are all hand-made: they need no image.
IMAGE_FREE = {"lznt1"}


def main():
    TARGETS.update(sys.argv[2:])
    lznt1_seeds()
    if TARGETS and TARGETS <= IMAGE_FREE:
        return
    vol = Volume(sys.argv[1])
    n = vol.names
    records = {name: vol.record(n[name]) for name in [
        "$MFT", "$MFTMirr", "$Bitmap", "$Extend", "many", "shortnames", "links/original.txt",
        "sparse.bin", "fragmented/scattered.bin", "中文目录/数据恢复测试文件.txt",
        "shortnames/Long File Name Number One.txt", "resident/small-1.txt", "nonresident/data-30.bin"]}
    records["."] = vol.record(5)
    long_name = next(k for k in n if k.startswith("LLLL"))
    records["long"] = vol.record(n[long_name])

    # boot_sector: the boot sector, record 0 followed by records 1..6 (the
    # disk form finds record 6 twelve sectors on), odd geometries.
    write("boot_sector", "image-boot-sector", vol.read(0, 512))
    write("boot_sector", "image-mft-records-0-6", vol.read(vol.mft_sector * 512, 7 * 1024))
    write("boot_sector", "image-record-6-first-sector", vol.record(6)[:512])
    write("boot_sector", "image-mirror-record-1", vol.record(1))
    write("boot_sector", "boot-large-cluster-byte", boot_sector(0xF4, 2))
    write("boot_sector", "boot-negative-mft-cluster", boot_sector(8, 0xFFFFFFFF))

    # record_header: records as read, a run of them for the lookup.
    for name, label in [("$MFT", "mft"), (".", "root"), ("$Bitmap", "bitmap"), ("many", "directory"),
                        ("sparse.bin", "sparse-file")]:
        write("record_header", "image-record-" + label, records[name])
    write("record_header", "image-records-0-7", vol.read(vol.mft_sector * 512, 8 * 1024))
    torn = bytearray(records["links/original.txt"])
    torn[0x3FE] ^= 0xFF
    write("record_header", "torn-second-sector", torn)

    # attributes: names of every kind, and recycle-bin information files.
    for key, label in [("shortnames/Long File Name Number One.txt", "dos-and-long-name"),
                       ("中文目录/数据恢复测试文件.txt", "chinese-name"), ("long", "long-name"),
                       ("links/original.txt", "hard-link"), ("resident/small-1.txt", "resident-data"),
                       ("nonresident/data-30.bin", "non-resident-data"), ("$Extend", "system-directory")]:
        write("attributes", "image-" + label, records[key])
    path = "C:\\Users\\a\\doc.txt".encode("utf-16-le") + bytes(2)
    v1 = le(1, 8) + le(1234, 8) + le(0, 8) + path + bytes(520 - len(path))
    v2 = le(2, 8) + le(1234, 8) + le(0, 8) + le(len(path) // 2, 4) + path
    write("attributes", "recycle-info-v1", named("$IABCDEF.txt", extra=[(0x80, v1)]).seal())
    write("attributes", "recycle-info-v2", named("$IABCDEF.txt", extra=[(0x80, v2)]).seal())
    # A $FILE_NAME whose name covers record bytes 510..511.
    straddle = Record(40)
    straddle.resident(0x10, bytes(0x48))
    straddle.resident(0x40, bytes(0x100 - 0x18))
    straddle.resident(0x30, file_name_value(5, "across-sector-end"))
    write("attributes", "name-across-sector-end", straddle.seal())

    # attribute_walk: real records, and chains that end only by a guard.
    for key, label in [("$MFT", "mft"), (".", "root"), ("many", "directory"), ("links/original.txt", "file"),
                       ("shortnames/Long File Name Number One.txt", "dos-and-long-name")]:
        write("attribute_walk", "image-" + label, records[key])
    write("attribute_walk", "crafted-zero-length", chain([0x60, 0x68, 0]))
    write("attribute_walk", "crafted-past-the-end", chain([0x60, 0x3F0]))
    write("attribute_walk", "crafted-many-small", chain([0x60] + [0x18] * 40))
    wide = chain([0x60, (0x80, 0x18)], start=0x98)
    wide[0x3C:0x40] = le(0x10060, 4)
    write("attribute_walk", "crafted-wide-length", wide)
    empty = chain([(0xFFFFFFFF, 0x18), (0x90, 0x18)], wanted=0x90)
    write("attribute_walk", "crafted-empty-chain", empty)
    late = chain([])
    late[0x14:0x16] = le(1021, 2)
    late[1021:1023] = le(0x80, 2)
    write("attribute_walk", "crafted-first-past-1020", late)

    # attribute_list: a base record first, the list's clusters after it
    # (clusters of one sector or of eight: cluster 1 is byte 512 or 4096).
    entries = [list_entry(0x10, 40), list_entry(0x30, 41), list_entry(0x80, 42), list_entry(0x80, 43, 100)]
    write("attribute_list", "crafted-resident", list_base(entries))
    write("attribute_list", "crafted-resident-across-sector-end", list_base(entries, pad=0x100))
    damaged = [list_entry(0x10, 40), list_entry(0, 41), list_entry(0x80, 42, length=0), list_entry(0x80, 43)]
    write("attribute_list", "crafted-damaged-entries", list_base(damaged))
    clusters = b"".join(entries)
    write("attribute_list", "crafted-non-resident",
          list_base(entries, resident=False) + bytes(3072) + clusters + bytes(4096 - len(clusters)))
    write("attribute_list", "crafted-non-resident-two-runs",
          list_base(entries, resident=False, runlist=b"\x11\x01\x02\x11\x08\x02\x00") + clusters)
    for key, label in [("$MFT", "mft"), ("fragmented/scattered.bin", "fragmented-file")]:
        write("attribute_list", "image-" + label, records[key])

    # runlist: 12 bytes of parameters (partition start, sectors per cluster,
    # runlist position) and then the record.
    def runlist_seed(record, attr, start=0, spc=8):
        return le(start, 8) + le(spc, 2) + le(attr + struct.unpack_from("<H", record, attr + 0x20)[0], 2) + record
    for key, label in [("$MFT", "mft-many-extents"), ("fragmented/scattered.bin", "fragmented-file"),
                       ("sparse.bin", "sparse-file"), ("many", None)]:
        attr = vol.attribute(records[key], 0xA0 if key == "many" else 0x80)
        write("runlist", "image-" + (label or "index-allocation"), runlist_seed(records[key], attr, 2048))
    for label, runlist in [
            ("wide-fields", b"\x88" + le(1, 8) + le(1 << 40, 8) + b"\x44" + le(0x01000000, 4) + le(-5, 4) + b"\x00"),
            ("sparse-runs", b"\x11\x01\x20\x01\x7f\x11\x03\x10\x02\x40\x00"),
            ("classic-limits", b"\x31\x40\x00\x00\x0c\x11\x10\x80\x21\x08\x00\x80\x45\x01\x02\x03\x04\x05\x06\x00"),
            ("ending-headers", b"\x11\x02\x10\x0c\x01\x91\x01\x00")]:
        r = Record(0)
        attr = r.non_resident(0x80, runlist)
        write("runlist", "crafted-" + label, runlist_seed(r.seal(), attr))
    r = Record(0)
    r.b[0x1FD:0x206] = b"\x31\x40\x00\x00\x0c\x21\x10\x34\x12"
    r.b[0x206] = 0
    write("runlist", "crafted-across-sector-end", le(0, 8) + le(8, 2) + le(0x1FD, 2) + r.seal())

    # index_root: directory records (the lookup reads the record at sector
    # 0 as its own number, and blocks at clusters of 8 sectors).
    for key, label in [(".", "root-directory"), ("shortnames", "small-directory"), ("many", "large-directory")]:
        write("index_root", "image-" + label, records[key])
    entries = [index_entry(70, 30, "a"), index_entry(71, 30, "many"), index_entry(72, 30, "A~1", 2)]
    directory = Record(30, 3)
    directory.resident(0x10, bytes(0x48))
    directory.resident(0x30, file_name_value(5, "dir"))
    directory.resident(0x90, index_root_value([index_entry(80, 30, "$IABCDEF.txt"), index_entry(81, 30, "a")]))
    directory.non_resident(0xA0, b"\x11\x01\x01\x00", 4096)
    write("index_root", "crafted-root-and-block", directory.seal() + bytes(3072) + index_block(entries))

    # index_block: blocks of the root and of the large directory.
    for number, label, limit in [(5, "root", 1), (n["many"], "large-directory", 3), (n["late"], "late", 1)]:
        for k, block in enumerate(vol.index_blocks(number, limit)):
            write("index_block", "image-%s-%d" % (label, k), block)
    mft_entry = index_entry(1 << 48, 5, "$MFT")
    write("index_block", "crafted-mft-entry-and-dos", index_block([mft_entry, index_entry(30, 5, "X~1", 2),
                                                                 index_entry(31, 5, "x" * 200)]))


if __name__ == "__main__":
    main()
