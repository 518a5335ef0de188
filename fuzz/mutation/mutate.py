#!/usr/bin/env python3
"""Writes structure-aware mutants of a disk image holding an NTFS volume.

    mutate.py CLEAN.img --seed N --count N [--first K] --out DIR
    mutate.py CLEAN.img --summary | --bound

The volume is parsed here, with tests/images/ntfs_image.py and
independently of the reader under test: the partition table, the boot
sector, the MFT through the runs of its $DATA, every record in use with its
update sequence fix-up applied, the attributes of each record, the
directory indexes ($INDEX_ROOT and the INDX blocks that the runlist of
$INDEX_ALLOCATION points to) down to their entries, and the attribute
lists. A mutant changes a few structure fields of a copy of the
image: index entry lengths and file references (an entry naming its own
folder, an ancestor, another folder so that two folders share children),
$FILE_NAME parents and names, attribute headers, record headers, runlists,
data sizes, update sequence arrays, attribute list entries, the recycle-bin
information file and rarely the boot sector.

Fields are changed in the fixed-up view of their record or INDX block and
the block is encoded again, so a byte that falls on the last two bytes of a
512-byte sector goes to the update sequence array and the block still
passes the fix-up check. Only the update sequence mutations write the raw
bytes, so that the check itself fails.

Mutant K of seed N is always the same for the same clean image: its random
choices come from a generator seeded with "N:K". DIR/mutant-N-K.img is the
mutant (a sparse copy of the clean image with the changes written over it)
and DIR/mutant-N-K.txt says what was changed and, when the mutations left
every runlist, record and index entry readable as it was, the data bound:
no copied file may then hold more bytes of data than the runs of the
largest file of the clean volume map. The file names are printed, one per
line.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys

# The NTFS reader shared with the test images' patcher; no bytecode cache
# in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "images"))
from ntfs_image import (ATTR_ATTRIBUTE_LIST, ATTR_BITMAP, ATTR_DATA, ATTR_END, ATTR_FILE_NAME,  # noqa: E402
                        ATTR_INDEX_ALLOCATION, ATTR_INDEX_ROOT, FILE_ATTR_DIRECTORY, INDEX_ENTRY_LAST,
                        INDEX_ENTRY_SUBNODE, NAMESPACE_DOS, NTFS_OEM_ID, ROOT_RECORD, SECTOR, FileName, Geometry,
                        IndexEntry, NtfsError, attributes, entry_offsets, find_attribute, make_ref, redo_fixup,
                        ref_number, u8, u16, u32, u64, undo_fixup, volume_start)


# ---------------------------------------------------------------------------
# Blocks protected by an update sequence array: MFT records and INDX blocks.

class Block:
    """A record or INDX block as stored and with its fix-up applied (data).
    The fix-up is only applied when it is consistent: NtfsError otherwise."""

    def __init__(self, kind, label, offset, raw):
        self.kind = kind
        self.label = label
        self.offset = offset
        self.size = len(raw)
        self.usa_offset = u16(raw, 4)
        self.usa_count = u16(raw, 6)
        self.data = bytes(undo_fixup(raw, label))

    def usa_range(self):
        return range(self.usa_offset, self.usa_offset + 2 * self.usa_count)

    def encode(self, data):
        """The stored form of fixed-up contents."""
        return bytes(redo_fixup(data))


# ---------------------------------------------------------------------------
# Parsed structures. Offsets are within the block (record or INDX block).

class NodeEntry(IndexEntry):
    """An index entry and the node that holds it."""

    def __init__(self, node, off, data):
        super().__init__(data, off)
        self.node = node


class IndexNode:
    """The entries after one index header: in $INDEX_ROOT or an INDX block."""

    def __init__(self, directory, block, header, data, vcn=None):
        self.directory = directory
        self.block = block
        self.header = header      # offset of the index header in the block
        self.vcn = vcn            # None for the root
        self.entries = [NodeEntry(self, off, data) for off in entry_offsets(data, header)]

    def named_entries(self):
        return [e for e in self.entries if e.key is not None]


class Record:
    def __init__(self, number, block):
        self.number = number
        self.block = block
        data = block.data
        self.sequence = u16(data, 0x10)
        self.first_attribute = u16(data, 0x14)
        self.flags = u16(data, 0x16)
        self.used = u32(data, 0x18)
        self.base = u64(data, 0x20)
        self.attributes = attributes(data)
        # The $FILE_NAMEs of this record; they are all in its block.
        self.file_names = [FileName(data, a.value_at()) for a in self.attributes
                           if a.type == ATTR_FILE_NAME and not a.nonresident]
        self.index_root = None
        self.extension_names = []  # $FILE_NAMEs kept in extension records

    @property
    def in_use(self):
        return bool(self.flags & 1)

    @property
    def is_directory(self):
        return bool(self.flags & 2)

    def attribute(self, kind, name=""):
        return find_attribute(self.attributes, kind, name)

    def main_name(self):
        every = self.file_names + self.extension_names
        names = [f for f in every if f.namespace != NAMESPACE_DOS] or every
        return names[0] if names else None


class Volume:
    def __init__(self, path, partition_start=None):
        self.image_path = path
        with open(path, "rb") as f:
            self.image = f.read()
            try:
                self.start = partition_start if partition_start is not None else volume_start(f)
            except NtfsError as error:
                raise SystemExit(f"mutate: {error}")
        self.base = self.start * SECTOR
        boot = self.image[self.base:self.base + SECTOR]
        if boot[3:11] != NTFS_OEM_ID:
            raise SystemExit(f"mutate: no NTFS boot sector at sector {self.start}")
        geometry = Geometry(boot)
        self.cluster = geometry.cluster
        self.mft_lcn = geometry.mft_lcn
        self.record_size = geometry.record_bytes
        self.index_block_size = geometry.index_block_bytes
        self.total_sectors = geometry.total_sectors

        mft0 = Record(0, self.read_block("record", "record 0", self.base + self.mft_lcn * self.cluster,
                                         self.record_size))
        data = mft0.attribute(ATTR_DATA)
        self.mft_extents = [(r.lcn, r.length) for r in data.runs if r.lcn is not None]
        self.records = {}
        self.unreadable = []
        total = sum(length for _, length in self.mft_extents) * self.cluster // self.record_size
        for number in range(total):
            offset = self.record_offset(number)
            if offset is None or self.image[offset:offset + 4] != b"FILE":
                continue
            try:
                record = Record(number, self.read_block("record", f"record {number}", offset, self.record_size))
            except NtfsError as e:
                self.unreadable.append(str(e))
                continue
            if record.in_use:
                self.records[number] = record
        self.record_total = total

        for record in self.records.values():
            base = self.records.get(ref_number(record.base)) if record.base else None
            if base is not None:
                base.extension_names += record.file_names

        # Directories: their index nodes, entries, and the tree they make.
        self.nodes = []
        self.children = {}
        self.parent = {}
        # The attributes of each file, wherever they are kept: in its base
        # record or in the extension records its attribute list names.
        self.parts = {}
        for number, record in self.records.items():
            owner = ref_number(record.base) if record.base else number
            self.parts.setdefault(owner, []).append(record)
        for owner, records in self.parts.items():
            base = self.records.get(owner)
            if base is None:
                continue
            for record in records:
                if record is not base:
                    base.extension_names += record.file_names
            name = base.main_name()
            if name is not None:
                self.parent[owner] = ref_number(name.parent)

        # Directories: their index nodes, entries, and the tree they make.
        self.nodes = []
        self.children = {}
        directories = set()
        for owner, records in sorted(self.parts.items()):
            found = [(r, a) for r in records for a in r.attributes if a.name == "$I30"]
            for record, root in found:
                if root.type != ATTR_INDEX_ROOT or root.nonresident:
                    continue
                record.index_root = root
                directories.add(owner)
                self.nodes.append(IndexNode(owner, record.block, root.value_at() + 0x10, record.block.data))
            for record, allocation in found:
                if allocation.type != ATTR_INDEX_ALLOCATION or not allocation.nonresident:
                    continue
                for vcn, offset in self.attribute_units(allocation, self.index_block_size):
                    if self.image[offset:offset + 4] != b"INDX":
                        continue
                    try:
                        block = self.read_block("indx", f"INDX block {vcn} of record {owner}", offset,
                                                self.index_block_size)
                    except NtfsError as e:
                        self.unreadable.append(str(e))
                        continue
                    self.nodes.append(IndexNode(owner, block, 0x18, block.data, vcn))
        for node in self.nodes:
            for entry in node.named_entries():
                if entry.key.namespace != NAMESPACE_DOS:
                    self.children.setdefault(node.directory, set()).add(ref_number(entry.ref))
        self.directories = sorted(d for d in directories if d in self.records)
        self.paths = {}

    # -- geometry ---------------------------------------------------------

    def read_block(self, kind, label, offset, size):
        return Block(kind, label, offset, self.image[offset:offset + size])

    def record_offset(self, number):
        """Image offset of an MFT record, when it lies inside one extent."""
        want = number * self.record_size
        vcn_bytes = 0
        for lcn, length in self.mft_extents:
            extent = length * self.cluster
            if vcn_bytes <= want and want + self.record_size <= vcn_bytes + extent:
                return self.base + lcn * self.cluster + want - vcn_bytes
            vcn_bytes += extent
        return None

    def attribute_units(self, attribute, unit):
        """(index, image offset) of each whole unit of a non-resident value
        that lies inside one run."""
        out = []
        position = attribute.start_vcn * self.cluster
        for run in attribute.runs:
            extent = run.length * self.cluster
            if run.lcn is not None and run.length > 0:
                start = self.base + run.lcn * self.cluster
                done = 0
                while done + unit <= extent:
                    out.append(((position + done) // unit, start + done))
                    done += unit
            position += extent
        return out

    def value_pieces(self, attribute):
        """(value offset, image offset, length) of each stored stretch of a
        non-resident value."""
        out = []
        position = attribute.start_vcn * self.cluster
        for run in attribute.runs:
            extent = run.length * self.cluster
            if run.lcn is not None and run.length > 0:
                out.append((position, self.base + run.lcn * self.cluster, extent))
            position += extent
        return out

    def value_bytes(self, attribute, limit):
        out = bytearray()
        for _, offset, length in self.value_pieces(attribute):
            out += self.image[offset:offset + length]
        return bytes(out[:limit])

    # -- the tree ---------------------------------------------------------

    def ancestors(self, number):
        out = []
        seen = {number}
        while number != ROOT_RECORD and number in self.parent:
            number = self.parent[number]
            if number in seen:
                break
            out.append(number)
            seen.add(number)
        return out

    def path(self, number):
        if number in self.paths:
            return self.paths[number]
        parts = []
        for n in [number] + self.ancestors(number):
            if n == ROOT_RECORD:
                break
            name = self.records[n].main_name() if n in self.records else None
            parts.append(name.name if name else f"#{n}")
        text = "/" + "/".join(reversed(parts))
        self.paths[number] = text
        return text

    def label(self, number):
        record = self.records.get(number)
        if record is None:
            return str(number)
        if record.base and ref_number(record.base) in self.records:
            return f"{number} (extension of {self.label(ref_number(record.base))})"
        return f"{number} ({self.path(number)})"

    def summary(self):
        entries = sum(len(n.named_entries()) for n in self.nodes)
        blocks = sum(1 for n in self.nodes if n.vcn is not None)
        lists = [n for n, r in self.records.items() if r.attribute(ATTR_ATTRIBUTE_LIST)]
        lines = [
            f"partition start sector {self.start}, cluster {self.cluster} bytes, "
            f"records {self.record_size} bytes, index blocks {self.index_block_size} bytes",
            f"MFT: {self.record_total} records in {len(self.mft_extents)} extents, {len(self.records)} in use",
            f"directories: {len(self.directories)}, INDX blocks: {blocks}, index entries: {entries}",
            "attribute lists: " + ", ".join(self.label(n) for n in lists),
        ]
        lines += [f"unreadable: {u}" for u in self.unreadable]
        return "\n".join(lines)


# ---------------------------------------------------------------------------
# One mutant: copies of the blocks it changes, and raw changes elsewhere.

class Mutant:
    def __init__(self, volume, rng):
        self.volume = volume
        self.rng = rng
        self.data = {}            # block offset -> bytearray (fixed-up view)
        self.blocks = {}
        self.raw_edits = {}       # block offset -> [(offset in block, bytes)]
        self.patches = []         # (image offset, bytes) outside the blocks
        self.notes = []
        # Whether every file still maps only the clusters of some file of
        # the clean volume (see data_bound).
        self.bounded = True
        # The largest allocated size given to a $DATA attribute: the copy
        # reads on past the runs up to it (and the volume's end), so it
        # raises the bound.
        self.allocated = 0

    def view(self, block):
        if block.offset not in self.data:
            self.data[block.offset] = bytearray(block.data)
            self.blocks[block.offset] = block
        return self.data[block.offset]

    def outside(self, block, off, width):
        """Whether a field lies within the block and off its header's update
        sequence fields and array, which the encoding writes."""
        usa = block.usa_range()
        return 0 <= off and off + width <= block.size and (off + width <= 4 or off >= 8) and (
            off + width <= usa.start or off >= usa.stop)

    def put(self, block, off, width, value):
        """Writes a little-endian field in the fixed-up view of a block."""
        data = self.view(block)
        if not self.outside(block, off, width):
            return False
        data[off:off + width] = (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
        return True

    def put_bytes(self, block, off, value):
        data = self.view(block)
        value = value[:max(0, len(data) - off)]
        if not self.outside(block, off, len(value)):
            return False
        data[off:off + len(value)] = value
        return len(value) > 0

    def put_raw(self, block, off, value):
        """Writes stored bytes of a block after it is encoded: the update
        sequence mutations, which are meant to break the fix-up check."""
        self.view(block)
        self.raw_edits.setdefault(block.offset, []).append((off, bytes(value)))

    def patch(self, offset, value):
        self.patches.append((offset, bytes(value)))

    def note(self, text):
        self.notes.append(text)

    def changes(self):
        out = []
        for offset, data in self.data.items():
            block = self.blocks[offset]
            stored = bytearray(block.encode(data))
            edits = self.raw_edits.get(offset)
            if edits:
                for off, value in edits:
                    stored[off:off + len(value)] = value
            else:
                # The encoded block must read back as the view it came from
                # (but for the array, which now holds the new sector ends).
                check = bytearray(Block(block.kind, block.label, block.offset, stored).data)
                usa = block.usa_range()
                check[usa.start:usa.stop] = data[usa.start:usa.stop]
                assert check == data, block.label
            out.append((offset, bytes(stored)))
        return out + self.patches


# ---------------------------------------------------------------------------
# Choices.

HUGE_SIZES = [1 << 40, 1 << 48, (1 << 62) + 7, (1 << 63) - 1, (1 << 64) - 1, 1 << 63, 0xFFFFFFFF, 0x100000000]


class Picker:
    """Random choices over the parsed volume, favouring the structures a
    scan of the root actually reaches: most mutants should change something
    the tool reads, and most of the MFT is 3,000 near-identical files."""

    def __init__(self, volume, rng):
        self.v = volume
        self.rng = rng
        crowded = {d for d, kids in volume.children.items() if len(kids) > 200}
        self.crowded = crowded
        self.plain = [n for n in sorted(volume.records) if n >= 16 and volume.parent.get(n) not in crowded]
        self.every = [n for n in sorted(volume.records) if n >= 16 or n == ROOT_RECORD]

    def choice(self, items):
        return items[self.rng.randrange(len(items))] if items else None

    def record(self, where=lambda r: True):
        pool = self.plain if self.rng.random() < 0.75 else self.every
        pool = [n for n in pool if where(self.v.records[n])]
        n = self.choice(pool)
        return self.v.records[n] if n is not None else None

    def directory(self, exclude=()):
        return self.choice([d for d in self.v.directories if d not in exclude])

    def node(self, where=lambda n: True):
        nodes = [n for n in self.v.nodes if where(n)]
        light = [n for n in nodes if n.directory not in self.crowded]
        pool = light if light and self.rng.random() < 0.6 else nodes
        return self.choice(pool)

    def entry(self, where=lambda e: True):
        node = self.node(lambda n: any(where(e) for e in n.named_entries()))
        if node is None:
            return None
        return self.choice([e for e in node.named_entries() if where(e)])

    def nonresident(self, kinds=(ATTR_DATA, ATTR_INDEX_ALLOCATION, ATTR_BITMAP, ATTR_ATTRIBUTE_LIST)):
        record = self.record(lambda r: any(a.nonresident and a.type in kinds and a.runs for a in r.attributes))
        if record is None:
            return None, None
        return record, self.choice([a for a in record.attributes if a.nonresident and a.type in kinds and a.runs])

    def value(self, old, width, extra=()):
        top = (1 << (8 * width)) - 1
        candidates = [0, 1, top, top >> 1, (top >> 1) + 1, old + 1, max(old - 1, 0), old ^ 0x80,
                      self.rng.getrandbits(8 * width)] + list(extra)
        candidates = [c & top for c in candidates if c & top != old] or [old ^ 1]
        return self.choice(candidates)


def sequence_of(volume, number):
    record = volume.records.get(number)
    return record.sequence if record else 1


# Each mutation changes one structure and returns a description, or None
# when the volume offers nothing to change.

def m_entry_reference(m, p):
    """Index entry file reference: its own folder, an ancestor, another
    folder (shared children), a file, an unused or out-of-range record."""
    v = p.v
    entry = p.entry()
    if entry is None:
        return None
    folder = entry.node.directory
    ancestors = v.ancestors(folder)
    kind = p.choice(["self", "self", "ancestor", "ancestor", "folder", "folder", "folder", "any", "far"])
    if kind == "self":
        target = folder
    elif kind == "ancestor" and ancestors:
        target = p.choice(ancestors)
    elif kind in ("folder", "ancestor"):
        target = p.directory(exclude={folder})
    elif kind == "any":
        m.bounded = False
        target = p.choice([0, 1, 3, 4, 6, 8, 9, 11, 12, 15, 16, 24, v.record_total - 1,
                           v.record_total, v.record_total + 1] + sorted(v.records))
    else:
        target = p.choice([1 << 24, (1 << 32) - 1, 1 << 32, (1 << 48) - 1])
        m.bounded = False
    sequence = sequence_of(v, target) if p.rng.random() < 0.8 else p.rng.getrandbits(16)
    m.put(entry.node.block, entry.off, 8, make_ref(target, sequence))
    note = f"index entry {entry.key.name!r} in {v.label(folder)}: file reference {ref_number(entry.ref)} -> {v.label(target)} ({kind})"
    target_record = v.records.get(target)
    if target_record is not None and p.rng.random() < 0.5:
        # Make the key say what the record is, so the listing treats it alike.
        flags = entry.key.flags | FILE_ATTR_DIRECTORY if target_record.is_directory else entry.key.flags & ~FILE_ATTR_DIRECTORY
        m.put(entry.node.block, entry.key.at + 0x38, 4, flags)
        note += ", key flags follow"
    return note


def m_share_node(m, p):
    """Every entry of one index node points at one folder: that folder's
    children show up again and again (a big folder many times over)."""
    v = p.v
    node = p.node(lambda n: len(n.named_entries()) >= 2)
    if node is None:
        return None
    biggest = sorted(v.children, key=lambda d: -len(v.children[d]))[:3]
    target = p.choice(biggest) if p.rng.random() < 0.6 else p.directory()
    if target in v.ancestors(node.directory) + [node.directory] and p.rng.random() < 0.7:
        target = p.directory(exclude=set(v.ancestors(node.directory)) | {node.directory})
    if target is None:
        return None
    count = 0
    for entry in node.named_entries():
        m.put(node.block, entry.off, 8, make_ref(target, sequence_of(v, target)))
        m.put(node.block, entry.key.at + 0x38, 4, entry.key.flags | FILE_ATTR_DIRECTORY)
        count += 1
    where = "root" if node.vcn is None else f"INDX block {node.vcn}"
    return f"all {count} entries of the {where} of {v.label(node.directory)} -> folder {v.label(target)}"


def m_share_chain(m, p):
    """A chain of folders, each with all entries of its root node pointing
    at the next: the rows multiply along the chain (no folder is its own
    ancestor, so nothing looks like a loop), ending at a big folder."""
    v = p.v
    biggest = sorted(v.children, key=lambda d: -len(v.children[d]))[0]
    counts = {}
    for node in v.nodes:
        counts[node.directory] = counts.get(node.directory, 0) + len(node.named_entries())
    candidates = sorted(d for d in counts if d != biggest and counts[d] >= 2)
    if len(candidates) < 3:
        return None
    # The first folder is reached as before: none of its ancestors is in
    # the chain, whose folders lose their own children.
    first = p.choice(candidates)
    rest = [d for d in candidates if d != first and d not in v.ancestors(first)]
    p.rng.shuffle(rest)
    chain = [first] + rest[:p.rng.randint(2, 5)] + [biggest]
    for here, there in zip(chain, chain[1:]):
        for node in v.nodes:
            if node.directory != here:
                continue
            for entry in node.named_entries():
                m.put(node.block, entry.off, 8, make_ref(there, sequence_of(v, there)))
                m.put(node.block, entry.key.at + 0x38, 4, entry.key.flags | FILE_ATTR_DIRECTORY)
    rows = 1
    for d in chain[:-1]:
        rows *= counts[d]
    return (f"all entries point along " + " -> ".join(v.label(d) for d in chain)
            + f": {rows} copies of the last folder")


def m_entry_lengths(m, p):
    """Index entry length, key length, flags and subnode VCN."""
    v = p.v
    entry = p.entry()
    if entry is None:
        return None
    field = p.choice(["length", "length", "key", "flags", "subnode"])
    block = entry.node.block
    where = f"index entry {entry.key.name!r} in {v.label(entry.node.directory)}"
    if field == "length":
        value = p.choice([0, 8, 0x10, 0x18, entry.length - 8, entry.length + 8, entry.length + 2,
                          entry.length + 0x1000, 0x8000, 0xFFFF])
        m.put(block, entry.off + 8, 2, value)
        return f"{where}: length {entry.length} -> {value & 0xFFFF}"
    if field == "key":
        value = p.choice([0, 2, 0x41, entry.key_length + 0x100, 0x7FFF, 0xFFFF])
        m.put(block, entry.off + 10, 2, value)
        return f"{where}: key length {entry.key_length} -> {value}"
    if field == "flags" or entry.subnode_at is None:
        value = p.choice([entry.flags ^ INDEX_ENTRY_SUBNODE, entry.flags ^ INDEX_ENTRY_LAST,
                          INDEX_ENTRY_SUBNODE | INDEX_ENTRY_LAST, 0xFFFF])
        m.put(block, entry.off + 12, 2, value)
        return f"{where}: flags {entry.flags:#x} -> {value:#x}"
    vcn = u64(block.data, entry.subnode_at)
    value = p.choice([vcn + 1, vcn + 1000, (1 << 63) - 1, (1 << 64) - 1, 1 << 32,
                      entry.node.vcn if entry.node.vcn is not None else 0])
    m.put(block, entry.subnode_at, 8, value)
    return f"{where}: subnode VCN {vcn} -> {value}"


def m_last_entry(m, p):
    """The closing entry of a node: its subnode VCN (a node naming itself or
    its parent), its length, or the last flag dropped."""
    node = p.node(lambda n: n.entries and n.entries[-1].flags & INDEX_ENTRY_LAST)
    if node is None:
        return None
    entry = node.entries[-1]
    where = f"closing entry of {'root' if node.vcn is None else f'INDX block {node.vcn}'} of {p.v.label(node.directory)}"
    if entry.subnode_at is not None and p.rng.random() < 0.6:
        old = u64(node.block.data, entry.subnode_at)
        value = p.choice([node.vcn or 0, old + 1, (1 << 64) - 1, 1 << 40])
        m.put(node.block, entry.subnode_at, 8, value)
        return f"{where}: subnode VCN {old} -> {value}"
    if p.rng.random() < 0.5:
        m.put(node.block, entry.off + 12, 2, entry.flags & ~INDEX_ENTRY_LAST)
        return f"{where}: last flag cleared"
    value = p.choice([0, 8, 0xFFFF])
    m.put(node.block, entry.off + 8, 2, value)
    return f"{where}: length {entry.length} -> {value}"


def m_index_header(m, p):
    """Index header of a root or INDX block: entries offset, sizes, flags."""
    node = p.node()
    if node is None:
        return None
    field, at, width = p.choice([("entries offset", 0, 4), ("index size", 4, 4), ("allocated size", 8, 4),
                                 ("flags", 12, 1)])
    old = (u32 if width == 4 else u8)(node.block.data, node.header + at)
    value = p.value(old, width, extra=[old + 8, old - 8, old + 0x1000, 0x10, 0x20])
    m.put(node.block, node.header + at, width, value)
    where = "root" if node.vcn is None else f"INDX block {node.vcn}"
    return f"index header of the {where} of {p.v.label(node.directory)}: {field} {old} -> {value}"


def m_index_root_value(m, p):
    """$INDEX_ROOT value: indexed type, collation, index block size, clusters
    per index block."""
    node = p.node(lambda n: n.vcn is None)
    if node is None:
        return None
    base = node.header - 0x10
    field, at, width = p.choice([("indexed type", 0, 4), ("collation", 4, 4), ("index block size", 8, 4),
                                 ("index block size", 8, 4), ("clusters per index block", 12, 1)])
    old = (u32 if width == 4 else u8)(node.block.data, base + at)
    value = p.value(old, width, extra=[0, 512, 1024, 2048, 0x10000, 0x80000000, 0x30])
    m.put(node.block, base + at, width, value)
    return f"$INDEX_ROOT of {p.v.label(node.directory)}: {field} {old} -> {value}"


def m_indx_header(m, p):
    """INDX block header: its own VCN."""
    node = p.node(lambda n: n.vcn is not None)
    if node is None:
        return None
    old = u64(node.block.data, 0x10)
    value = p.choice([old + 1, 0, (1 << 64) - 1, 1 << 40, old ^ 1])
    m.put(node.block, 0x10, 8, value)
    return f"INDX block {node.vcn} of {p.v.label(node.directory)}: VCN field {old} -> {value}"


def m_parent(m, p):
    """$FILE_NAME parent: itself, a descendant (a loop), an ancestor, a file,
    the MFT, beyond the MFT."""
    v = p.v
    record = p.record(lambda r: bool(r.file_names))
    if record is None:
        return None
    name = p.choice(record.file_names)
    descendants = [d for d in v.directories if record.number in v.ancestors(d)]
    kind = p.choice(["self", "descendant", "ancestor", "folder", "file", "far"])
    if kind == "self":
        target = record.number
    elif kind == "descendant" and descendants:
        target = p.choice(descendants)
    elif kind == "ancestor" and v.ancestors(record.number):
        target = p.choice(v.ancestors(record.number))
    elif kind == "file":
        target = p.choice([n for n in v.records if not v.records[n].is_directory and n >= 16] or [0])
    elif kind == "far":
        target = p.choice([0, v.record_total, (1 << 32) + ROOT_RECORD, (1 << 48) - 1])
    else:
        target = p.directory(exclude={record.number})
    m.put(record.block, name.at, 8, make_ref(target, sequence_of(v, target)))
    note = f"$FILE_NAME {name.name!r} of {v.label(record.number)}: parent {ref_number(name.parent)} -> {v.label(target)} ({kind})"
    if p.rng.random() < 0.3:
        # The same parent in the index key that names the record.
        for node in v.nodes:
            for entry in node.named_entries():
                if ref_number(entry.ref) == record.number and entry.key.name == name.name:
                    m.put(node.block, entry.key.at, 8, make_ref(target, sequence_of(v, target)))
                    note += ", and in its index key"
    return note


NAMES = [
    ("slash", "/"), ("dot-dot", ".."), ("dot", "."), ("path", "../../escaped"), ("backslash", "..\\..\\x"),
    ("slashes", "a/b/c"), ("control", "\x01\x02\x7f"), ("newline", "line\nbreak\ttab"), ("nul", "a\x00b"),
    ("empty", ""), ("lone surrogate", "\ud800x"), ("colon", "C:"), ("dot-dot-slash", "../"),
    ("space", " "), ("absolute", "/etc/passwd"),
]


def encode_name(text):
    return text.encode("utf-16-le", "surrogatepass")


def rename(m, p, value_block, at, room, old_length):
    """Writes a new name into a $FILE_NAME value at `at` with `room` bytes
    for the name; returns a description of the change."""
    kind = p.choice(["text", "text", "text", "long", "length"])
    if kind == "text":
        label, text = p.choice(NAMES)
        encoded = encode_name(text)[:max(room, 0)]
        m.put(value_block, at + 0x40, 1, len(encoded) // 2)
        m.put_bytes(value_block, at + 0x42, encoded)
        return f"name -> {label} {text!r}"
    if kind == "long":
        # As long as the slot allows, then the length byte beyond it.
        units = max(room // 2, 1)
        m.put_bytes(value_block, at + 0x42, encode_name("L" * units)[:room])
        length = p.choice([units, 255, min(units + 1, 255)])
        m.put(value_block, at + 0x40, 1, length)
        return f"name -> {units} x 'L', length byte {length}"
    length = p.choice([0, 255, old_length + 1, old_length * 2])
    m.put(value_block, at + 0x40, 1, length)
    return f"name length {old_length} -> {length & 0xFF}"


def m_name(m, p):
    """Names in an index key, in a $FILE_NAME attribute, or both at once."""
    v = p.v
    where = p.choice(["key", "attribute", "both"])
    entry = p.entry()
    if entry is None:
        return None
    record = v.records.get(ref_number(entry.ref))
    notes = []
    if where in ("key", "both") or record is None:
        room = entry.off + entry.length - (8 if entry.subnode_at is not None else 0) - (entry.key.at + 0x42)
        text = rename(m, p, entry.node.block, entry.key.at, room, entry.key.name_length)
        notes.append(f"index entry {entry.key.name!r} in {v.label(entry.node.directory)}: {text}")
        if where == "both" and record is not None:
            # The same bytes in the record's own name.
            for name in record.file_names:
                if name.name == entry.key.name:
                    new = m.view(entry.node.block)
                    m.put_bytes(record.block, name.at + 0x40,
                                bytes(new[entry.key.at + 0x40:entry.key.at + 0x42 + 2 * entry.key.name_length]))
                    notes.append("same in the record")
    if where == "attribute" and record is not None and record.file_names:
        name = p.choice(record.file_names)
        attribute = next(a for a in record.attributes if not a.nonresident and a.value_at() == name.at)
        room = attribute.off + attribute.length - (name.at + 0x42)
        notes.append(f"$FILE_NAME of {v.label(record.number)}: " + rename(m, p, record.block, name.at, room,
                                                                          name.name_length))
    if p.rng.random() < 0.15:
        m.put(entry.node.block, entry.key.at + 0x41, 1, p.choice([NAMESPACE_DOS, 4, 0xFF]))
        notes.append("namespace changed")
    return "; ".join(notes)


def m_attribute_header(m, p):
    """Attribute header: length, type, resident flag, name and value
    offsets and lengths, runlist offset."""
    record = p.record(lambda r: bool(r.attributes))
    if record is None:
        return None
    a = p.choice(record.attributes)
    b = record.block
    where = f"attribute {a.type:#x} at {a.off} of {p.v.label(record.number)}"
    fields = [("length", 4, 4), ("length", 4, 4), ("type", 0, 4), ("non-resident flag", 8, 1),
              ("name length", 9, 1), ("name offset", 10, 2)]
    if a.nonresident:
        fields += [("runlist offset", 0x20, 2), ("runlist offset", 0x20, 2), ("start VCN", 0x10, 8),
                   ("end VCN", 0x18, 8), ("compression unit", 0x22, 2)]
    else:
        fields += [("value length", 0x10, 4), ("value length", 0x10, 4), ("value offset", 0x14, 2),
                   ("value offset", 0x14, 2)]
    field, at, width = p.choice(fields)
    old = int.from_bytes(b.data[a.off + at:a.off + at + width], "little")
    extra = {"length": [0, 8, 0x10, a.length + 8, a.length - 8, a.length + 1, 0x400, 0x10000, 0xFFFFFFF8],
             "type": [ATTR_END, ATTR_DATA, ATTR_INDEX_ROOT, ATTR_INDEX_ALLOCATION, ATTR_ATTRIBUTE_LIST,
                      ATTR_FILE_NAME, 0],
             "non-resident flag": [old ^ 1],
             "value length": [0xFFFFFFFF, 0x400, old + 0x100, 0x80000000],
             "value offset": [0, 0x3F8, 0x400, 0xFFFF, old + 0x200],
             "runlist offset": [0, 0x18, 0x3FF, 0xFFFF, old + 0x100],
             "start VCN": [(1 << 64) - 1, 1 << 40, old + 1],
             "end VCN": [(1 << 64) - 1, 1 << 40, 0, old + 1000]}.get(field, [])
    value = p.choice(extra) if extra and p.rng.random() < 0.7 else p.value(old, width)
    m.put(b, a.off + at, width, value)
    return f"{where}: {field} {old} -> {value}"


def m_record_header(m, p):
    """Record header: first attribute offset, bytes in use, allocated size,
    flags, base record, sequence number, record number."""
    record = p.record()
    if record is None:
        return None
    field, at, width, extra = p.choice([
        ("first attribute offset", 0x14, 2, [0, 0x30, 0x3F8, 0x400, 0xFFFF, record.first_attribute + 8]),
        ("first attribute offset", 0x14, 2, [0x3FC, 0x1FE, 0x3FE]),
        ("bytes in use", 0x18, 4, [0, 0x30, 0x400, 0x401, 0x10000, 0xFFFFFFFF, record.used - 8]),
        ("allocated size", 0x1C, 4, [0, 0x200, 0x800, 0xFFFFFFFF]),
        ("flags", 0x16, 2, [record.flags ^ 1, record.flags ^ 2, record.flags | 2, 0]),
        ("base record", 0x20, 8, [make_ref(record.number, record.sequence), make_ref(ROOT_RECORD, 5),
                                  make_ref(p.v.record_total + 10, 1)]),
        ("sequence number", 0x10, 2, [0, record.sequence + 1, 0xFFFF]),
        ("record number", 0x2C, 4, [0, record.number + 1, 0xFFFFFFFF]),
    ])
    old = int.from_bytes(record.block.data[at:at + width], "little")
    value = p.choice(extra)
    m.put(record.block, at, width, value)
    return f"record header of {p.v.label(record.number)}: {field} {old:#x} -> {value & ((1 << (8 * width)) - 1):#x}"


def m_runlist(m, p):
    """A run of a runlist: its header nibbles, length, offset, or where the
    list ends."""
    if p.rng.random() < 0.06:
        record = p.v.records[0]
        a = record.attribute(ATTR_DATA)
    else:
        record, a = p.nonresident()
    if a is None:
        return None
    b = record.block
    run = p.choice(a.runs)
    index = a.runs.index(run)
    where = f"run {index} of {len(a.runs)} of attribute {a.type:#x} of {p.v.label(record.number)}"
    len_size, off_size = run.header & 15, run.header >> 4
    kind = p.choice(["header", "length", "length", "offset", "offset", "end", "end"])
    if kind == "header":
        value = p.choice([len_size, 0x10 * off_size, 0x10 * off_size + 9, 0x90 | len_size, 0xF0 | len_size,
                          (off_size + 1) << 4 | len_size, off_size << 4 | (len_size + 1), len_size])
        m.put(b, run.pos, 1, value)
        return f"{where}: header {run.header:#04x} -> {value:#04x}"
    if kind == "length":
        top = 1 << (8 * len_size - 1)
        value = p.choice([0, -1, top - 1, -top, run.length * 1000, run.length + 1])
        value = max(-top, min(top - 1, value))
        m.put_bytes(b, run.pos + 1, value.to_bytes(len_size, "little", signed=True))
        return f"{where}: length {run.length} -> {value}"
    if kind == "offset" and off_size:
        top = 1 << (8 * off_size - 1)
        value = p.choice([0, -1, top - 1, -top, -(run.lcn or 0), -(run.lcn or 0) - 1, (run.delta or 0) + 1,
                          (run.delta or 0) * 64])
        value = max(-top, min(top - 1, value))
        m.put_bytes(b, run.pos + 1 + len_size, value.to_bytes(off_size, "little", signed=True))
        return f"{where}: offset {run.delta} -> {value}"
    if p.rng.random() < 0.5 or a.runlist_end is None:
        m.put(b, run.pos, 1, 0)
        return f"{where}: list ends here"
    # No terminator: the bytes after the list read as more runs.
    m.put_bytes(b, a.runlist_end, p.choice([b"\x11\x7f\x7f", b"\x48\xff\xff\xff\xff\xff\xff\xff\x7f\x01",
                                             b"\x01\x10", b"\xff"]))
    return f"{where}: terminator overwritten"


def m_sizes(m, p):
    """Data sizes: allocated, real and initialized size of a non-resident
    attribute, or the sizes in a $FILE_NAME / index key."""
    if p.rng.random() < 0.7:
        record, a = p.nonresident((ATTR_DATA, ATTR_INDEX_ALLOCATION, ATTR_BITMAP, ATTR_ATTRIBUTE_LIST))
        if a is None:
            return None
        field, at = p.choice([("real size", 0x30), ("real size", 0x30), ("initialized size", 0x38),
                              ("allocated size", 0x28)])
        old = u64(record.block.data, a.off + at)
        value = p.choice(HUGE_SIZES + [0, old + 1, old * 16 + 4096, a.allocated + p.v.cluster * 1000])
        m.put(record.block, a.off + at, 8, value)
        if p.rng.random() < 0.4:
            for other in (0x28, 0x30, 0x38):
                m.put(record.block, a.off + other, 8, value)
            field = "all three sizes"
        if a.type == ATTR_DATA and (field == "all three sizes" or at == 0x28):
            m.allocated = max(m.allocated, value)
        return f"attribute {a.type:#x} of {p.v.label(record.number)}: {field} {old} -> {value}"
    entry = p.entry()
    if entry is None:
        return None
    value = p.choice(HUGE_SIZES)
    m.put(entry.node.block, entry.key.at + 0x30, 8, value)
    m.put(entry.node.block, entry.key.at + 0x28, 8, value)
    return f"index key {entry.key.name!r} in {p.v.label(entry.node.directory)}: sizes -> {value}"


def m_resident_size(m, p):
    """A resident $DATA value longer than its record."""
    record = p.record(lambda r: any(a.type == ATTR_DATA and not a.nonresident for a in r.attributes))
    if record is None:
        return None
    a = next(a for a in record.attributes if a.type == ATTR_DATA and not a.nonresident)
    value = p.choice([0x400, 0x10000, 0xFFFFFFFF, a.value_length + 1, 0x7FFFFFFF])
    m.put(record.block, a.off + 0x10, 4, value)
    return f"resident data of {p.v.label(record.number)}: length {a.value_length} -> {value}"


def m_update_sequence(m, p):
    """The update sequence array itself, stored bytes: a sector end that
    disagrees, a changed sequence number, the array's offset or count."""
    if p.rng.random() < 0.5:
        record = p.record()
        block = record.block if record else None
        label = p.v.label(record.number) if record else ""
    else:
        node = p.node(lambda n: n.vcn is not None)
        block = node.block if node else None
        label = f"INDX block {node.vcn} of {p.v.label(node.directory)}" if node else ""
    if block is None:
        return None
    kind = p.choice(["sector end", "number", "offset", "count", "slot"])
    sectors = block.size // SECTOR
    if kind == "sector end":
        i = p.rng.randrange(sectors)
        m.put_raw(block, (i + 1) * SECTOR - 2, b"\xde\xad")
        return f"{label}: stored end of sector {i} no longer the sequence number"
    if kind == "number":
        m.put_raw(block, block.usa_offset, b"\x00\x00" if p.rng.random() < 0.5 else b"\xff\xff")
        return f"{label}: update sequence number changed"
    if kind == "offset":
        value = p.choice([0, 1, 0x29, block.size - 2, block.size, 0xFFFF, block.usa_offset + 2])
        m.put_raw(block, 4, value.to_bytes(2, "little"))
        return f"{label}: update sequence array offset {block.usa_offset} -> {value}"
    if kind == "count":
        value = p.choice([0, 1, sectors, sectors + 2, 0xFFFF, 0x200])
        m.put_raw(block, 6, value.to_bytes(2, "little"))
        return f"{label}: update sequence array count {block.usa_count} -> {value}"
    i = p.rng.randrange(sectors)
    slot = block.usa_offset + 2 + 2 * i
    m.put_raw(block, slot, p.rng.getrandbits(16).to_bytes(2, "little"))
    return f"{label}: update sequence array slot of sector {i} changed"


