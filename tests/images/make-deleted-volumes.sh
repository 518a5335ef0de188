#!/usr/bin/env bash
# Builds the disk image the deleted-file tests read: an MBR disk with one
# NTFS partition at sector 2048 (32 MiB, 4 KiB clusters), filled and then
# partly deleted through an ntfs-3g mount, and beside it what The Sleuth Kit
# reads back from the deleted records.
#
#   deleted-root.txt        a deleted file in the root
#   kept/gone-top.bin       a deleted file in a folder still in use
#   kept/a/b/gone-deep.txt  a deleted file two folders further down
#   kept/Recycled-notes.txt a deleted file whose name holds "recycle"
#   old-project/…           a whole deleted folder tree: four files in three
#                           folders, one of 50,000 bytes
#   frag-gone.bin           a deleted file of many runs (written in turns
#                           with frag-kept.bin, which stays)
#   sparse-gone.bin         a deleted file with a hole between its runs
#   lost-folder/…           a deleted folder with two deleted files in it;
#                           new-file.txt, made after a remount, now holds the
#                           folder's record: the files' parent is a file
#   $RECYCLE.BIN/S-1-5-21-…/  recycled items, a "$R…" beside its "$I…":
#       report.txt   file, version 1, "$R…" deleted  C:\Users\alice\Documents
#       notes.md     file, version 2, "$R…" deleted  (the same folder)
#       Website      folder of two files, version 2, "$R…" deleted
#       invoice.pdf  file, version 1, "$R…" and "$I…" deleted
#       todo.txt     file, version 2, both kept: still in the bin, not deleted
#   many/                   300 small files: the MFT grows past 256 records,
#                           so the scan takes the volume as a sound one
#   reused-gone.bin         a deleted file whose five clusters
#                           reuses-clusters.bin took after a remount (and
#                           fence.bin, which stays, the cluster in front)
#   part-reused-gone.bin    a deleted file right behind it, of which
#                           reuses-clusters.bin took two clusters of five
#
# All deletions come after all writes but two: after a remount,
# reuses-clusters.bin grows into the clusters freed first, and new-file.txt
# (resident) takes a freed record. Every other deleted file's clusters
# still hold its bytes.
#
# Beside deleted.img:
#   deleted.layout    the partition's start sector
#   deleted.fls       `fls -r -d -p` of the partition
#   deleted.manifest  one line per deleted record that carries a name:
#                     "f" or "d", record number, parent record number, size,
#                     sha256 of `icat` of the record (files; "-" for
#                     folders), then the fls path ("$OrphanFiles/NAME" where
#                     the folder is gone), tab-separated, by record number
#   deleted.clusters  one line per deleted file of the manifest: record
#                     number, the clusters of its $DATA (istat's runs,
#                     holes left out) and how many of them the volume's
#                     bitmap marks in use now (blkls -a), tab-separated
#   deleted.recycle   one line per recycled item: "$R…" name, "$I…" name,
#                     the information file's version, "kept" or "deleted"
#                     for the "$R…" and for the "$I…", the path it keeps,
#                     tab-separated
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk, python3, openssl and
# The Sleuth Kit. Reruns with the same script are no-ops.
#
# usage: make-deleted-volumes.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-deleted-volumes.sh OUTDIR}"
stamp_of
products_current deleted.img deleted.layout deleted.fls deleted.manifest deleted.clusters deleted.recycle && exit 0
make_work

start=2048
sectors=$((32 * 2048)) # 32 MiB
part="$work/part"
bin_sid='S-1-5-21-1004336348-1177238915-682003330-1001'

mount_volume() {
    mount_ntfs "$part" "$mnt" rw
}

unmount_volume() {
    unmount "$mnt"
}

new_ntfs "$part" "$sectors" 4096 "$start" Deleted
mount_volume
cd "$mnt"

# First, so that its record is the lowest one freed: after a remount the
# next record made takes it.
mkdir lost-folder
# Stays empty until the last mount.
: >reuses-clusters.bin
data orphaned 6000 >lost-folder/orphaned.bin
printf 'a small file of a folder that is gone\n' >lost-folder/orphaned-small.txt

mkdir many
for ((i = 1; i <= 300; i++)); do
    printf 'small file %d\n' "$i" >"many/m$(printf %03d "$i").txt"
done

printf 'a file deleted from the root\n' >deleted-root.txt
mkdir -p kept/a/b
printf 'stays in kept\n' >kept/stay.txt
printf 'stays two folders down\n' >kept/a/b/stay.txt
data gone-top 12000 >kept/gone-top.bin
printf 'deleted two folders down\n' >kept/a/b/gone-deep.txt
printf 'notes that were thrown away\n' >kept/Recycled-notes.txt

mkdir -p old-project/src/lib old-project/docs
printf 'int main(void) { return 0; }\n' >old-project/src/main.c
printf 'int util(void) { return 1; }\n' >old-project/src/lib/util.c
printf '# Old project\n' >old-project/docs/readme.md
data project-data 50000 >old-project/data.bin

