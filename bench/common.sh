# Shared by the benchmark scripts: the environment and the image steps of
# tests/images/lib.sh, the program under test, putting a built NTFS volume
# on an MBR disk image, and the generators of the many-file volumes.
# shellcheck shell=bash
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
source "$here/tests/images/lib.sh"

cli=${SALVAGENT_CLI:-$here/build/salvagent-cli}
[[ -x $cli ]] || { echo "no salvagent-cli at $cli (set SALVAGENT_CLI)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# The partition starts here on every benchmark disk.
start=2048

# disk_from_volume VOLUME IMAGE: IMAGE becomes a disk with one MBR
# partition (type 7) at sector $start holding VOLUME, which is removed.
disk_from_volume() {
    mbr_disk "$1" "$2.part" "$start"
    mv "$2.part" "$2"
}

# ntfs_disk IMAGE MIB LABEL FILL [ARG...]: IMAGE becomes an MBR disk of one
# NTFS volume (4 KiB clusters) of MIB MiB named LABEL, filled through an
# ntfs-3g mount by the command FILL MOUNT ARG....
ntfs_disk() {
    local image=$1 mib=$2 label=$3 fill=$4
    shift 4
    local part="$image.volume" point="$image.mnt"
    new_ntfs "$part" $((mib * 2048)) 4096 "$start" "$label"
    mkdir -p "$point"
    mount_ntfs "$part" "$point" rw,big_writes
    "$fill" "$point" "$@"
    unmount "$point"
    rmdir "$point"
    disk_from_volume "$part" "$image"
}

# fill_sized MOUNT FILES TOTAL_MIB: FILES files of TOTAL_MIB MiB in all, in
# folders of 1000, sizes spread around the mean so some are resident and
# some span many clusters.
fill_sized() {
    "$py" - "$@" <<'PY'
import os, random, sys
root, count, total = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]) << 20
rng = random.Random(7)
mean = total // count
block = os.urandom(1 << 20)
for i in range(count):
    folder = os.path.join(root, "files", "f%03d" % (i // 1000))
    if i % 1000 == 0:
        os.makedirs(folder, exist_ok=True)
    size = int(rng.expovariate(1.0 / mean))
    with open(os.path.join(folder, "file-%06d.bin" % i), "wb") as f:
        left = size
        while left > 0:
            n = min(left, len(block))
            f.write(block[:n])
            left -= n
PY
}

# fill_varied MOUNT FILES FOLDERS [DELETE_EVERY]: FOLDERS leaf folders
# under sqrt(FOLDERS) top folders; files spread evenly, small (resident)
# with a few larger ones, names of varied length and type. With
# DELETE_EVERY, after every write: ten whole leaf folders and every
# DELETE_EVERY-th file deleted, so the deleted files keep their bytes.
fill_varied() {
    "$py" - "$1" "$2" "$3" "${4:-0}" <<'PY'
import math, os, shutil, sys
root, count, folders, every = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
top = max(1, int(math.sqrt(folders)))
suffixes = [".txt", ".jpg", ".docx", ".log", ".dat", ".png", ".pdf", ".xml", ""]
paths = []
for i in range(count):
    leaf = i % folders
    folder = os.path.join(root, "部门%03d" % (leaf % top), "项目-%05d" % leaf)
    if i < folders:
        os.makedirs(folder, exist_ok=True)
    name = "file-%06d-%s%s" % (i, "x" * (i % 23), suffixes[i % len(suffixes)])
    paths.append(os.path.join(folder, name))
    with open(paths[-1], "wb") as f:
        f.write(b"%d\n" % i * (1 + (i % 7 == 0) * 2000))
if every:
    os.sync()
    gone = set()
    for leaf in range(0, min(folders, 10 * 97), 97):
        folder = os.path.join(root, "部门%03d" % (leaf % top), "项目-%05d" % leaf)
        shutil.rmtree(folder)
        gone.add(folder)
    for i in range(0, count, every):
        if os.path.dirname(paths[i]) not in gone:
            os.remove(paths[i])
PY
}

# ratio A B: A / B with two decimals.
ratio() { python3 -c "print('%.2f' % ($1 / $2 if $2 > 0 else float('inf')))"; }
