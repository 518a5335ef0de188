#!/usr/bin/env bash
# Builds disk images whose NTFS volumes were made hostile on purpose: each
# is a real volume (mkntfs, filled through an ntfs-3g mount) in which a few
# fields were then patched with patch_ntfs.py, update sequences kept valid,
# so that every other reader still takes the structures as sound.
#
#   self-loop.img        sub/ holds real files, a subfolder with files, and
#                        two entries (once the files loop-a and loop-b) that
#                        now name sub's own record: a folder that contains
#                        itself twice. A walk that expands a folder record
#                        again each time it meets it never ends (it doubles
#                        at every level).
#   shared-children.img  A/ has 3,000 entries that all name its subfolder
#                        B, B has 3,000 entries that all name its subfolder
#                        C, C holds three real files: a walk that expands B
#                        and C for every entry does 9 million expansions.
#                        (Each entry names a folder that does live in the
#                        folder, so no check of the record refuses it.)
#   steering-name.img    a text file and a picture whose names on disk are
#                        "a/../../../../x/ESCAPED.txt" and "….png" (in the
#                        record's $FILE_NAME and in the root's index entry):
#                        names that would lead a path built from them out of
#                        its folder. docs/ holds plain files and a subfolder,
#                        for the copy into a destination with planted links.
#   oversize.img         photo.png (a picture of about 100 KiB) and
#                        notes.txt whose $DATA data size and initialized
#                        size claim 1 TiB; their allocated size and runs are
#                        left as they were.
#   past-2tib.img        a sparse GPT disk of about 2 TiB whose NTFS
#                        partition starts at sector 4294969344, past 2^32:
#                        start sectors there do not fit in 32 bits. The
#                        boot sector's 32-bit hidden-sectors field cannot
#                        hold that start; it is left 0, as mkntfs writes it
#                        for a volume made in a file. Where the file
#                        system cannot hold so long a sparse file,
#                        past-2tib.unsupported says why instead.
#
# Every volume but shared-children's also holds many/, 300 small files: the
# MFT grows past 256 records, so the scan takes the volume as a sound one
# (a fresh MFT would send it down the quick-format path).
#
# Beside the images:
#   NAME.layout     the partition's start sector
#   oversize.allocated  the allocated size of photo.png and notes.txt
#                   ("bytes<TAB>name"), read from the attribute before the
#                   patch; The Sleuth Kit refuses the patched attribute
#   NAME.manifest   what the volume holds that its walk must find, one line
#                   per folder ("d<TAB>path") and file ("f<TAB>size<TAB>
#                   sha256<TAB>path"), paths from the volume root, sorted;
#                   for self-loop.img without loop-a and loop-b (their
#                   entries name sub now), for steering-name.img under the
#                   names the files had before the patch
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, sfdisk, sgdisk, python3 and
# ImageMagick's convert. Reruns with the same scripts are no-ops.
#
# usage: make-hostile-volumes.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

here=$(cd "$(dirname "$0")" && pwd)
patch="$here/patch_ntfs.py"
take_outdir "${1:?usage: make-hostile-volumes.sh OUTDIR}"

images=(self-loop shared-children steering-name oversize)
stamp_of "$patch" "$here/ntfs_image.py"
products=(oversize.allocated)
for name in "${images[@]}"; do
    products+=("$name.img" "$name.manifest" "$name.layout")
done
past='past-2tib.img'
[[ -f "$out/past-2tib.unsupported" ]] && past='past-2tib.unsupported'
products_current "${products[@]}" "$past" && exit 0
make_work

part="$work/part"
sectors=$((32 * 2048)) # 32 MiB volumes

# A fresh volume in $part, mounted on $mnt.
new_volume() { # new_volume LABEL
    new_ntfs "$part" "$sectors" 4096 0 "$1"
    mount_ntfs "$part" "$mnt" rw
}

# Writes NAME.manifest of the mounted volume, paths matching the optional
# pattern left out, and unmounts it.
close_volume() { # close_volume NAME [EXCLUDED-REGEX]
    "$py" - "$mnt" "${2:-}" >"$work/$1.manifest" <<'PY'
import hashlib, os, re, sys
root, excluded = sys.argv[1], sys.argv[2]
lines = []
for folder, dirs, files in os.walk(root):
    for d in dirs:
        rel = os.path.relpath(os.path.join(folder, d), root)
        if not (excluded and re.search(excluded, rel)):
            lines.append("d\t%s" % rel)
    for f in files:
        path = os.path.join(folder, f)
        rel = os.path.relpath(path, root)
        if excluded and re.search(excluded, rel):
            continue
        data = open(path, "rb").read()
        lines.append("f\t%d\t%s\t%s" % (len(data), hashlib.sha256(data).hexdigest(), rel))
print("\n".join(sorted(lines)))
PY
    unmount "$mnt"
}

# An MBR disk with the volume as its one partition, at sector 2048.
place_mbr() { # place_mbr NAME
    local start=2048
    mbr_disk "$part" "$work/$1.img" "$start"
    echo "$start" >"$work/$1.layout"
}

publish() { # publish NAME
    chmod 0444 "$work/$1.img"
    mv -f "$work/$1".* "$out/"
}

many() {
    mkdir many
    local i n
    for ((i = 1; i <= 300; i++)); do
        printf -v n %03d "$i"
        printf 'small file %d\n' "$i" >"many/m$n.txt"
    done
}

