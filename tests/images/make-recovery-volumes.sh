#!/usr/bin/env bash
# Builds the disk images the copy, size and preview tests recover from:
# one MBR disk per cluster size, each with one NTFS partition at sector
# 2048 filled through an ntfs-3g mount, and beside each image a manifest of
# what was written.
#
#   recovery-4096.img   4 KiB clusters (the usual size)
#   recovery-512.img    512-byte clusters: runs that are not whole 4096-byte
#                       blocks, so fragments end inside a block
#   recovery-65536.img  64 KiB clusters: small files use a fraction of a cluster
#
# Every volume holds:
#   many/              320 small files: the MFT grows past 256 records, so
#                      the scan takes the volume as a sound one
#   resident/          files small enough to live inside their MFT record
#   empty.txt, deep/   empty files (resident values of length 0)
#   sizes/             a file of a whole number of clusters, one of 10,240 bytes,
#                      one of exactly 1 MiB and one of 3 MiB + 5 bytes
#   fragmented/        two files written in turns into the holes left
#                      between filler files: many runs each, which at
#                      512-byte clusters are not whole 4096-byte blocks
#   sparse.bin         1 MiB of data, a 4 MiB hole, 1 MiB of data: a
#                      sparse run in the middle of the runlist
#   deep/a/b/c/d/e/    a file five folders down
#   中文目录/说明.txt     names outside ASCII
#   preview/           a PNG, a JPEG, a GBK text, a UTF-8 text with a
#                      byte-order mark, and "broken.jpg" that is no picture;
#                      texts in UTF-16 (both byte orders, with their marks),
#                      a 700 KiB ".log" shown by its first part, a ".json",
#                      a picture larger than the preview's first size, and
#                      "archive.zip", a type that is not previewed
#
# recovery-list.img (4 KiB clusters) holds long-runlist.bin, written back
# to front: its runlist is too long for one MFT record, so its $DATA is
# split into extents in several records named by an attribute list.
#
# The manifest lists one line per folder ("d<TAB>path") and per file
# ("f<TAB>size<TAB>sha256<TAB>path"), paths relative to the volume root,
# sorted. The first line of recovery-N.layout is the partition's start
# sector and the volume's sectors per cluster.
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk and ImageMagick. Reruns
# with the same script are no-ops.
#
# usage: make-recovery-volumes.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-recovery-volumes.sh OUTDIR}"

clusters=(4096 512 65536)
stamp_of
products=(recovery-list.img recovery-list.manifest)
for c in "${clusters[@]}"; do
    products+=("recovery-$c.img" "recovery-$c.manifest")
done
products_current "${products[@]}" && exit 0
make_work

start=2048
sectors=$((96 * 2048)) # 96 MiB

