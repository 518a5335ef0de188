#!/usr/bin/env bash
# Builds the clean disk the mutation run starts from:
#
#   make-volume.sh OUT.img
#
# OUT.img is a 48 MiB disk with a classic partition table and one NTFS
# partition (sectors 2048 to the end; 4096-byte clusters, 1024-byte
# records, 4096-byte index blocks), formatted by mkntfs and filled through
# an ntfs-3g mount. Every group of files is there because a structure the
# mutations aim at only exists with it; contents are fixed, so two builds
# with the same tools give the same layout. Needs root (FUSE mount),
# sfdisk, mkntfs, ntfs-3g and python3. Writes OUT.img atomically.
set -euo pipefail
export LC_ALL=C.UTF-8
export PATH="$PATH:/usr/sbin:/sbin"

out=${1:?usage: make-volume.sh OUT.img}
mkdir -p "$(dirname "$out")"
work=$(mktemp -d "${TMPDIR:-/tmp}/salvagent-mutation-volume.XXXXXX")
mnt="$work/mnt"
vol="$work/ntfs.vol"
partial="$out.partial.$$"
mounted=0

cleanup() {
    local status=$?
    cd /
    if [ "$mounted" = 1 ]; then
        umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null || umount -l "$mnt" 2>/dev/null || true
    fi
    rm -rf "$work"
    rm -f "$partial"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

start=2048
disk_sectors=$((48 * 2048))
sectors=$((disk_sectors - start))

mkdir -p "$mnt"
truncate -s $((sectors * 512)) "$vol"
# -T: volume times fixed at the epoch.
mkntfs -F -Q -q -T -s 512 -c 4096 -p "$start" -H 255 -S 63 -L Mutation "$vol" 2>"$work/mkntfs.err" \
    || { cat "$work/mkntfs.err" >&2; exit 1; }
ntfs-3g -o rw "$vol" "$mnt"
mounted=1

python3 - "$mnt" <<'PY'
import os, random, struct, sys

root = sys.argv[1]
rng = random.Random(20240611)


def data(size, tag):
    """Fixed, recognisable contents: the tag and a line number, line by line."""
    out = bytearray()
    line = 0
    while len(out) < size:
        out += f"{tag} {line:08d} {rng.getrandbits(64):016x}\n".encode()
        line += 1
    return bytes(out[:size])


def write(path, contents):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(contents)


def grow_in_turns(paths, chunk, turns):
    """Appends one chunk to each file in turn, closing it in between, so
    that each growth takes the next free clusters after the others' last."""
    for turn in range(turns):
        for path in paths:
            with open(path, "ab") as f:
                f.write(data(chunk, f"{os.path.basename(path)} turn {turn}"))


# Nested folders with a file at every level: parent references several
# levels deep, the chains that a mutated parent number or index entry turns
# into loops.
path = os.path.join(root, "nested")
for level in range(1, 9):
    path = os.path.join(path, f"level-{level}")
    write(os.path.join(path, f"note-{level}.txt"), data(100 + level * 37, f"level {level}"))

# One folder of 3,000 entries: its index is a B-tree over many INDX blocks,
# the target of the index entry and index block mutations. It also takes
# the MFT well past the size of a freshly formatted volume, so the scan
# reads it as a sound one.
crowd = os.path.join(root, "crowd")
os.makedirs(crowd)
for i in range(3000):
    with open(os.path.join(crowd, f"entry-{i:05d}-with-a-longer-name.dat"), "wb") as f:
        if i % 100 == 0:
            f.write(data(64 + i, f"crowd {i}"))

# Fragmented files. ntfs-3g gives a file one contiguous stretch while the
# volume has one, so the free space is cut up first: a row of one-cluster
# files, a filler taking all the space left, then every other file of the
# row deleted. Files written now spread over the one-cluster gaps (many
# runs, each a jump over a file of the row). The filler and the rest of the
# row go at the end: a few hundred more files of their own clusters would
# only slow down every copy.
frag = os.path.join(root, "fragmented")
row = os.path.join(root, "fragmented", "row")
os.makedirs(row)
for i in range(640):
    write(os.path.join(row, f"r{i:04d}.bin"), data(4096, f"row {i}"))
filler = os.path.join(root, "filler")
fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o644)
for chunk in (1 << 20, 4096):
    try:
        while True:
            os.write(fd, bytes(chunk))
    except OSError:
        pass
os.close(fd)
for i in range(0, 640, 2):
    os.unlink(os.path.join(row, f"r{i:04d}.bin"))
