#!/usr/bin/env python3
"""Finds and patches NTFS structures inside a disk image.

The volume is found through the image's partition table (GPT, else the
first MBR entry) or at --offset SECTOR. Records are read through the MFT's
own runlist; records and index blocks have their update-sequence fix-up
undone on read and redone on write, so what is patched stays a valid
structure that other readers accept.

usage: patch_ntfs.py IMAGE [--offset SECTOR] COMMAND [ARGS]

  record PATH                  print "RECORD SEQUENCE" of PATH ("/" the root)
  entries DIR                  print every index entry of DIR: record, name
  retarget DIR TARGET [NAME]...
                               point the file reference of DIR's index
                               entries named NAME (every entry when no NAME
                               is given) at TARGET's record and sequence;
                               the entries' keys are left as they are
  rename DIR OLD NEW           give OLD in DIR the name NEW, of the same
                               length, in its record's $FILE_NAME and in
                               DIR's index entry
  data-sizes PATH              print "ALLOCATED DATA INITIALIZED" of PATH's
                               non-resident unnamed $DATA
  set-data-size PATH BYTES     set the data size and the initialized size of
                               that $DATA (the allocated size is kept)

Paths are "/"-separated from the volume root and compared without case.
"""

import struct
import sys

SECTOR = 512
ROOT_RECORD = 5
END = 0xFFFFFFFF
STANDARD_INFORMATION, FILE_NAME, DATA = 0x10, 0x30, 0x80
INDEX_ROOT, INDEX_ALLOCATION, BITMAP = 0x90, 0xA0, 0xB0
ENTRY_HAS_SUBNODE, ENTRY_LAST = 1, 2
DOS_NAMESPACE = 2


class NtfsError(Exception):
    pass


def u16(b, o):
    return struct.unpack_from("<H", b, o)[0]


def u32(b, o):
    return struct.unpack_from("<I", b, o)[0]


def u64(b, o):
    return struct.unpack_from("<Q", b, o)[0]


def undo_fixup(buf, what):
    """Puts the saved words back at the end of each 512-byte stride."""
    usa = u16(buf, 4)
    count = u16(buf, 6)
    usn = bytes(buf[usa:usa + 2])
    for i in range(1, count):
        end = i * SECTOR
        if end > len(buf):
            break
        if bytes(buf[end - 2:end]) != usn:
            raise NtfsError("%s: update sequence mismatch in stride %d" % (what, i))
        buf[end - 2:end] = buf[usa + 2 * i:usa + 2 * i + 2]


def redo_fixup(buf):
    """Saves the last word of each stride in the array and writes the
    update sequence number in its place."""
    usa = u16(buf, 4)
    count = u16(buf, 6)
    usn = bytes(buf[usa:usa + 2])
    for i in range(1, count):
        end = i * SECTOR
        if end > len(buf):
            break
        buf[usa + 2 * i:usa + 2 * i + 2] = buf[end - 2:end]
        buf[end - 2:end] = usn


def decode_runs(buf, at):
    """(lcn or None for sparse, cluster count) for each run from `at`."""
    runs = []
    lcn = 0
    while buf[at] != 0:
        header = buf[at]
        length_bytes, offset_bytes = header & 0x0F, header >> 4
        at += 1
        count = int.from_bytes(buf[at:at + length_bytes], "little")
        at += length_bytes
        if offset_bytes == 0:
            runs.append((None, count))
        else:
            lcn += int.from_bytes(buf[at:at + offset_bytes], "little", signed=True)
            runs.append((lcn, count))
        at += offset_bytes
    return runs


