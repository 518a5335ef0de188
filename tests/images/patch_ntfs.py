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

# The shared reader beside this file; no bytecode cache in the source tree.
sys.dont_write_bytecode = True
from ntfs_image import (ATTR_BITMAP, ATTR_DATA, ATTR_FILE_NAME, ATTR_INDEX_ALLOCATION, ATTR_INDEX_ROOT,  # noqa: E402
                        NAMESPACE_DOS, NTFS_OEM_ID, ROOT_RECORD, SECTOR, Geometry, IndexEntry, NtfsError, attributes,
                        entry_offsets, find_attribute, make_ref, redo_fixup, ref_number, ref_sequence, u16,
                        undo_fixup, volume_start)


class Volume:
    def __init__(self, path, offset=None):
        self.f = open(path, "r+b")
        self.start = (volume_start(self.f) if offset is None else offset) * SECTOR
        boot = self.read_at(0, SECTOR)
        if boot[3:11] != NTFS_OEM_ID:
            raise NtfsError("no NTFS boot sector at byte %d" % self.start)
        geometry = Geometry(boot)
        self.cluster = geometry.cluster
        self.record_bytes = geometry.record_bytes
        self.index_block_bytes = geometry.index_block_bytes
        # Record 0 maps the MFT.
        first = undo_fixup(self.read_at(geometry.mft_lcn * self.cluster, self.record_bytes), "MFT record 0")
        data = find_attribute(attributes(first), ATTR_DATA)
        if data is None or not data.nonresident:
            raise NtfsError("MFT record 0 has no non-resident $DATA")
        self.mft_runs = data.runs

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
        for run in runs:
            run_bytes = run.length * self.cluster
            lo, hi = max(vbyte, vcn_byte), min(vbyte + size, vcn_byte + run_bytes)
            if lo < hi:
                if run.lcn is None:
                    raise NtfsError("range lies in a sparse run")
                pieces.append((run.lcn * self.cluster + lo - vcn_byte, hi - lo))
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
        raw = self.read_runs(self.mft_runs, number * self.record_bytes, self.record_bytes)
        if raw[0:4] != b"FILE":
            raise NtfsError("record %d is not in use as a FILE record" % number)
        return undo_fixup(raw, "record %d" % number)

    def write_record(self, number, buf):
        self.write_runs(self.mft_runs, number * self.record_bytes, bytes(redo_fixup(buf)))

    # --- directory indexes ------------------------------------------------
    @staticmethod
    def node_entries(buf, node):
        """The entries of the index node header at `node`, closing entry
        left out."""
        return [e for e in (IndexEntry(buf, at) for at in entry_offsets(buf, node)) if e.key is not None]

    def index_nodes(self, directory):
        """(buffer, node header offset, write-back) for the index root and
        each index block in use; write-back stores a patched buffer."""
        rec = self.read_record(directory)
        found = attributes(rec)
        root = find_attribute(found, ATTR_INDEX_ROOT, "$I30")
        if root is None:
            raise NtfsError("record %d is no directory" % directory)
        yield rec, root.value_at() + 16, lambda buf: self.write_record(directory, buf)
        allocation = find_attribute(found, ATTR_INDEX_ALLOCATION, "$I30")
        if allocation is None:
            return
        bitmap = find_attribute(found, ATTR_BITMAP, "$I30")
        if bitmap is None or bitmap.nonresident:
            raise NtfsError("record %d: index bitmap missing or non-resident" % directory)
        bits = bytes(rec[bitmap.value_at():bitmap.value_at() + bitmap.value_length])
        for k in range(allocation.real // self.index_block_bytes):
            if not bits[k // 8] >> (k % 8) & 1:
                continue
            vbyte = k * self.index_block_bytes
            raw = self.read_runs(allocation.runs, vbyte, self.index_block_bytes)
            if raw[0:4] != b"INDX":
                raise NtfsError("record %d: index block %d has no INDX header" % (directory, k))
            buf = undo_fixup(raw, "index block %d of record %d" % (k, directory))

            def store(patched, vbyte=vbyte, runs=allocation.runs):
                self.write_runs(runs, vbyte, bytes(redo_fixup(patched)))

            yield buf, 0x18, store

    def entries(self, directory):
        """(record, sequence, name, namespace) of every entry of a folder."""
        found = []
        for buf, node, _ in self.index_nodes(directory):
            for e in self.node_entries(buf, node):
                found.append((ref_number(e.ref), ref_sequence(e.ref), e.key.name, e.key.namespace))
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
        ref = struct.pack("<Q", make_ref(record, sequence))
        changed = 0
        for buf, node, store in self.index_nodes(directory):
            dirty = False
            for e in self.node_entries(buf, node):
                if wanted and e.key.name.upper() not in wanted:
                    continue
                buf[e.off:e.off + 8] = ref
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

        def replace(buf, at):
            """Writes the new name over the $FILE_NAME value at `at` when it
            holds the old one."""
            if buf[at + 0x40] == len(old) and bytes(buf[at + 0x42:at + 0x42 + len(old_bytes)]) == old_bytes:
                buf[at + 0x42:at + 0x42 + len(new_bytes)] = new_bytes
                return True
            return False

        changed = 0
        rec = self.read_record(record)
        for a in attributes(rec):
            if a.type == ATTR_FILE_NAME and replace(rec, a.value_at()):
                changed += 1
        self.write_record(record, rec)
        for buf, node, store in self.index_nodes(directory):
            dirty = False
            for e in self.node_entries(buf, node):
                if ref_number(e.ref) == record and replace(buf, e.key.at):
                    dirty = True
                    changed += 1
            if dirty:
                store(buf)
        return changed

    def data_attribute(self, path):
        record, _ = self.lookup(path)
        rec = self.read_record(record)
        data = find_attribute(attributes(rec), ATTR_DATA)
        if data is None or not data.nonresident:
            raise NtfsError("%s has no non-resident unnamed $DATA in its base record" % path)
        return record, rec, data

    def data_sizes(self, path):
        _, _, data = self.data_attribute(path)
        return data.allocated, data.real, data.initialized

    def set_data_size(self, path, size):
        record, rec, data = self.data_attribute(path)
        struct.pack_into("<QQ", rec, data.off + 0x30, size, size)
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
            if space != NAMESPACE_DOS:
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
