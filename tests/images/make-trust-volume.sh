#!/usr/bin/env bash
# Builds the disk image the copy-trust tests read: an MBR disk with one NTFS
# partition at sector 2048 (64 MiB, 4 KiB clusters), written through an
# ntfs-3g mount.
#
#   dated/                  files and folders whose times were set to known
#       note.txt            values (resident and
#       photo.jpg           non-resident), and a subfolder
#       sub/inner.txt
#   bulk/                   48 files of 384 KiB and two of 4 MiB: a copy
#                           takes long enough to be stopped partway
#
# Beside trust.img:
#   trust.layout    the partition's start sector
#   trust.manifest  one line per file: sha256, then the path, tab-separated
#   trust.times     one line per dated file and folder: the path, then the
#                   modification and access times that were set (seconds
#                   and nanoseconds since 1970, UTC), tab-separated
#
# Needs root (FUSE mount), mkntfs, ntfs-3g, openssl. Reruns with the same
# script are no-ops.
#
# usage: make-trust-volume.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

take_outdir "${1:?usage: make-trust-volume.sh OUTDIR}"
stamp_of
products_current trust.img trust.layout trust.manifest trust.times && exit 0
make_work

start=2048
sectors=$((64 * 2048))
part="$work/part"

new_ntfs "$part" "$sectors" 4096 "$start" Trust
mount_ntfs "$part" "$mnt" rw,noatime
cd "$mnt"

mkdir -p dated/sub bulk
printf 'a note with its own times\n' >dated/note.txt
data photo 70000 >dated/photo.jpg
printf 'inside the subfolder\n' >dated/sub/inner.txt
for ((i = 1; i <= 48; i++)); do
    data "bulk-$i" 393216 >"bulk/part$(printf %02d "$i").bin"
done
data large-a 4194304 >bulk/large-a.bin
data large-b 4194304 >bulk/large-b.bin

find . -type f | sort | while read -r f; do
    printf '%s\t%s\n' "$(sha256sum "$f" | cut -d' ' -f1)" "${f#./}"
done >"$work/manifest"

# Times with 100 ns precision (what NTFS keeps); folders last, after what
# is in them.
: >"$work/times"
settime() { # settime PATH MODIFIED ACCESSED  (date -d texts, UTC)
    touch -m -d "$2" "$1"
    touch -a -d "$3" "$1"
    printf '%s\t%s\t%s\n' "$1" "$(date -u -d "$2" +%s.%N)" "$(date -u -d "$3" +%s.%N)" >>"$work/times"
}
settime dated/note.txt '2011-02-03 04:05:06.1234567 UTC' '2012-03-04 05:06:07.7654321 UTC'
settime dated/photo.jpg '1999-07-20 20:17:40.5 UTC' '2019-12-31 23:59:59.9999999 UTC'
settime dated/sub/inner.txt '2020-01-01 00:00:00 UTC' '2020-06-01 12:00:00.0000001 UTC'
settime dated/sub '2018-05-06 07:08:09.1 UTC' '2018-05-07 07:08:09.2 UTC'
settime dated '2017-01-02 03:04:05.6 UTC' '2017-01-03 03:04:05.7 UTC'

unmount "$mnt"

# An MBR disk: the partition at 2048, 1 MiB spare at the end.
disk="$work/disk"
mbr_disk "$part" "$disk" "$start"

mv "$disk" "$out/trust.img"
echo "$start" >"$out/trust.layout"
mv "$work/manifest" "$out/trust.manifest"
mv "$work/times" "$out/trust.times"
mark_current