def m_attribute_list(m, p):
    """An $ATTRIBUTE_LIST entry: length, name, start VCN, record reference."""
    v = p.v
    owners = [r for r in v.records.values() if r.attribute(ATTR_ATTRIBUTE_LIST)]
    record = p.choice(owners)
    if record is None:
        return None
    a = record.attribute(ATTR_ATTRIBUTE_LIST)
    if a.nonresident:
        value = v.value_bytes(a, a.real)
        pieces = v.value_pieces(a)
    else:
        value = record.block.data[a.value_at():a.value_at() + a.value_length]
        pieces = None
    entries = []
    pos = 0
    while pos + 0x1A <= len(value):
        length = u16(value, pos + 4)
        entries.append((pos, u32(value, pos), length, u64(value, pos + 0x10)))
        if length < 0x1A:
            break
        pos += length
    if not entries:
        return None
    pos, kind, length, ref = p.choice(entries)
    field, at, width, extra = p.choice([
        ("length", 4, 2, [0, 8, 0x1A, length + 8, 0xFFFF]),
        ("name length", 6, 1, [0xFF, 4]),
        ("name offset", 7, 1, [0, 0xFF]),
        ("start VCN", 8, 8, [(1 << 64) - 1, 1 << 40, 1]),
        ("record reference", 0x10, 8, [make_ref(record.number, record.sequence), make_ref(0, 1),
                                       make_ref(ROOT_RECORD, 5), make_ref(v.record_total + 5, 1),
                                       make_ref(ref_number(ref), 0x1234), make_ref((1 << 48) - 1, 1)]),
        ("record reference", 0x10, 8, [make_ref(d, sequence_of(v, d)) for d in v.directories[:8]]),
        ("type", 0, 4, [ATTR_INDEX_ROOT, ATTR_ATTRIBUTE_LIST, ATTR_END, 0]),
    ])
    new = p.choice(extra)
    encoded = (new & ((1 << (8 * width)) - 1)).to_bytes(width, "little")
    if pieces is None:
        m.put_bytes(record.block, a.value_at() + pos + at, encoded)
    else:
        offset = pos + at
        for start, image_offset, size in pieces:
            if start <= offset and offset + width <= start + size:
                m.patch(image_offset + offset - start, encoded)
                break
        else:
            return None
    return f"attribute list entry {kind:#x} at {pos} of {v.label(record.number)}: {field} -> {new:#x}"


