"""Reads NTFS structures out of the bytes of a disk image.

Little-endian fields, where the volume starts (GPT, MBR or a bare boot
sector), the boot sector's geometry, the update sequence fix-up of records
and INDX blocks (undone on reading, redone for writing back), runlists, the
attributes of a record, the entries of an index node and the $FILE_NAME
values they carry as keys. Offsets are within the buffer given: a record or
an INDX block with its fix-up undone.

The image patcher beside this file and the mutation generator
(fuzz/mutation/mutate.py) both read volumes through it. Only the standard
library is used.
"""

import struct

SECTOR = 512
ROOT_RECORD = 5
NTFS_OEM_ID = b"NTFS    "

ATTR_STANDARD_INFORMATION = 0x10
ATTR_ATTRIBUTE_LIST = 0x20
ATTR_FILE_NAME = 0x30
ATTR_DATA = 0x80
ATTR_INDEX_ROOT = 0x90
ATTR_INDEX_ALLOCATION = 0xA0
ATTR_BITMAP = 0xB0
ATTR_END = 0xFFFFFFFF

FILE_ATTR_DIRECTORY = 0x10000000
INDEX_ENTRY_SUBNODE = 1
INDEX_ENTRY_LAST = 2
NAMESPACE_DOS = 2


class NtfsError(Exception):
    pass


def u8(b, o):
    return b[o]


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def s8(b, o):
    return struct.unpack_from("<b", b, o)[0]


def make_ref(number, sequence):
    return (number & 0xFFFFFFFFFFFF) | ((sequence & 0xFFFF) << 48)


def ref_number(ref):
    return ref & 0xFFFFFFFFFFFF


def ref_sequence(ref):
    return ref >> 48


# ---------------------------------------------------------------------------
# Where the volume is, and its geometry.

def volume_start(f):
    """First sector of the image's NTFS volume: 0 when the image starts with
    an NTFS boot sector, else the first GPT partition in use, else the first
    MBR partition."""
    f.seek(0)
    mbr = f.read(SECTOR)
    if mbr[3:11] == NTFS_OEM_ID:
        return 0
    if mbr[510:512] != b"\x55\xaa":
        raise NtfsError("no partition table and no NTFS boot sector at sector 0")
    for i in range(4):
        entry = mbr[0x1BE + 16 * i:0x1BE + 16 * (i + 1)]
        kind, first = entry[4], u32(entry, 8)
        if kind == 0xEE:
            f.seek(SECTOR)
            header = f.read(SECTOR)
            if header[0:8] != b"EFI PART":
                raise NtfsError("protective MBR without a GPT header")
            entries_lba, count, size = u64(header, 0x48), u32(header, 0x50), u32(header, 0x54)
            f.seek(entries_lba * SECTOR)
            table = f.read(count * size)
            for k in range(count):
                gpt_entry = table[k * size:(k + 1) * size]
                if gpt_entry[0:16] != b"\0" * 16:
                    return u64(gpt_entry, 32)
            raise NtfsError("the GPT has no partition")
        if kind and first:
            return first
    raise NtfsError("the MBR has no partition")


class Geometry:
    """The sizes an NTFS boot sector gives, in bytes but for the MFT's first
    cluster and the sector count."""

    def __init__(self, boot):
        self.sector_bytes = u16(boot, 0x0B)
        per_cluster = boot[0x0D]
        # Past 0x80 the field is a negative power of two.
        per_cluster = 1 << (256 - per_cluster) if per_cluster > 0x80 else per_cluster
        self.cluster = self.sector_bytes * per_cluster
        self.total_sectors = u64(boot, 0x28)
        self.mft_lcn = u64(boot, 0x30)
        self.record_bytes = self.unit_bytes(s8(boot, 0x40))
        self.index_block_bytes = self.unit_bytes(s8(boot, 0x44))

    def unit_bytes(self, value):
        """Clusters when positive, else a power of two in bytes."""
        return self.cluster * value if value > 0 else 1 << -value


# ---------------------------------------------------------------------------
# The update sequence fix-up of records and INDX blocks.

def undo_fixup(raw, what):
    """The contents of a stored record or INDX block: the saved words put
    back at the end of each sector. Raises NtfsError, naming the block as
    `what`, when the array does not fit the block or a sector does not end
    with the update sequence number."""
    usa, count = u16(raw, 4), u16(raw, 6)
    sectors = len(raw) // SECTOR
    if count != sectors + 1 or usa < 8 or usa + 2 * count > len(raw) or usa % 2:
        raise NtfsError(f"{what}: update sequence array at {usa}, {count} entries")
    usn = raw[usa:usa + 2]
    data = bytearray(raw)
    for i in range(sectors):
        end = (i + 1) * SECTOR - 2
        if raw[end:end + 2] != usn:
            raise NtfsError(f"{what}: sector {i} does not end with the update sequence number")
        slot = usa + 2 + 2 * i
        data[end:end + 2] = raw[slot:slot + 2]
    return data


