#!/bin/bash
# Builds the disk images of the scan and listing tests.
#
#   make-scan-volumes.sh OUTDIR
#
# Every image is a whole disk with a classic partition table and one NTFS
# partition at sector 2048, so the disk list shows it as row 0. Volumes are
# formatted by mkntfs as files of their own, filled through an ntfs-3g
# mount and copied into place (no loop device). The Sleuth Kit reads the
# same images as the oracle. Needs root (FUSE mounts), mkntfs, ntfs-3g,
# sfdisk and python3. Images are written under their final names only when
# complete; OUTDIR/done marks a finished set, and a rerun with an
# unchanged script keeps it.
#
#   main4k.img       4 KiB clusters, 128 MiB: everything a listing meets
#   main4k-formatted.img   the same disk after a quick format (mkntfs -Q)
#   main4k-noboot.img      the same disk with its boot sector zeroed
#   main4k-norecord0.img   the same disk with MFT record 0 zeroed
#   small512.img     512-byte clusters, 32 MiB: fragmented file and a
#                    folder whose index needs an attribute list
#   small64k.img     64 KiB clusters, 64 MiB
#   main4k.recycle   "$R name<TAB>former name" of the recycled items
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-scan-volumes.sh OUTDIR}"
stamp_of
products_current main4k.img main4k-formatted.img main4k-noboot.img main4k-norecord0.img main4k.recycle \
    small512.img small64k.img done && exit 0
rm -f "$out/done"
make_work "${TMPDIR:-/tmp}/salvagent-scan.XXXXXX"

start=2048

# A volume file: newvolume FILE SECTORS CLUSTERBYTES LABEL
newvolume() {
    new_ntfs "$1" "$2" "$3" "$start" "$4"
}

# A disk holding the volume at sector 2048: disk VOLUME SECTORS OUT
disk() {
    local partial="$3.partial"
    rm -f "$partial"
    truncate -s $(((start + $2 + 2048) * 512)) "$partial"
    sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x5ca17e57
unit: sectors

start=$start, size=$2, type=7
TABLE
    dd if="$1" of="$partial" bs=1M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
    mv -f "$partial" "$3"
}

mountvolume() {
    mount_ntfs "$1" "$mnt" big_writes
}

unmountvolume() {
    unmount "$mnt"
}

# ---- main4k: 4 KiB clusters ------------------------------------------------
sectors4k=262144
vol="$work/main4k.vol"
newvolume "$vol" $sectors4k 4096 ScanMain
mountvolume "$vol"
python3 - "$mnt" <<'EOF'
import os, struct, sys
root = sys.argv[1]
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)

# Files of several sizes: empty (no size text), resident, one cluster,
# several clusters, a few MiB.
for size in (0, 1, 700, 5000, 100000, 3 * 1024 * 1024):
    write(f"docs/size-{size}.bin", bytes((i * 7) & 0xFF for i in range(size)))
# Nested folders.
write("docs/a/b/c/d/deep.txt", b"five levels down\n")
write("docs/a/b/side.txt", b"beside c\n")
# Names outside ASCII.
write("中文目录/数据恢复测试文件.txt", "中文内容\n".encode())
write("中文目录/子目录/文档一.doc", b"doc\n")
# A folder of thousands of entries: its index lives in many INDX blocks.
# Names of many lengths put every field of some entry across a sector end
# of its block, where the update sequence number stands on disk.
os.makedirs(os.path.join(root, "many"))
for i in range(3000):
    open(os.path.join(root, "many", f"entry-{i:05d}-" + "n" * (i % 41) + ".dat"), "w").close()
# A file with 200 names: its record overflows into an attribute list.
write("links200/target.bin", b"one record, two hundred names\n")
for i in range(1, 200):
    os.link(os.path.join(root, "links200/target.bin"), os.path.join(root, f"links200/link-{i:03d}.bin"))
# A folder whose name holds "recycle" is shown as the recycle bin too.
write("Recycler/kept.txt", b"kept\n")