def m_recycle_info(m, p):
    """The recycle-bin information file: version, size, path length."""
    v = p.v
    infos = [r for r in v.records.values()
             if r.main_name() and r.main_name().name.startswith("$I") and "$RECYCLE.BIN" in v.path(r.number)]
    record = p.choice(infos)
    if record is None:
        return None
    a = record.attribute(ATTR_DATA)
    if a is None or a.nonresident:
        return None
    at = a.value_at()
    field, off, width, extra = p.choice([
        ("version", 0, 8, [0, 1, 3, (1 << 64) - 1]),
        ("size", 8, 8, HUGE_SIZES),
        ("path length", 24, 4, [0, 1, 0x7FFFFFFF, 0xFFFFFFFF, 261, 0x10000]),
        ("path length", 24, 4, [0, 0xFFFFFFFF]),
    ])
    value = p.choice(extra)
    m.put(record.block, at + off, width, value)
    return f"recycle-bin information {v.label(record.number)}: {field} -> {value}"


def m_boot(m, p):
    """Boot sector geometry: rarely, as it sends the scan elsewhere."""
    v = p.v
    field, at, width, extra = p.choice([
        ("sectors per cluster", 0x0D, 1, [0, 3, 128, 255]),
        ("bytes per sector", 0x0B, 2, [0, 1, 4096, 0xFFFF]),
        ("MFT cluster", 0x30, 8, [0, 1, v.mft_lcn + 1, (1 << 63) - 1, (1 << 64) - 1, 1 << 40]),
        ("clusters per record", 0x40, 1, [0, 1, 0x80, 0xE0, 0xF6, 0x7F]),
        ("clusters per index block", 0x44, 1, [0, 0x80, 0xE0, 0x7F, 0xF4]),
        ("total sectors", 0x28, 8, [0, 1, (1 << 64) - 1]),
    ])
    value = p.choice(extra)
    m.patch(v.base + at, (value & ((1 << (8 * width)) - 1)).to_bytes(width, "little"))
    return f"boot sector: {field} -> {value}"


