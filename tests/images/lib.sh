# Shared by the scripts that build disk images (tests/images/make-*.sh,
# scripts/make-*demo-image.sh, bench/*.sh): the output folder's lock and
# stamp, a scratch folder removed on every exit, ntfs-3g mounts and loop
# devices undone on every exit, and the small steps every image needs.
#
#   source "$(dirname "$0")/lib.sh"
#   take_outdir "$1"                  # $out, absolute, locked until exit
#   stamp_of                          # $stamp: this script and lib.sh
#   products_current a.img a.manifest && exit 0
#   make_work                         # $work and $mnt, removed on exit
#   ...
#   mark_current
#
# shellcheck shell=bash
export LC_ALL=C.UTF-8
export PATH="$PATH:/usr/sbin:/sbin"

lib_sh=$(realpath "${BASH_SOURCE[0]}")
# The system interpreter starts in a fraction of the time a version
# manager's shim takes; the scripts use only its standard library.
py=python3
[[ -x /usr/bin/python3 ]] && py=/usr/bin/python3

lib_mounts=()
lib_loops=()
lib_leftovers=()
lib_work=

# ---- the output folder: lock and stamp ------------------------------------

# take_outdir DIR: makes DIR, sets $out to its absolute path (the build
# steps change folders) and holds DIR/.lock on descriptor 9 until the
# script ends, so two builds of one folder wait for each other.
take_outdir() {
    mkdir -p "$1"
    out=$(realpath "$1")
    exec 9>"$out/.lock"
    flock 9
}

# stamp_of [FILE...]: sets $stamp, the sha256 of the running script, of
# this file and of the FILEs the script reads (helpers it runs).
stamp_of() {
    stamp=$(cat "$0" "$lib_sh" "$@" | sha256sum | cut -d' ' -f1)
}

# products_current PRODUCT...: true when every PRODUCT (a name in $out) is
# there and $out/.stamp holds $stamp: the rerun has nothing to do. Else
# the stale stamp is removed, so a build that fails halfway leaves none.
products_current() {
    local f
    for f in "$@"; do
        [[ -f "$out/$f" ]] || { rm -f "$out/.stamp"; return 1; }
    done
    [[ -f "$out/.stamp" && "$(cat "$out/.stamp")" == "$stamp" ]] && return 0
    rm -f "$out/.stamp"
    return 1
}

# mark_current: the products in $out are those of $stamp.
mark_current() {
    echo "$stamp" >"$out/.stamp"
}

# ---- the scratch folder and what is undone on exit -------------------------

# make_work [TEMPLATE]: sets $work to a new folder (mktemp TEMPLATE,
# default $out/.build.XXXXXX, or one in $TMPDIR where there is no $out)
# and $mnt to an empty folder in it. On every
# exit, failures and interrupts included, the mounts and loop devices made
# through this file are undone, then $work and the files given to
# remove_on_exit are removed.
make_work() {
    local template=${1:-}
    if [[ -z $template ]]; then
        template="${TMPDIR:-/tmp}/salvagent-image.XXXXXX"
        [[ -n ${out:-} ]] && template="$out/.build.XXXXXX"
    fi
    work=$(mktemp -d "$template")
    lib_work=$work
    mnt="$work/mnt"
    mkdir -p "$mnt"
    lib_undo_on_exit
}

# remove_on_exit PATH...: removed on every exit (a half-written product).
remove_on_exit() {
    lib_leftovers+=("$@")
    lib_undo_on_exit
}

lib_undo_on_exit() {
    trap lib_cleanup EXIT
    trap 'exit 130' INT TERM
}

