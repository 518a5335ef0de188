#!/usr/bin/env python3
"""Zeroes the clusters of an NTFS volume's $MFT and $MFTMirr.

    zero-mft.py VOLUME

The runs of record 0's $DATA (and the mirror's one run) are read from the
boot sector and the record; afterwards no record says where any file lies,
while the boot sector and the folders' index blocks stay as they were.
"""
import struct, sys
path = sys.argv[1]
with open(path, "r+b") as f:
    boot = f.read(512)
    cluster = boot[0x0D] * 512
    mft = struct.unpack_from("<q", boot, 0x30)[0] * cluster
    mirror = struct.unpack_from("<q", boot, 0x38)[0] * cluster
    f.seek(mft)
    record = f.read(1024)
    at = struct.unpack_from("<H", record, 0x14)[0]
    while True:
        kind, length = struct.unpack_from("<II", record, at)
        if kind == 0x80:
            break
        at += length
    runs = at + struct.unpack_from("<H", record, at + 0x20)[0]
    lcn = 0
    extents = []
    while record[runs]:
        header = record[runs]
        lw, ow = header & 0xF, header >> 4
        count = int.from_bytes(record[runs + 1:runs + 1 + lw], "little")
        delta = int.from_bytes(record[runs + 1 + lw:runs + 1 + lw + ow], "little", signed=True)
        lcn += delta
        extents.append((lcn * cluster, count * cluster))
        runs += 1 + lw + ow
    extents.append((mirror, 4 * 1024))
    for offset, size in extents:
        f.seek(offset)
        f.write(b"\0" * size)