MUTATIONS = [
    (m_entry_reference, 14),
    (m_share_node, 5),
    (m_share_chain, 2),
    (m_entry_lengths, 8),
    (m_last_entry, 4),
    (m_index_header, 5),
    (m_index_root_value, 3),
    (m_indx_header, 2),
    (m_parent, 8),
    (m_name, 8),
    (m_attribute_header, 8),
    (m_record_header, 5),
    (m_runlist, 9),
    (m_sizes, 8),
    (m_resident_size, 2),
    (m_update_sequence, 4),
    (m_attribute_list, 3),
    (m_recycle_info, 2),
    (m_boot, 1),
]


# Mutations after which a file may map other clusters than those of a file
# of the clean volume: changed runlists and attribute headers, records and
# entries read from shifted or garbled bytes, system files as children.
UNBOUNDED = {"m_entry_lengths", "m_last_entry", "m_index_header", "m_index_root_value", "m_indx_header",
             "m_attribute_header", "m_record_header", "m_runlist", "m_update_sequence", "m_attribute_list",
             "m_boot"}


def data_bound(volume):
    """The most bytes the runs of any one file of the clean volume map,
    system files aside: after a mutation that leaves runs, records and
    index entries readable as they were, no copied file can hold more
    data than this, whatever its sizes say."""
    mapped = {}
    for number, record in volume.records.items():
        owner = ref_number(record.base) if record.base else number
        if owner < 16:
            continue
        for a in record.attributes:
            if a.type == ATTR_DATA and a.nonresident:
                mapped[owner] = mapped.get(owner, 0) + sum(
                    r.length for r in a.runs if r.lcn is not None and r.length > 0) * volume.cluster
    return max(mapped.values(), default=0)