lib_cleanup() {
    local status=$? i
    cd /
    for ((i = ${#lib_mounts[@]} - 1; i >= 0; i--)); do
        if mountpoint -q "${lib_mounts[i]}"; then
            umount "${lib_mounts[i]}" 2>/dev/null || fusermount -u "${lib_mounts[i]}" 2>/dev/null \
                || umount -l "${lib_mounts[i]}" 2>/dev/null || true
        fi
    done
    for ((i = ${#lib_loops[@]} - 1; i >= 0; i--)); do
        losetup -d "${lib_loops[i]}" 2>/dev/null || true
    done
    [[ -n $lib_work ]] && rm -rf "$lib_work"
    ((${#lib_leftovers[@]} == 0)) || rm -rf "${lib_leftovers[@]}"
    exit "$status"
}

# without_descriptors COMMAND...: runs COMMAND with every descriptor past
# 2 closed. A daemon started with the lock (descriptor 9, or one a caller
# such as flock(1) passed down) would hold it after the script died, and
# every later build of the folder would wait for it forever.
without_descriptors() {
    (
        for fd in /proc/$BASHPID/fd/*; do
            fd=${fd##*/}
            ((fd > 2)) && { eval "exec $fd>&-" 2>/dev/null || true; }
        done
        exec "$@"
    )
}

# mount_ntfs SOURCE MOUNTPOINT [OPTIONS]: an ntfs-3g mount (OPTIONS as for
# -o), unmounted on exit by its absolute path.
mount_ntfs() {
    local point
    point=$(realpath "$2")
    lib_undo_on_exit
    without_descriptors ntfs-3g ${3:+-o "$3"} "$1" "$point"
    lib_mounts+=("$point")
}

# unmount MOUNTPOINT: writes the volume out and unmounts it; a shell
# standing in it moves to /.
unmount() {
    local point i
    point=$(realpath "$1")
    [[ $PWD == "$point" || $PWD == "$point"/* ]] && cd /
    sync
    umount "$point" 2>/dev/null || fusermount -u "$point"
    for i in "${!lib_mounts[@]}"; do
        [[ ${lib_mounts[i]} == "$point" ]] && unset 'lib_mounts[i]'
    done
    lib_mounts=("${lib_mounts[@]}")
}

# attach_loop FILE [LOSETUP-OPTIONS...]: sets $loop to a loop device over
# FILE (for instance with --sector-size 4096, or -P for its partitions),
# detached on exit.
attach_loop() {
    local file=$1
    shift
    lib_undo_on_exit
    loop=$(losetup --show -f "$@" "$file")
    lib_loops+=("$loop")
}

# detach_loop DEVICE
detach_loop() {
    local i
    losetup -d "$1"
    for i in "${!lib_loops[@]}"; do
        [[ ${lib_loops[i]} == "$1" ]] && unset 'lib_loops[i]'
    done
    lib_loops=("${lib_loops[@]}")
}

# ---- the small steps --------------------------------------------------------

# data SEED BYTES: random-looking bytes, the same on every build. (The
# cipher is stopped by a broken pipe once head has its bytes.)
data() (
    set +o pipefail
    openssl enc -aes-128-ctr -nosalt -pass "pass:$1" -pbkdf2 </dev/zero 2>/dev/null | head -c "$2"
)

# new_ntfs FILE SECTORS CLUSTER-BYTES START-SECTOR [LABEL]: FILE becomes a
# quick-formatted NTFS volume of SECTORS 512-byte sectors whose boot
# sector says it starts at START-SECTOR; mkntfs's talk shows only when it
# fails.
new_ntfs() {
    local file=$1 sectors=$2 cluster=$3 start=$4 label=${5:-}
    rm -f "$file"
    truncate -s $((sectors * 512)) "$file"
    mkntfs -F -Q -q -s 512 -c "$cluster" -p "$start" -H 255 -S 63 ${label:+-L "$label"} "$file" \
        >/dev/null 2>"$file.mkntfs-err" || { cat "$file.mkntfs-err" >&2; rm -f "$file.mkntfs-err"; return 1; }
    rm -f "$file.mkntfs-err"
}

# place VOLUME IMAGE START-SECTOR: VOLUME's bytes into IMAGE at
# START-SECTOR, holes kept; VOLUME is removed.
place() {
    dd if="$1" of="$2" bs=1M oflag=seek_bytes seek=$(($3 * 512)) conv=notrunc,sparse status=none
    rm -f "$1"
}

# mbr_disk VOLUME IMAGE [START-SECTOR]: IMAGE becomes a disk with a
# classic table of one NTFS partition (type 7) at START-SECTOR (default
# 2048) holding VOLUME, and 1 MiB spare at the end; VOLUME is removed.
mbr_disk() {
    local volume=$1 image=$2 start=${3:-2048} sectors
    sectors=$(($(stat -c %s "$volume") / 512))
    rm -f "$image"
    truncate -s $(((start + sectors + 2048) * 512)) "$image"
    printf 'label: dos\nunit: sectors\n\nstart=%d, size=%d, type=7\n' "$start" "$sectors" | sfdisk -q "$image"
    place "$volume" "$image" "$start"
}

# zero_sector FILE SECTOR [COUNT]: COUNT (default 1) 512-byte sectors of
# FILE from SECTOR on become zeros.
zero_sector() {
    dd if=/dev/zero of="$1" bs=512 seek="$2" count="${3:-1}" conv=notrunc status=none
}