fill() {
    local c=$1
    mkdir many resident deep sizes fragmented 中文目录 preview
    for i in $(seq 1 320); do
        printf 'small file %d of the many folder\n' "$i" >"many/file-$(printf %03d "$i").txt"
    done
    for i in $(seq 1 12); do
        data "resident-$i" $((i * 40)) >"resident/r-$i.dat"
    done
    : >empty.txt
    mkdir -p deep/a/b/c/d/e
    : >deep/empty-inside.txt
    data deep 70000 >deep/a/b/c/d/e/deep-file.bin
    data three $((3 * c > 4096 ? 3 * c : 3 * 4096)) >sizes/cluster-multiple.bin
    data tenk 10240 >sizes/ten-k.bin
    data mib 1048576 >sizes/one-mib.bin
    data big $((3 * 1048576 + 5)) >sizes/three-mib.bin
    # Fragments: a band of filler files, the rest of the volume filled by
    # ballast, every other filler removed; the two files then written in
    # turns can only go into the holes, one filler's worth at a time.
    local piece=$((3 * c > 6000 ? 3 * c : 6000))
    mkdir filler
    for i in $(seq 1 40); do
        data "filler-$i" "$piece" >"filler/f-$i.bin"
    done
    : >fragmented/one.bin
    : >fragmented/two.bin
    sync
    head -c $((200 * 1048576)) /dev/zero >ballast 2>/dev/null || true
    sync
    for i in $(seq 2 2 40); do rm "filler/f-$i.bin"; done
    sync
    for round in $(seq 1 8); do
        for f in one two; do
            data "frag-$f-$round" "$piece" >>"fragmented/$f.bin"
            sync
        done
    done
    rm ballast
    data sparse-a 1048576 >sparse.bin
    truncate -s $((5 * 1048576)) sparse.bin
    data sparse-b 1048576 >>sparse.bin
    printf '这是一个中文说明文件。\n' >中文目录/说明.txt
    convert -size 64x48 gradient:red-blue "$work/picture.png"
    cp "$work/picture.png" preview/picture.png
    convert -size 80x60 gradient:green-yellow -quality 90 "$work/photo.jpg"
    cp "$work/photo.jpg" preview/photo.jpg
    printf 'GBK text 中文预览\r\nsecond line\r\n' | iconv -f UTF-8 -t GBK >preview/gbk.txt
    printf '\xEF\xBB\xBFUTF-8 text with a mark\n' >preview/bom.txt
    printf 'this is not a picture\n' >preview/broken.jpg
    printf 'Unicode 文本\r\n第二行\r\n' | iconv -f UTF-8 -t UTF-16 >preview/unicode.txt
    printf '\xFE\xFF' >preview/bigendian.txt
    printf '大端文本\n' | iconv -f UTF-8 -t UTF-16BE >>preview/bigendian.txt
    seq -f 'log line %06g of a long log file' 1 20000 >preview/long.log
    printf '{"名字": "值"}\n' >preview/data.json
    convert -size 900x700 gradient:blue-white "$work/large.png"
    cp "$work/large.png" preview/large.png
    printf 'PK\003\004 not really an archive\n' >preview/archive.zip
}

manifest() {
    find . -mindepth 1 -type d -printf 'd\t%P\n'
    find . -type f -printf '%P\n' | while IFS= read -r f; do
        printf 'f\t%s\t%s\t%s\n' "$(stat -c %s "$f")" "$(sha256sum <"$f" | cut -d' ' -f1)" "$f"
    done
}

for c in "${clusters[@]}"; do
    part="$work/part"
    new_ntfs "$part" "$sectors" "$c" "$start" "Recovery$c"
    mount_ntfs "$part" "$mnt" rw
    (cd "$mnt" && fill "$c")
    (cd "$mnt" && manifest) | sort >"$work/manifest"
    unmount "$mnt"

    image="$work/recovery-$c.img"
    mbr_disk "$part" "$image" "$start"
    printf '%d %d\n' "$start" $((c / 512)) >"$work/recovery-$c.layout"
    chmod 0444 "$image"
    mv -f "$image" "$out/"
    mv -f "$work/manifest" "$out/recovery-$c.manifest"
    mv -f "$work/recovery-$c.layout" "$out/recovery-$c.layout"
done
# ---- recovery-list.img --------------------------------------------------
part="$work/part"
list_sectors=$((24 * 2048)) # 24 MiB
new_ntfs "$part" "$list_sectors" 4096 "$start" RecoveryList
mount_ntfs "$part" "$mnt" rw
(
    cd "$mnt"
    # Written back to front, one cluster at a time: each write takes the
    # next free cluster, so every cluster of the file is a run of its own
    # and the runlist (2,000 runs) needs several records.
    data long-runlist $((2000 * 4096)) >"$work/long-runlist.bin"
    python3 -c '
import sys
source = open(sys.argv[1], "rb").read()
with open("long-runlist.bin", "wb") as f:
    f.truncate(len(source))
with open("long-runlist.bin", "r+b", buffering=0) as f:
    for k in reversed(range(len(source) // 4096)):
        f.seek(k * 4096)
        f.write(source[k * 4096:(k + 1) * 4096])
' "$work/long-runlist.bin"
    sync
)
(cd "$mnt" && manifest) | sort >"$work/manifest"
unmount "$mnt"
image="$work/recovery-list.img"
mbr_disk "$part" "$image" "$start"
printf '%d %d\n' "$start" 8 >"$work/recovery-list.layout"
chmod 0444 "$image"
mv -f "$image" "$out/"
mv -f "$work/manifest" "$out/recovery-list.manifest"
mv -f "$work/recovery-list.layout" "$out/recovery-list.layout"

mark_current