# The recycle bin: per-user folder, a recycled file and a recycled folder,
# each with its information file. Version 1: version, size, deletion time,
# then the former path in a fixed field of 260 UTF-16 units. Version 2: the
# same three fields, the path length in units (terminator included), then
# the path.
bin_dir = "$RECYCLE.BIN/S-1-5-21-1004336348-1177238915-682003330-1001"
deleted_at = 133000000000000000
def info_v1(path, size):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQ", 1, size, deleted_at) + units.ljust(520, b"\0")
def info_v2(path, size):
    units = path.encode("utf-16-le") + b"\0\0"
    return struct.pack("<QQQI", 2, size, deleted_at, len(units) // 2) + units
write(f"{bin_dir}/$RQ7K2ZP.txt", b"the report\n")
write(f"{bin_dir}/$IQ7K2ZP.txt", info_v1("C:\\Users\\demo\\Documents\\季度报告.txt", 11))
write(f"{bin_dir}/$RM3XV9A/inner.txt", b"inside a recycled folder\n")
write(f"{bin_dir}/$IM3XV9A", info_v2("C:\\Users\\demo\\old project", 0))
# A recycled file whose information file is missing keeps its own name.
write(f"{bin_dir}/$RLONELY.dat", b"no companion\n")
write("desktop.ini", b"[.ShellClassInfo]\n")

# Deleted files and a deleted folder: records left behind, not in use.
write("deleted-root.txt", b"deleted in the root\n")
write("docs/deleted-inner.txt", b"deleted in docs\n")
os.makedirs(os.path.join(root, "gone-dir"))
write("gone-dir/gone.txt", b"gone\n")
os.remove(os.path.join(root, "deleted-root.txt"))
os.remove(os.path.join(root, "docs/deleted-inner.txt"))
os.remove(os.path.join(root, "gone-dir/gone.txt"))
os.rmdir(os.path.join(root, "gone-dir"))
EOF
# DOS short names beside long ones: two index entries for one file, one of
# them in the DOS namespace that the listing skips.
mkdir "$mnt/shortnames"
echo a >"$mnt/shortnames/Long File Name Number One.txt"
echo b >"$mnt/shortnames/Another rather long name.doc"
python3 - "$mnt/shortnames" <<'EOF'
import os, sys
for name, short in (("Long File Name Number One.txt", b"LONGFI~1.TXT"), ("Another rather long name.doc", b"ANOTHE~1.DOC")):
    os.setxattr(os.path.join(sys.argv[1], name), "system.ntfs_dos_name", short)
EOF
unmountvolume
printf '%s\t%s\n' '$RQ7K2ZP.txt' '季度报告.txt' '$RM3XV9A' 'old project' >"$out/main4k.recycle"
disk "$vol" $sectors4k "$out/main4k.img"

# Quick format over it: a new, tiny MFT at the same place, the old records
# behind it.
cp --sparse=always "$vol" "$work/formatted.vol"
mkntfs -F -Q -q -c 4096 -s 512 -p "$start" -H 255 -S 63 -L Reformatted "$work/formatted.vol" >/dev/null 2>&1
disk "$work/formatted.vol" $sectors4k "$out/main4k-formatted.img"
rm -f "$work/formatted.vol"

# Boot sector zeroed: the MFT must be searched for.
cp --sparse=always "$out/main4k.img" "$out/main4k-noboot.img.partial"
zero_sector "$out/main4k-noboot.img.partial" $start
mv -f "$out/main4k-noboot.img.partial" "$out/main4k-noboot.img"

# MFT record 0 zeroed: the boot sector still says where the MFT lies.
mft_cluster=$(od -An -t u8 -j 48 -N 8 "$vol" | tr -d ' ')
cp --sparse=always "$out/main4k.img" "$out/main4k-norecord0.img.partial"
zero_sector "$out/main4k-norecord0.img.partial" $((start + mft_cluster * 8)) 2
mv -f "$out/main4k-norecord0.img.partial" "$out/main4k-norecord0.img"
rm -f "$vol"

# ---- small512: 512-byte clusters, fragmentation ----------------------------
sectors512=65536
vol="$work/small512.vol"
newvolume "$vol" $sectors512 512 Small512
mountvolume "$vol"
python3 - "$mnt" <<'EOF'
import os, sys
root = sys.argv[1]
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
write("plain/hello.txt", b"hello\n")
write("plain/sub/eight-k.bin", bytes(range(256)) * 32)
# Small files of two clusters each in a row; after the volume is filled,
# every other one is deleted, leaving two-cluster gaps for what follows.
for i in range(2400):
    write(f"gaps/g{i:05d}", b"x" * 1000)
# The same with gaps of one index block (8 clusters): ntfs-3g gives an index
# block one contiguous stretch.
for i in range(800):
    write(f"blockgaps/b{i:05d}", b"x" * 4096)
# The filler takes what is left: big writes first, then cluster by cluster.
fd = os.open(os.path.join(root, "filler"), os.O_WRONLY | os.O_CREAT)
for chunk in (65536, 512):
    try:
        while True:
            os.write(fd, b"\0" * chunk)
    except OSError:
        pass
os.close(fd)
EOF
unmountvolume
# ntfs-3g spreads new files over several places of the volume, so the gaps
# are chosen in the order of the files' clusters, read from the MFT.
python3 - "$vol" >"$work/clusters" <<'EOF'
import struct, sys
# "first-cluster<TAB>name" of every in-use record with non-resident $DATA.
vol = open(sys.argv[1], "rb")
boot = vol.read(512)
cluster = 512 * boot[13]
mft_lcn = struct.unpack_from("<q", boot, 0x30)[0]
def fixed(rec):
    rec = bytearray(rec)
    usa = struct.unpack_from("<H", rec, 4)[0]
    for k in (1, 2):
        rec[512 * k - 2:512 * k] = rec[usa + 2 * k:usa + 2 * k + 2]
    return bytes(rec)
def attrs(rec):
    p = struct.unpack_from("<H", rec, 0x14)[0]
    while p + 8 <= len(rec):
        t, length = struct.unpack_from("<II", rec, p)
        if t == 0xFFFFFFFF or length == 0:
            return
        yield t, rec[p:p + length]
        p += length
def runs(attr):
    p = struct.unpack_from("<H", attr, 0x20)[0]
    lcn = 0
    while p < len(attr) and attr[p]:
        size, offset = attr[p] & 15, attr[p] >> 4
        count = int.from_bytes(attr[p + 1:p + 1 + size], "little")
        lcn += int.from_bytes(attr[p + 1 + size:p + 1 + size + offset], "little", signed=True)
        yield lcn, count
        p += 1 + size + offset
vol.seek(mft_lcn * cluster)
mft = [r for t, a in attrs(fixed(vol.read(1024))) if t == 0x80 for r in runs(a)]
for lcn, count in mft:
    for i in range(count * cluster // 1024):
        vol.seek(lcn * cluster + i * 1024)
        rec = vol.read(1024)
        if rec[:4] != b"FILE" or not rec[0x16] & 1:
            continue
        name, first = None, None
        for t, a in attrs(fixed(rec)):
            if t == 0x30 and name is None:
                v = struct.unpack_from("<H", a, 0x14)[0]
                name = a[v + 0x42:v + 0x42 + 2 * a[v + 0x40]].decode("utf-16-le", "replace")
            if t == 0x80 and a[8] == 1 and first is None:
                first = next(runs(a))[0]
        if name is not None and first is not None:
            print(f"{first}\t{name}")
EOF
mountvolume "$vol"
sort -n "$work/clusters" | awk -F'\t' '$2 ~ /^g[0-9]+$/ { if (n++ % 2 == 0) print "gaps/" $2 }
    $2 ~ /^b[0-9]+$/ { if (m++ % 2 == 0) print "blockgaps/" $2 }' >"$work/gaps"
python3 - "$mnt" "$work/gaps" <<'EOF'
import os, sys
root = sys.argv[1]
for name in open(sys.argv[2]).read().split():
    os.remove(os.path.join(root, name))
# A folder whose index blocks are scattered over the gaps: its index
# allocation runlist moves to an extension record through an attribute list.
os.makedirs(os.path.join(root, "bigdir"))
for i in range(500):
    open(os.path.join(root, "bigdir", f"entry-{i:05d}-with-a-long-name-to-fill-index-blocks.txt"), "w").close()
# A file scattered over the gaps: its runlist is too long for its record.
# (Written a cluster pair at a time: one big write over so many gaps fails.)
data = bytes((i * 13) & 0xFF for i in range(1024 * 1024))
with open(os.path.join(root, "scattered.bin"), "wb") as f:
    for offset in range(0, len(data), 1024):
        f.write(data[offset:offset + 1024])
        f.flush()
os.remove(os.path.join(root, "filler"))
EOF
unmountvolume
disk "$vol" $sectors512 "$out/small512.img"
rm -f "$vol"

# ---- small64k: 64 KiB clusters ---------------------------------------------
sectors64k=131072
vol="$work/small64k.vol"
newvolume "$vol" $sectors64k 65536 Small64k
mountvolume "$vol"
python3 - "$mnt" <<'EOF'
import os, sys
root = sys.argv[1]
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
write("photos/2024/beach.jpg", bytes(range(256)) * 400)
write("photos/readme.txt", b"photos\n")
write("ten-k.bin", b"z" * 10240)
for i in range(500):
    write(f"list/item-{i:04d}.txt", b"")
EOF
unmountvolume
disk "$vol" $sectors64k "$out/small64k.img"
rm -f "$vol"

touch "$out/done"
mark_current