# Three files grown a cluster at a time in turns: their runs interleave
# across the same gaps.
grow_in_turns([os.path.join(frag, n) for n in ("red.bin", "green.bin", "blue.bin")], 4096, 12)
# A file of so many runs that its runlist no longer fits into its record:
# ntfs-3g moves the data attribute into extension records and lists the
# parts in an $ATTRIBUTE_LIST.
write(os.path.join(frag, "many-runs.bin"), data(260 * 4096, "many runs"))
os.unlink(filler)
for i in range(1, 640, 2):
    os.unlink(os.path.join(row, f"r{i:04d}.bin"))
os.rmdir(row)

# Sparse files: runs without clusters in the runlist, with the data around
# them, and a file whose size is almost all hole.
sparse = os.path.join(root, "sparse")
os.makedirs(sparse)
with open(os.path.join(sparse, "hole-in-middle.bin"), "wb") as f:
    f.write(data(5000, "head"))
    f.seek(2 * 1024 * 1024)
    f.write(data(7000, "tail"))
with open(os.path.join(sparse, "mostly-hole.bin"), "wb") as f:
    f.seek(3 * 1024 * 1024 - 4096)
    f.write(data(4096, "end"))
with open(os.path.join(sparse, "holes-in-turns.bin"), "wb") as f:
    for i in range(12):
        f.seek(i * 3 * 4096)
        f.write(data(4096, f"island {i}"))

# Hard links: one record with $FILE_NAME attributes under two folders (two
# parents), and two names in one folder.
links = os.path.join(root, "links")
write(os.path.join(links, "original.txt"), data(3000, "linked"))
os.link(os.path.join(links, "original.txt"), os.path.join(links, "second-name.txt"))
os.makedirs(os.path.join(root, "nested", "level-1", "elsewhere"))
os.link(os.path.join(links, "original.txt"), os.path.join(root, "nested", "level-1", "elsewhere", "third-name.txt"))
# So many long names that they no longer fit into one record: the names go
# to extension records behind an $ATTRIBUTE_LIST too (and the index root of
# links/, with all these names in it, to an extension record of its own).
write(os.path.join(links, "many-names.txt"), data(2000, "many names"))
for i in range(1, 9):
    os.link(os.path.join(links, "many-names.txt"),
            os.path.join(links, f"name-{i}-" + "n" * 180 + ".txt"))

# The recycle bin of one user: the recycled file $R… and its information
# file $I… of version 2 (version, size, deletion time as a file time, the
# length of the former path in UTF-16 units with its terminator, the path).
bin_dir = os.path.join(root, "$RECYCLE.BIN", "S-1-5-21-1004336348-1177238915-682003330-1001")
contents = data(1500, "recycled")
write(os.path.join(bin_dir, "$RK7Q2ZD.txt"), contents)
former = "C:\\Users\\owner\\Documents\\quarterly notes.txt"
encoded = former.encode("utf-16-le") + b"\0\0"
write(os.path.join(bin_dir, "$IK7Q2ZD.txt"),
      struct.pack("<QQQI", 2, len(contents), 133600000000000000, len(former) + 1) + encoded)

# A few plain files in the root, resident and not.
write(os.path.join(root, "readme.txt"), data(400, "readme"))
write(os.path.join(root, "report.txt"), data(20000, "report"))

# A folder deleted with what it held, two levels: records marked deleted
# whose parent numbers lead through a deleted folder, for the deleted-file
# detection to place again (and for mutated parents to lead astray).
gone = os.path.join(root, "gone")
write(os.path.join(gone, "inner", "old-notes.txt"), data(3000, "old notes"))
write(os.path.join(gone, "short-lived.txt"), data(300, "short lived"))
os.unlink(os.path.join(gone, "inner", "old-notes.txt"))
os.unlink(os.path.join(gone, "short-lived.txt"))
os.rmdir(os.path.join(gone, "inner"))
os.rmdir(gone)
PY

cd /
sync
umount "$mnt" 2>/dev/null || fusermount -u "$mnt"
mounted=0

# The filler was written out in full; give its zeros back to the host.
fallocate --dig-holes "$vol" 2>/dev/null || true

rm -f "$partial"
truncate -s $((disk_sectors * 512)) "$partial"
sfdisk -q "$partial" <<TABLE
label: dos
label-id: 0x6d757461
unit: sectors

start=$start, size=$sectors, type=7
TABLE
dd if="$vol" of="$partial" bs=1M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
mv -f "$partial" "$out"
echo "$out"