def partition_start(f):
    """First sector of the image's NTFS volume."""
    f.seek(0)
    mbr = f.read(SECTOR)
    if mbr[3:11] == b"NTFS    ":
        return 0
    if mbr[510:512] != b"\x55\xaa":
        raise NtfsError("no partition table and no NTFS boot sector at sector 0")
    if mbr[446 + 4] == 0xEE:
        f.seek(SECTOR)
        header = f.read(SECTOR)
        if header[0:8] != b"EFI PART":
            raise NtfsError("protective MBR without a GPT header")
        entries_lba, count, size = u64(header, 0x48), u32(header, 0x50), u32(header, 0x54)
        f.seek(entries_lba * SECTOR)
        table = f.read(count * size)
        for i in range(count):
            entry = table[i * size:(i + 1) * size]
            if entry[0:16] != b"\0" * 16:
                return u64(entry, 32)
        raise NtfsError("the GPT has no partition")
    return u32(mbr, 446 + 8)


class Volume:
    def __init__(self, path, offset=None):
        self.f = open(path, "r+b")
        self.start = (partition_start(self.f) if offset is None else offset) * SECTOR
        boot = self.read_at(0, SECTOR)
        if boot[3:11] != b"NTFS    ":
            raise NtfsError("no NTFS boot sector at byte %d" % self.start)
        self.sector_bytes = u16(boot, 0x0B)
        spc = boot[0x0D]
        spc = 1 << (256 - spc) if spc > 0x80 else spc
        self.cluster = self.sector_bytes * spc
        self.record_bytes = self.size_field(boot[0x40])
        self.index_block_bytes = self.size_field(boot[0x44])
        mft_lcn = u64(boot, 0x30)
        # Record 0 maps the MFT.
        first = bytearray(self.read_at(mft_lcn * self.cluster, self.record_bytes))
        undo_fixup(first, "MFT record 0")
        data = self.attribute(first, DATA, "")
        if data is None or not first[data + 8]:
            raise NtfsError("MFT record 0 has no non-resident $DATA")
        self.mft_runs = decode_runs(first, data + u16(first, data + 0x20))

    def size_field(self, raw):
        value = raw - 256 if raw > 127 else raw
        return 1 << -value if value < 0 else value * self.cluster

    # --- bytes of the volume ----------------------------------------------
    def read_at(self, offset, size):
        self.f.seek(self.start + offset)
        data = self.f.read(size)
        if len(data) != size:
            raise NtfsError("short read at volume byte %d" % offset)
        return data

    def write_at(self, offset, data):
        self.f.seek(self.start + offset)
        self.f.write(data)

    def spans(self, runs, vbyte, size):
        """(volume byte, length) pieces of the virtual range of `runs`."""
        pieces = []
        vcn_byte = 0
        for lcn, count in runs:
            run_bytes = count * self.cluster
            lo, hi = max(vbyte, vcn_byte), min(vbyte + size, vcn_byte + run_bytes)
            if lo < hi:
                if lcn is None:
                    raise NtfsError("range lies in a sparse run")
                pieces.append((lcn * self.cluster + lo - vcn_byte, hi - lo))
            vcn_byte += run_bytes
        if sum(p[1] for p in pieces) != size:
            raise NtfsError("range past the end of the runs")
        return pieces

    def read_runs(self, runs, vbyte, size):
        return b"".join(self.read_at(o, n) for o, n in self.spans(runs, vbyte, size))

    def write_runs(self, runs, vbyte, data):
        done = 0
        for o, n in self.spans(runs, vbyte, len(data)):
            self.write_at(o, data[done:done + n])
            done += n

    # --- records ----------------------------------------------------------
    def read_record(self, number):
        buf = bytearray(self.read_runs(self.mft_runs, number * self.record_bytes, self.record_bytes))
        if buf[0:4] != b"FILE":
            raise NtfsError("record %d is not in use as a FILE record" % number)
        undo_fixup(buf, "record %d" % number)
        return buf

    def write_record(self, number, buf):
        out = bytearray(buf)
        redo_fixup(out)
        self.write_runs(self.mft_runs, number * self.record_bytes, bytes(out))

    @staticmethod
    def attributes(rec):
        at = u16(rec, 0x14)
        while at + 8 <= len(rec):
            kind, length = u32(rec, at), u32(rec, at + 4)
            if kind == END or length == 0:
                return
            yield at
            at += length

    @staticmethod
    def attribute_name(rec, at):
        n = rec[at + 9]
        o = u16(rec, at + 0x0A)
        return bytes(rec[at + o:at + o + 2 * n]).decode("utf-16-le")

    def attribute(self, rec, kind, name):
        for at in self.attributes(rec):
            if u32(rec, at) == kind and self.attribute_name(rec, at) == name:
                return at
        return None

    @staticmethod
    def value(rec, at):
        return at + u16(rec, at + 0x14)

    # --- directory indexes ------------------------------------------------
    @staticmethod
    def node_entries(buf, node):
        """Offsets of the entries of the index node header at `node`."""
        at = node + u32(buf, node)
        end = node + u32(buf, node + 4)
        while at + 16 <= end:
            yield at
            if u32(buf, at + 12) & ENTRY_LAST:
                return
            at += u16(buf, at + 8)

    @staticmethod
    def entry_name(buf, entry):
        key = entry + 0x10
        n = buf[key + 0x40]
        return bytes(buf[key + 0x42:key + 0x42 + 2 * n]).decode("utf-16-le"), buf[key + 0x41]

    def index_nodes(self, directory):
        """(buffer, node header offset, write-back) for the index root and
        each index block in use; write-back stores a patched buffer."""
        rec = self.read_record(directory)
        root = self.attribute(rec, INDEX_ROOT, "$I30")
        if root is None:
            raise NtfsError("record %d is no directory" % directory)
        yield rec, self.value(rec, root) + 16, lambda buf: self.write_record(directory, buf)
        allocation = self.attribute(rec, INDEX_ALLOCATION, "$I30")
        if allocation is None:
            return
        runs = decode_runs(rec, allocation + u16(rec, allocation + 0x20))
        bitmap = self.attribute(rec, BITMAP, "$I30")
        if bitmap is None or rec[bitmap + 8]:
            raise NtfsError("record %d: index bitmap missing or non-resident" % directory)
        bits = bytes(rec[self.value(rec, bitmap):self.value(rec, bitmap) + u32(rec, bitmap + 0x10)])
        blocks = u64(rec, allocation + 0x30) // self.index_block_bytes
        for k in range(blocks):
            if not bits[k // 8] >> (k % 8) & 1:
                continue
            vbyte = k * self.index_block_bytes
            buf = bytearray(self.read_runs(runs, vbyte, self.index_block_bytes))
            if buf[0:4] != b"INDX":
                raise NtfsError("record %d: index block %d has no INDX header" % (directory, k))
            undo_fixup(buf, "index block %d of record %d" % (k, directory))

            def store(patched, vbyte=vbyte, runs=runs):
                out = bytearray(patched)
                redo_fixup(out)
                self.write_runs(runs, vbyte, bytes(out))

            yield buf, 0x18, store

    def entries(self, directory):
        """(record, sequence, name, namespace) of every entry of a folder."""
        found = []
        for buf, node, _ in self.index_nodes(directory):
            for e in self.node_entries(buf, node):
                if not u32(buf, e + 12) & ENTRY_LAST:
                    ref = u64(buf, e)
                    name, space = self.entry_name(buf, e)
                    found.append((ref & 0xFFFFFFFFFFFF, ref >> 48, name, space))
        return found

    def lookup(self, path):
        record, sequence = ROOT_RECORD, u16(self.read_record(ROOT_RECORD), 0x10)
        for part in [p for p in path.split("/") if p]:
            match = [e for e in self.entries(record) if e[2].upper() == part.upper()]
            if not match:
                raise NtfsError("no %r in %r" % (part, path))
            record, sequence = match[0][0], match[0][1]
        return record, sequence

    # --- patches ----------------------------------------------------------
    def retarget(self, directory_path, target_path, names):
        directory, _ = self.lookup(directory_path)
        record, sequence = self.lookup(target_path)
        wanted = {n.upper() for n in names}
        ref = struct.pack("<Q", record | sequence << 48)
        changed = 0
        for buf, node, store in self.index_nodes(directory):
            dirty = False
            for e in self.node_entries(buf, node):
                if u32(buf, e + 12) & ENTRY_LAST:
                    continue
                if wanted and self.entry_name(buf, e)[0].upper() not in wanted:
                    continue
                buf[e:e + 8] = ref
                dirty = True
                changed += 1
            if dirty:
                store(buf)
        return changed

    def rename(self, directory_path, old, new):
        if len(old) != len(new):
            raise NtfsError("the new name must have as many characters as the old")
        directory, _ = self.lookup(directory_path)
        record, _ = self.lookup(directory_path.rstrip("/") + "/" + old)
        old_bytes, new_bytes = old.encode("utf-16-le"), new.encode("utf-16-le")
        changed = 0
        rec = self.read_record(record)
        for at in self.attributes(rec):
            if u32(rec, at) != FILE_NAME:
                continue
            v = self.value(rec, at)
            if bytes(rec[v + 0x42:v + 0x42 + len(old_bytes)]) == old_bytes and rec[v + 0x40] == len(old):
                rec[v + 0x42:v + 0x42 + len(new_bytes)] = new_bytes
                changed += 1
        self.write_record(record, rec)
        for buf, node, store in self.index_nodes(directory):
            dirty = False
            for e in self.node_entries(buf, node):
                if u32(buf, e + 12) & ENTRY_LAST or u64(buf, e) & 0xFFFFFFFFFFFF != record:
                    continue
                key = e + 0x10
                if buf[key + 0x40] == len(old) and bytes(buf[key + 0x42:key + 0x42 + len(old_bytes)]) == old_bytes:
                    buf[key + 0x42:key + 0x42 + len(new_bytes)] = new_bytes
                    dirty = True
                    changed += 1
            if dirty:
                store(buf)
        return changed

    def data_attribute(self, path):
        record, _ = self.lookup(path)
        rec = self.read_record(record)
        at = self.attribute(rec, DATA, "")
        if at is None or not rec[at + 8]:
            raise NtfsError("%s has no non-resident unnamed $DATA in its base record" % path)
        return record, rec, at

    def data_sizes(self, path):
        _, rec, at = self.data_attribute(path)
        return u64(rec, at + 0x28), u64(rec, at + 0x30), u64(rec, at + 0x38)

    def set_data_size(self, path, size):
        record, rec, at = self.data_attribute(path)
        struct.pack_into("<QQ", rec, at + 0x30, size, size)
        self.write_record(record, rec)


def main(argv):
    args = list(argv)
    offset = None
    if "--offset" in args:
        i = args.index("--offset")
        offset = int(args[i + 1])
        del args[i:i + 2]
    if len(args) < 2:
        sys.exit(__doc__)
    volume = Volume(args[0], offset)
    command, rest = args[1], args[2:]
    if command == "record":
        print("%d %d" % volume.lookup(rest[0]))
    elif command == "entries":
        for record, _, name, space in volume.entries(volume.lookup(rest[0])[0]):
            if space != DOS_NAMESPACE:
                print("%d\t%s" % (record, name))
    elif command == "retarget":
        changed = volume.retarget(rest[0], rest[1], rest[2:])
        if changed == 0 or (rest[2:] and changed != len(rest[2:])):
            raise NtfsError("retarget: %d entries changed" % changed)
        print(changed)
    elif command == "rename":
        changed = volume.rename(rest[0], rest[1], rest[2])
        if changed < 2:
            raise NtfsError("rename: only %d names changed" % changed)
    elif command == "data-sizes":
        print("%d %d %d" % volume.data_sizes(rest[0]))
    elif command == "set-data-size":
        volume.set_data_size(rest[0], int(rest[1]))
    else:
        sys.exit(__doc__)
    volume.f.close()


if __name__ == "__main__":
    try:
        main(sys.argv[1:])
    except NtfsError as error:
        sys.exit("patch_ntfs.py: %s" % error)