def redo_fixup(data):
    """The stored form of fixed-up contents: each sector's last two bytes go
    to the update sequence array, the sequence number takes their place."""
    out = bytearray(data)
    usa = u16(data, 4)
    usn = data[usa:usa + 2]
    for i in range(len(data) // SECTOR):
        end = (i + 1) * SECTOR - 2
        slot = usa + 2 + 2 * i
        out[slot:slot + 2] = data[end:end + 2]
        out[end:end + 2] = usn
    return out


# ---------------------------------------------------------------------------
# Runlists and attributes.

class Run:
    def __init__(self, pos, header, length, delta, lcn):
        self.pos = pos            # offset of the header byte in the buffer
        self.header = header
        self.length = length
        self.delta = delta        # None for a sparse run
        self.lcn = lcn


def decode_runlist(data, pos, end):
    """The runs from `pos`, stopping at the terminator, at `end` or at a
    header whose sizes do not fit; and where the decoding stopped."""
    runs = []
    lcn = 0
    while pos < end and data[pos]:
        header = data[pos]
        len_size, off_size = header & 15, header >> 4
        if len_size == 0 or len_size > 8 or off_size > 8 or pos + 1 + len_size + off_size > end:
            break
        length = int.from_bytes(data[pos + 1:pos + 1 + len_size], "little", signed=True)
        delta = None
        if off_size:
            delta = int.from_bytes(data[pos + 1 + len_size:pos + 1 + len_size + off_size], "little", signed=True)
            lcn += delta
        runs.append(Run(pos, header, length, delta, lcn if off_size else None))
        pos += 1 + len_size + off_size
    return runs, pos


class Attribute:
    """An attribute header at `off`; a non-resident one with its runs."""

    def __init__(self, data, off):
        self.off = off
        self.type = u32(data, off)
        self.length = u32(data, off + 4)
        self.nonresident = data[off + 8]
        self.name_length = data[off + 9]
        self.name_offset = u16(data, off + 10)
        self.name = ""
        if self.name_length and off + self.name_offset + 2 * self.name_length <= len(data):
            self.name = bytes(data[off + self.name_offset:off + self.name_offset + 2 * self.name_length]).decode(
                "utf-16-le", "replace")
        self.runs = []
        self.runlist_end = None
        if self.nonresident:
            self.start_vcn = u64(data, off + 0x10)
            self.end_vcn = u64(data, off + 0x18)
            self.runlist_offset = u16(data, off + 0x20)
            self.allocated = u64(data, off + 0x28)
            self.real = u64(data, off + 0x30)
            self.initialized = u64(data, off + 0x38)
            self.runs, self.runlist_end = decode_runlist(data, off + self.runlist_offset, off + self.length)
        else:
            self.value_length = u32(data, off + 0x10)
            self.value_offset = u16(data, off + 0x14)

    def value_at(self):
        return self.off + self.value_offset


def attributes(data):
    """The attributes of a record, up to the end marker, the bytes in use,
    or a header too short or running past the record."""
    found = []
    pos = u16(data, 0x14)
    while pos + 8 <= min(u32(data, 0x18), len(data)) and u32(data, pos) != ATTR_END:
        length = u32(data, pos + 4)
        if length < 0x18 or pos + length > len(data):
            break
        found.append(Attribute(data, pos))
        pos += length
    return found


def find_attribute(found, kind, name=""):
    """The first of `found` of that type and name, or None."""
    for a in found:
        if a.type == kind and a.name == name:
            return a
    return None


# ---------------------------------------------------------------------------
# Index entries and $FILE_NAME values.

class FileName:
    """A $FILE_NAME value at `at`: in a record's attribute or as an index
    key."""

    def __init__(self, data, at):
        self.at = at
        self.parent = u64(data, at)
        self.allocated = u64(data, at + 0x28)
        self.real = u64(data, at + 0x30)
        self.flags = u32(data, at + 0x38)
        self.name_length = data[at + 0x40]
        self.namespace = data[at + 0x41]
        self.name = bytes(data[at + 0x42:at + 0x42 + 2 * self.name_length]).decode("utf-16-le", "replace")


def entry_offsets(data, header):
    """Offsets of the entries after the index header at `header`, up to the
    closing entry, the header's end, or an entry too short to step over."""
    pos = header + u32(data, header)
    end = min(header + u32(data, header + 4), len(data))
    while pos + 0x10 <= end:
        yield pos
        length = u16(data, pos + 8)
        if u16(data, pos + 12) & INDEX_ENTRY_LAST or length < 0x10:
            return
        pos += length


class IndexEntry:
    """An index entry at `off`; `key` is its $FILE_NAME, None for the
    closing entry."""

    def __init__(self, data, off):
        self.off = off
        self.ref = u64(data, off)
        self.length = u16(data, off + 8)
        self.key_length = u16(data, off + 10)
        self.flags = u16(data, off + 12)
        self.key = None
        if not self.flags & INDEX_ENTRY_LAST and self.key_length >= 0x42:
            self.key = FileName(data, off + 0x10)
        self.subnode_at = off + self.length - 8 if self.flags & INDEX_ENTRY_SUBNODE else None