# Two files written in turns, a cluster and a half at a time: each gets
# many runs, interleaved with the other's.
: >frag-gone.bin
: >frag-kept.bin
for round in $(seq 1 12); do
    for f in gone kept; do
        data "frag-$f-$round" 6000 >>"frag-$f.bin"
        sync
    done
done

data sparse-a 262144 >sparse-gone.bin
truncate -s $((262144 + 1048576)) sparse-gone.bin
data sparse-b 262144 >>sparse-gone.bin

# The recycle bin of one user: each recycled item is a "$R…" beside its
# information file "$I…": version 1 keeps the former path in a field of
# 260 UTF-16 units, version 2 gives its length (units, with the NUL) first.
mkdir -p "\$RECYCLE.BIN/$bin_sid"
data report 9000 >"\$RECYCLE.BIN/$bin_sid/\$R4K2Q9A.txt"
printf '# notes\nkept in the same folder as the report\n' >"\$RECYCLE.BIN/$bin_sid/\$R7TX3MB.md"
mkdir -p "\$RECYCLE.BIN/$bin_sid/\$RZP81QD/css"
printf '<html>old site</html>\n' >"\$RECYCLE.BIN/$bin_sid/\$RZP81QD/index.html"
data website-css 7000 >"\$RECYCLE.BIN/$bin_sid/\$RZP81QD/css/site.css"
data invoice 20000 >"\$RECYCLE.BIN/$bin_sid/\$R0C5WLE.pdf"
printf 'buy milk\n' >"\$RECYCLE.BIN/$bin_sid/\$R2B7XNE.txt"
cat >"$work/recycle" <<EOF
\$R4K2Q9A.txt	\$I4K2Q9A.txt	1	deleted	kept	C:\\Users\\alice\\Documents\\report.txt
\$R7TX3MB.md	\$I7TX3MB.md	2	deleted	kept	C:\\Users\\alice\\Documents\\notes.md
\$RZP81QD	\$IZP81QD	2	deleted	kept	C:\\Users\\alice\\Projects\\Website
\$R0C5WLE.pdf	\$I0C5WLE.pdf	1	deleted	deleted	D:\\Archive\\2023\\invoice.pdf
\$R2B7XNE.txt	\$I2B7XNE.txt	2	kept	kept	C:\\Users\\bob\\Desktop\\todo.txt
EOF
"$py" - "$mnt/\$RECYCLE.BIN/$bin_sid" "$work/recycle" <<'PY'
import os, struct, sys
folder, table = sys.argv[1], sys.argv[2]
deleted_at = 133500000000000000  # a FILETIME in 2024
for line in open(table, encoding="utf-8"):
    data_name, info_name, version, _, _, former = line.rstrip("\n").split("\t")
    item = os.path.join(folder, data_name)
    size = os.path.getsize(item) if os.path.isfile(item) else sum(
        os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(item) for f in fs)
    path = former.encode("utf-16-le") + b"\0\0"
    head = struct.pack("<QQQ", int(version), size, deleted_at)
    if version == "1":
        body = head + path.ljust(520, b"\0")
    else:
        body = head + struct.pack("<I", len(path) // 2) + path
    with open(os.path.join(folder, info_name), "wb") as f:
        f.write(body)
PY

# The last data written: a file that stays, then two that go. Once they
# are gone, their clusters open the largest stretch of free clusters (the
# file that stays closes it in front), where ntfs-3g starts a new file's
# clusters.
data fence 4096 >fence.bin
data reused-gone 20000 >reused-gone.bin
data part-reused-gone 20000 >part-reused-gone.bin
sync

# ---- the deletions ----------------------------------------------------------
rm deleted-root.txt kept/gone-top.bin kept/a/b/gone-deep.txt kept/Recycled-notes.txt
rm -r old-project lost-folder
rm frag-gone.bin sparse-gone.bin reused-gone.bin part-reused-gone.bin
while IFS=$'\t' read -r data_name info_name _ data_state info_state _; do
    if [[ $data_state == deleted ]]; then rm -r "\$RECYCLE.BIN/$bin_sid/$data_name"; fi
    if [[ $info_state == deleted ]]; then rm "\$RECYCLE.BIN/$bin_sid/$info_name"; fi
done <"$work/recycle"
unmount_volume

# After a remount ntfs-3g gives a file its first clusters from the start of
# the largest free stretch and a new file the lowest free record:
# reuses-clusters.bin takes reused-gone.bin's five clusters and the first
# two of part-reused-gone.bin, and the new file takes lost-folder's record.
mount_volume
data reuses-clusters $((7 * 4096)) >>"$mnt/reuses-clusters.bin"
sync
printf 'made after the deletions\n' >"$mnt/new-file.txt"
unmount_volume

image="$work/deleted.img"
mbr_disk "$part" "$image" "$start"
echo "$start" >"$work/deleted.layout"
cp "$work/recycle" "$work/deleted.recycle"

# ---- the oracle ---------------------------------------------------------------
fls -r -d -p -o "$start" "$image" >"$work/deleted.fls"
"$py" - "$image" "$start" "$work/deleted.fls" >"$work/deleted.manifest" <<'PY'
import hashlib, re, subprocess, sys
image, start, listing = sys.argv[1], sys.argv[2], sys.argv[3]
# "-/r * 374-128-2:	kept/gone-top.bin": type, deleted mark, record (and
# attribute), "(realloc)" where the name's record holds something else now.
line_form = re.compile(r"^\S/(\S) \* (\d+)(?:-\d+-\d+)?(\(realloc\))?:\t(.*)$")
lines = {}
for line in open(listing, encoding="utf-8"):
    m = line_form.match(line.rstrip("\n"))
    if not m or m.group(3):
        continue
    kind, record, path = m.group(1), int(m.group(2)), m.group(4)
    if ":" in path.rsplit("/", 1)[-1] or record in lines:
        continue
    stat = subprocess.run(["istat", "-o", start, image, str(record)], capture_output=True, text=True).stdout
    parent = re.search(r"Parent MFT Entry: (\d+)", stat)
    if not parent:
        continue  # a record without a name ($OrphanFiles/OrphanFile-N)
    if kind == "d":
        size, digest = 0, "-"
    else:
        body = subprocess.run(["icat", "-o", start, image, str(record)], capture_output=True).stdout
        size, digest = len(body), hashlib.sha256(body).hexdigest()
    lines[record] = "%s\t%d\t%s\t%d\t%s\t%s" % ("f" if kind == "r" else kind, record, parent.group(1), size, digest, path)
for record in sorted(lines):
    print(lines[record])
PY

# The clusters of each deleted file and how many are in use now.
blkls -a -l -o "$start" "$image" | awk -F'|' '$2 == "a" { print $1 }' >"$work/allocated"
"$py" - "$image" "$start" "$work/deleted.manifest" "$work/allocated" >"$work/deleted.clusters" <<'PY'
import re, subprocess, sys
image, start, manifest, allocated = sys.argv[1:5]
in_use = set(int(line) for line in open(allocated))
run = re.compile(r"^\s*Starting address: (\d+), length: (\d+)\s*$")
for line in open(manifest, encoding="utf-8"):
    kind, record = line.split("\t")[:2]
    if kind != "f":
        continue
    stat = subprocess.run(["istat", "-r", "-o", start, image, record], capture_output=True, text=True).stdout
    clusters, data = [], False
    for text in stat.splitlines():
        if text.startswith("Type: "):
            data = text.startswith("Type: $DATA ") and "Name: N/A" in text and "Non-Resident" in text
        elif data and (m := run.match(text)):
            first, count = int(m.group(1)), int(m.group(2))
            clusters.extend(range(first, first + count))
    print("%s\t%d\t%d" % (record, len(clusters), sum(c in in_use for c in clusters)))
PY

# The cases the bitmap is tested on must be on the volume: reused-gone.bin
# taken whole, part-reused-gone.bin in part, kept/gone-top.bin not at all.
clusters_of() { # clusters_of FLS_PATH: "clusters in-use"
    local record
    record=$(awk -F'\t' -v p="$1" '$6 == p { print $2 }' "$work/deleted.manifest")
    awk -F'\t' -v r="$record" '$1 == r { print $2, $3 }' "$work/deleted.clusters"
}
read -r total used <<<"$(clusters_of reused-gone.bin)"
[[ ${total:-0} -gt 0 && $used == "$total" ]] || {
    echo "make-deleted-volumes: reused-gone.bin has ${used:-?} of ${total:-?} clusters in use, not all" >&2
    exit 1
}
read -r total used <<<"$(clusters_of part-reused-gone.bin)"
[[ ${total:-0} -gt 0 && ${used:-0} -gt 0 && $used -lt $total ]] || {
    echo "make-deleted-volumes: part-reused-gone.bin has ${used:-?} of ${total:-?} clusters in use" >&2
    exit 1
}
read -r total used <<<"$(clusters_of kept/gone-top.bin)"
[[ ${total:-0} -gt 0 && $used == 0 ]] || {
    echo "make-deleted-volumes: kept/gone-top.bin has ${used:-?} of ${total:-?} clusters in use" >&2
    exit 1
}

# The new file must hold the deleted folder's record, or the lost-path case
# is not on the volume.
new_record=$(fls -p -o "$start" "$image" | sed -n 's/^r\/r \([0-9]*\)-.*:\tnew-file\.txt$/\1/p')
lost_parent=$(awk -F'\t' '$6 == "$OrphanFiles/orphaned.bin" { print $3 }' "$work/deleted.manifest")
if [[ -z $new_record || $new_record != "$lost_parent" ]]; then
    echo "make-deleted-volumes: new-file.txt (record $new_record) did not take the record of" \
        "lost-folder (${lost_parent:-not found})" >&2
    exit 1
fi

chmod 0444 "$image"
mv -f "$work"/deleted.* "$out/"
mark_current
