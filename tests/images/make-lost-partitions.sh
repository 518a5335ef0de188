#!/usr/bin/env bash
# Builds the disks of the lost-partition tests: NTFS volumes that no
# partition table, or only part of one, describes any more.
#
#   lost-table.img      10 GiB (sparse), classic table, three NTFS volumes
#                       of 4 KiB clusters:
#                         v1  sector 2048, 2 GiB
#                         v2  right after it, 3 GiB: a forward walk from
#                             v1's end reaches it, and its end leaves less
#                             than 5 GiB of the disk
#                         v3  right after it, to the disk's last sector: its
#                             backup boot sector lies past the last whole
#                             cylinder, where the quick search reads
#   lost-nombr.img      the same disk with sector 0 zeroed
#   lost-noentries.img  the same with the four table entries zeroed and the
#                       signature 55 AA kept
#   lost-first.img      the same with only the first entry left
#   lost-probe.img      12 GiB (sparse), no table; three volumes past the
#                       first 5 GiB, out of reach of every walk, so that only
#                       the full-disk probe and the neighbour search find
#                       them:
#                         c   4 KiB clusters, intact; its backup boot
#                             sector lies just below a's start
#                         a   512-byte clusters, backup boot sector zeroed;
#                             its MFT record 0 lies on a probe sector. The
#                             probe assumes 8 sectors per cluster, the boot
#                             sector says 1
#                         b   4 KiB clusters, both boot sectors zeroed; its
#                             MFT record 0 lies on a probe sector 1,010
#                             probes after a's (past the 1,000 skipped)
#
# Beside them: lost-table.layout and lost-probe.layout, one line per volume
# "NAME START SECTORS SECTORS-PER-CLUSTER MFT-SECTOR-RELATIVE-TO-START" in
# disk order, and NAME.manifest per volume: one line per folder
# ("d<TAB>path") and file ("f<TAB>size<TAB>sha256<TAB>path"), paths relative
# to the volume root, sorted.
#
# Each volume is formatted by mkntfs as a file of its own, filled through an
# ntfs-3g mount and copied into place; copies are made with
# cp --sparse=always. Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk and
# python3. Reruns with the same script are no-ops.
#
# usage: make-lost-partitions.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-lost-partitions.sh OUTDIR}"

products=(lost-table.img lost-nombr.img lost-noentries.img lost-first.img lost-probe.img
          lost-table.layout lost-probe.layout)
stamp_of
products_current "${products[@]}" && exit 0
make_work

# fill FILE NAME: a few files, each there for a reason, and the manifest.
fill() {
    mount_ntfs "$1" "$mnt" big_writes
    python3 - "$mnt" "$2" "$out/$2.manifest" <<'EOF'
import hashlib, os, random, sys
root, name, manifest = sys.argv[1:4]
rng = random.Random(name)
def write(path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data)
# Resident in its MFT record; names that tell the volumes apart.
write(f"readme-{name}.txt", f"volume {name}\n".encode())
# Many clusters: a copy reads them where the volume's start and cluster
# size put them.
write(f"data/blob-{name}.bin", rng.randbytes(300 * 1024 + 17))
write(f"big-{name}.bin", rng.randbytes(2 * 1024 * 1024 + 123))
# Folders below the root: open-all lists them.
write(f"data/nested/deep-{name}.txt", f"two folders down on {name}\n".encode())
os.makedirs(os.path.join(root, "empty-folder"))
lines = []
for dirpath, dirnames, filenames in os.walk(root):
    for d in dirnames:
        lines.append("d\t" + os.path.relpath(os.path.join(dirpath, d), root))
    for f in filenames:
        full = os.path.join(dirpath, f)
        data = open(full, "rb").read()
        lines.append(f"f\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\t" + os.path.relpath(full, root))
lines.sort(key=lambda l: l.split("\t")[-1])
with open(manifest, "w") as m:
    m.write("\n".join(lines) + "\n")
EOF
    unmount "$mnt"
}

# layout_line NAME START SECTORS: the line of the layout file, from the
# volume file's boot sector (cluster size, MFT cluster).
layout_line() {
    python3 - "$@" <<'EOF'
import struct, sys
name, start, sectors, volume = sys.argv[1:5]
boot = open(volume, "rb").read(512)
spc = boot[13]
mft = struct.unpack_from("<q", boot, 48)[0]
print(name, start, sectors, spc, mft * spc)
EOF
}

