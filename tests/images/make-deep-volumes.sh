#!/usr/bin/env bash
# Builds disk images whose folder trees go deeper than a walk's bound:
#
#   deep-chain.img    folders d1/d2/…/d260 nested in one chain; each folder
#                     from level 50 down holds a small file fNNN.txt (its
#                     level in the name and in the contents). Windows trees
#                     with long paths go this deep; a copy must take all of
#                     it. Beside it b1/b2/…/b1100, with a file at levels
#                     1000 and 1100: deeper than a walk goes, so a copy
#                     must name what it left out.
#   deleted-chain.img a chain of 6,000 nested folders e/e/…/e with a small
#                     file at its bottom, deleted whole: the deleted-file
#                     rows hold a chain of 6,000 folder rows. A copy that
#                     keeps a descriptor or a path per level runs out of
#                     descriptors (the default limit is 1,024) or memory.
#
# Beside the images:
#   NAME.layout     the partition's start sector
#   NAME.manifest   one line per file ("f<TAB>size<TAB>sha256<TAB>path"),
#                   paths from the volume root; for deleted-chain.img the
#                   path the deleted file had
#
# The chains are made with the low-level ntfs-3g driver, which works by
# inode and never builds a folder's whole path. Needs root (FUSE mount),
# mkntfs, lowntfs-3g, sfdisk and python3. Reruns with the same scripts are
# no-ops.
#
# usage: make-deep-volumes.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-deep-volumes.sh OUTDIR}"
stamp_of
products_current deep-chain.img deep-chain.layout deep-chain.manifest \
    deleted-chain.img deleted-chain.layout deleted-chain.manifest && exit 0
make_work

part="$work/part"
sectors=$((32 * 2048)) # 32 MiB volumes

mount_low() {
    local point
    point=$(realpath "$2")
    lib_undo_on_exit
    without_descriptors lowntfs-3g "$1" "$point"
    lib_mounts+=("$point")
}

# chain ROOT LEVELS NAME FIRST-FILE MANIFEST [LEVEL...]: LEVELS nested
# folders named NAME (with the level appended when NAME ends in "#"), a
# file in each from level FIRST-FILE down and in each LEVEL given; the
# manifest lines of the files are added to MANIFEST.
chain() {
    "$py" - "$@" <<'PY'
import hashlib, os, sys
root, levels, name, first, manifest = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4]), sys.argv[5]
also = {int(a) for a in sys.argv[6:]}
os.chdir(root)
parts, lines = [], []
for level in range(1, levels + 1):
    folder = name[:-1] + str(level) if name.endswith('#') else name
    os.mkdir(folder)
    os.chdir(folder)
    parts.append(folder)
    if level >= first or level in also:
        data = ('level %d\n' % level).encode() * 3
        file = 'f%03d.txt' % level
        with open(file, 'wb') as f:
            f.write(data)
        lines.append('f\t%d\t%s\t%s' % (len(data), hashlib.sha256(data).hexdigest(), '/'.join(parts + [file])))
with open(manifest, 'a') as m:
    m.write(''.join(l + '\n' for l in sorted(lines)))
PY
}

# deep-chain.img
new_ntfs "$part" "$sectors" 4096 2048 DEEP
mount_low "$part" "$mnt"
chain "$mnt" 260 'd#' 50 "$work/deep-chain.manifest"
chain "$mnt" 1100 'b#' 1101 "$work/deep-chain.manifest" 1000 1100
unmount "$mnt"
mbr_disk "$part" "$work/deep-chain.img"
echo 2048 >"$work/deep-chain.layout"

# deleted-chain.img: the chain, then the whole chain deleted.
new_ntfs "$part" "$sectors" 4096 2048 GONE
mount_low "$part" "$mnt"
chain "$mnt" 6000 'e' 6000 "$work/deleted-chain.manifest"
unmount "$mnt"
mount_low "$part" "$mnt"
# From the bottom up: a recursive removal would itself go 6,000 deep.
"$py" - "$mnt" <<'PY'
import os, sys
os.chdir(sys.argv[1])
depth = 0
while os.path.isdir('e'):
    os.chdir('e')
    depth += 1
for name in os.listdir('.'):
    os.unlink(name)
for _ in range(depth):
    os.chdir('..')
    os.rmdir('e')
PY
unmount "$mnt"
mbr_disk "$part" "$work/deleted-chain.img"
echo 2048 >"$work/deleted-chain.layout"

for name in deep-chain deleted-chain; do
    mv "$work/$name.img" "$work/$name.layout" "$work/$name.manifest" "$out/"
done
mark_current