# ---- self-loop.img ------------------------------------------------------
new_volume SelfLoop
(
    cd "$mnt"
    many
    mkdir -p sub/inner
    printf 'first file of sub\n' >sub/one.txt
    data sub-two 20000 >sub/two.bin
    printf 'third file of sub\n' >sub/three.txt
    printf 'a file one level further down\n' >sub/inner/deep.txt
    data sub-deeper 9000 >sub/inner/deeper.bin
    # Their index entries are the ones pointed back at sub.
    : >sub/loop-a
    : >sub/loop-b
)
close_volume self-loop '/loop-[ab]$'
"$py" "$patch" "$part" retarget /sub /sub loop-a loop-b >/dev/null
place_mbr self-loop
publish self-loop

# ---- shared-children.img ------------------------------------------------
new_volume SharedKids
(
    cd "$mnt"
    mkdir -p A/B/C
    # Empty files: only their index entries matter, and they are all
    # pointed elsewhere.
    (cd A && seq -f 'a%04g' 1 3000 | xargs touch)
    (cd A/B && seq -f 'b%04g' 1 3000 | xargs touch)
    printf 'first file of C\n' >A/B/C/c1.txt
    data c2 5000 >A/B/C/c2.bin
    printf 'third file of C\n' >A/B/C/c3.txt
)
close_volume shared-children '^A/a[0-9]+$|^A/B/b[0-9]+$'
"$py" "$patch" "$part" retarget /A /A/B $(seq -f 'a%04g' 1 3000) >/dev/null
"$py" "$patch" "$part" retarget /A/B /A/B/C $(seq -f 'b%04g' 1 3000) >/dev/null
place_mbr shared-children
# What remains to be found: A, B and C, and C's files.
publish shared-children

# ---- steering-name.img --------------------------------------------------
# The names are written with "_" where the patched names have "/".
steered=a_.._.._.._.._x_ESCAPED
new_volume Steering
(
    cd "$mnt"
    many
    mkdir -p docs/notes
    printf 'plain file beside the folder with planted links\n' >docs/readme.txt
    printf 'one folder further down\n' >docs/notes/todo.txt
    data steered-text 6000 >"$steered.txt"
    convert -size 64x48 gradient:orange-purple "$work/steered.png"
    cp "$work/steered.png" "$steered.png"
)
close_volume steering-name
for suffix in txt png; do
    "$py" "$patch" "$part" rename / "$steered.$suffix" "${steered//_//}.$suffix"
done
place_mbr steering-name
publish steering-name

# ---- oversize.img -------------------------------------------------------
new_volume Oversize
(
    cd "$mnt"
    many
    # Noise does not compress: about 100 KiB of PNG.
    convert -seed 7 -size 220x220 xc:gray +noise Random "$work/photo.png"
    cp "$work/photo.png" photo.png
    data notes 10000 | base64 >notes.txt
)
close_volume oversize
: >"$work/oversize.allocated"
for f in photo.png notes.txt; do
    read -r allocated _ < <("$py" "$patch" "$part" data-sizes "/$f")
    printf '%s\t%s\n' "$allocated" "$f" >>"$work/oversize.allocated"
    "$py" "$patch" "$part" set-data-size "/$f" $((1 << 40))
done
place_mbr oversize
publish oversize

# ---- past-2tib.img ------------------------------------------------------
far=4294969344 # 2^32 + 2048
far_bytes=$(((far + sectors + 2048) * 512))
rm -f "$out/past-2tib.unsupported"
# The disk is about 2 TiB long but holds some 50 MiB: the file system of
# OUTDIR must take a sparse file that long (ext4 with 4 KiB blocks, XFS and
# btrfs do; ext4 with 1 KiB blocks does not).
df -hT "$out" >"$work/df.txt" 2>&1 || true
if ! truncate -s "$far_bytes" "$work/probe" 2>/dev/null || [[ $(stat -c %b "$work/probe") -gt 64 ]]; then
    rm -f "$out/past-2tib".*
    printf 'the file system of %s cannot hold a sparse file of %d bytes: %s\n' \
        "$out" "$far_bytes" "$(tail -n 1 "$work/df.txt")" >"$out/past-2tib.unsupported"
else
    rm -f "$work/probe"
    new_volume FarAway
    (
        cd "$mnt"
        many
        mkdir -p docs/deep pictures data
        printf 'a file on a partition past 2 TiB\n' >docs/readme.txt
        printf 'further down\n' >docs/deep/notes.txt
        convert -size 40x30 gradient:white-black "$work/far.png"
        cp "$work/far.png" pictures/far.png
        data far-blob 200000 >data/blob.bin
        : >empty.txt
    )
    close_volume past-2tib
    image="$work/past-2tib.img"
    truncate -s "$far_bytes" "$image"
    # As Windows lays a disk out: a reserved partition in the first entry,
    # the volume in the second. (sgdisk's -q leaves the table unwritten, so
    # its talk is discarded instead.)
    sgdisk -o -n 1:2048:34815 -t 1:0C01 -n "2:$far:$((far + sectors - 1))" -t 2:0700 "$image" \
        >"$work/sgdisk.log" 2>&1 || { cat "$work/sgdisk.log" >&2; exit 1; }
    place "$part" "$image" "$far"
    echo "$far" >"$work/past-2tib.layout"
    publish past-2tib
fi

rm -f "$part"
mark_current