# ---- the three-volume disk ---------------------------------------------
disk_sectors=20971520 # 10 GiB; 6,695 sectors past the last whole cylinder
v1_start=2048;     v1_sectors=4194304
v2_start=4196352;  v2_sectors=6291456
v3_start=10487808; v3_sectors=$((disk_sectors - v3_start))

table="$work/lost-table.img"
truncate -s $((disk_sectors * 512)) "$table"
sfdisk -q "$table" <<TABLE
label: dos
label-id: 0x10575a1e
unit: sectors

start=$v1_start, size=$v1_sectors, type=7
start=$v2_start, size=$v2_sectors, type=7
start=$v3_start, size=$v3_sectors, type=7
TABLE
: >"$work/lost-table.layout"
for v in 1 2 3; do
    start_var="v${v}_start"; sectors_var="v${v}_sectors"
    vol="$work/v$v.vol"
    new_ntfs "$vol" "${!sectors_var}" 4096 "${!start_var}" "Lost$v"
    fill "$vol" "v$v"
    layout_line "v$v" "${!start_var}" "${!sectors_var}" "$vol" >>"$work/lost-table.layout"
    place "$vol" "$table" "${!start_var}"
done

cp --sparse=always "$table" "$work/lost-nombr.img"
zero_sector "$work/lost-nombr.img" 0
cp --sparse=always "$table" "$work/lost-noentries.img"
dd if=/dev/zero of="$work/lost-noentries.img" bs=1 seek=446 count=64 conv=notrunc status=none
cp --sparse=always "$table" "$work/lost-first.img"
dd if=/dev/zero of="$work/lost-first.img" bs=1 seek=462 count=48 conv=notrunc status=none

# ---- the disk that only the probe reaches --------------------------------
probe_disk_sectors=25165824 # 12 GiB
probe_first=10485759        # the probe reads this sector and every 9,999th after it
probe_step=9999
vol_sectors=524288          # 256 MiB each

for v in c a b; do
    clusters=4096
    [[ $v == a ]] && clusters=512
    new_ntfs "$work/$v.vol" $vol_sectors $clusters 0 "Probe-$v"
    fill "$work/$v.vol" "$v"
done

# Where each volume goes: a's record 0 on probe 20, b's on probe 1,030;
# c ends below a, at a distance chosen so that no probe falls on one of its
# MFT records (the probe would find c first, and a through c's neighbours).
python3 - "$work" $probe_first $probe_step $vol_sectors >"$work/lost-probe.layout" <<'EOF'
import struct, sys
work, first, step, sectors = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def geometry(v):
    boot = open(f"{work}/{v}.vol", "rb").read(512)
    return boot[13], struct.unpack_from("<q", boot, 48)[0] * boot[13]
def record_sectors(v):
    data = open(f"{work}/{v}.vol", "rb").read()
    return [s for s in range(0, len(data) // 512) if data[s * 512:s * 512 + 4] == b"FILE"]
spc_a, mft_a = geometry("a")
spc_b, mft_b = geometry("b")
spc_c, mft_c = geometry("c")
a = first + step * 20 - mft_a
b = first + step * 1030 - mft_b
c_records = record_sectors("c")
def probed(start):
    return any((start + s - first) % step == 0 for s in c_records)
gap = 1024
while probed(a - gap - sectors):
    gap += 256
c = a - gap - sectors
for name, start, spc, mft in (("c", c, spc_c, mft_c), ("a", a, spc_a, mft_a), ("b", b, spc_b, mft_b)):
    print(name, start, sectors, spc, mft)
EOF
probe="$work/lost-probe.img"
truncate -s $((probe_disk_sectors * 512)) "$probe"
while read -r name start sectors _ _; do
    # The backup boot sector: the volume's last sector.
    case $name in
        a) zero_sector "$work/$name.vol" $((sectors - 1)) ;;
        b) zero_sector "$work/$name.vol" 0; zero_sector "$work/$name.vol" $((sectors - 1)) ;;
    esac
    place "$work/$name.vol" "$probe" "$start"
done <"$work/lost-probe.layout"

for f in "${products[@]}"; do
    mv -f "$work/$f" "$out/$f"
done
mark_current