def mutant_bound(volume, mutant, bound):
    """The data bound of one mutant, or None: the clean bound, raised by
    an allocated size the mutant gave, which the read-on past the runs may
    fill up to the volume's end."""
    if not mutant.bounded:
        return None
    volume_bytes = (volume.total_sectors + 1) * SECTOR
    return max(bound, min(mutant.allocated, volume_bytes))


def make_mutant(volume, seed, index):
    rng = random.Random(f"{seed}:{index}")
    picker = Picker(volume, rng)
    mutant = Mutant(volume, rng)
    wanted = rng.choice([1, 1, 2, 2, 3, 4])
    # A third of the mutants keep runs, records and entries readable, so
    # that the data they copy can be held against the data bound.
    keep_runs = rng.random() < 0.33
    chosen = [(f, w) for f, w in MUTATIONS if not (keep_runs and f.__name__ in UNBOUNDED)]
    functions = [f for f, _ in chosen]
    weights = [w for _, w in chosen]
    attempts = 0
    while len(mutant.notes) < wanted and attempts < 50:
        attempts += 1
        function = rng.choices(functions, weights)[0]
        note = function(mutant, picker)
        if note:
            mutant.note(f"{function.__name__[2:]}: {note}")
            if function.__name__ in UNBOUNDED:
                mutant.bounded = False
    return mutant


def write_image(clean, path, changes):
    tmp = path + ".part"
    try:
        subprocess.run(["cp", "--sparse=always", "--reflink=auto", clean, tmp], check=True)
    except (OSError, subprocess.CalledProcessError):
        shutil.copyfile(clean, tmp)
    with open(tmp, "r+b") as f:
        for offset, value in sorted(changes):
            f.seek(offset)
            f.write(value)
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("image")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--first", type=int, default=0, help="number of the first mutant")
    parser.add_argument("--count", type=int, default=1)
    parser.add_argument("--out", help="folder for the mutants")
    parser.add_argument("--partition-start", type=int, help="sector of the NTFS volume (default: first partition)")
    parser.add_argument("--summary", action="store_true", help="print what was parsed and stop")
    parser.add_argument("--bound", action="store_true", help="print the data bound and stop")
    args = parser.parse_args()

    volume = Volume(args.image, args.partition_start)
    if args.summary:
        print(volume.summary())
        print(f"data bound: {data_bound(volume)}")
        return
    if args.bound:
        print(data_bound(volume))
        return
    if not args.out:
        parser.error("--out is needed")
    if not volume.nodes or len(volume.records) < 20:
        raise SystemExit("mutate: the volume holds too little to mutate:\n" + volume.summary())
    os.makedirs(args.out, exist_ok=True)
    bound = data_bound(volume)
    for index in range(args.first, args.first + args.count):
        mutant = make_mutant(volume, args.seed, index)
        stem = os.path.join(args.out, f"mutant-{args.seed}-{index}")
        write_image(args.image, stem + ".img", mutant.changes())
        with open(stem + ".txt", "w") as f:
            f.write(f"seed {args.seed} mutant {index}\n")
            for note in mutant.notes:
                f.write(note + "\n")
            limit = mutant_bound(volume, mutant, bound)
            f.write(f"data bound: {limit if limit is not None else 'none'}\n")
        print(stem + ".img")


if __name__ == "__main__":
    main()
