# Shared by the benchmark scripts: the environment, the program under
# test, and putting a built NTFS volume on an MBR disk image.
# shellcheck shell=bash
export LC_ALL=C.UTF-8
export PATH="$PATH:/usr/sbin:/sbin"

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cli=${SALVAGENT_CLI:-$here/build/salvagent-cli}
[[ -x $cli ]] || { echo "no salvagent-cli at $cli (set SALVAGENT_CLI)" >&2; exit 1; }
command -v /usr/bin/time >/dev/null || { echo "GNU time (/usr/bin/time) is needed" >&2; exit 1; }

# The partition starts here on every benchmark disk.
start=2048

# disk_from_volume VOLUME IMAGE: IMAGE becomes a disk with one MBR
# partition (type 7) at sector $start holding VOLUME, which is removed.
disk_from_volume() {
    local part=$1 image=$2
    local disk="$image.part"
    truncate -s $((start * 512 + $(stat -c %s "$part") + 1048576)) "$disk"
    printf 'label: dos\nunit: sectors\n\nstart=%d, size=%d, type=7\n' "$start" $(($(stat -c %s "$part") / 512)) \
        | sfdisk -q "$disk"
    dd if="$part" of="$disk" bs=4M oflag=seek_bytes seek=$((start * 512)) conv=notrunc,sparse status=none
    rm -f "$part"
    mv "$disk" "$image"
}

# ratio A B: A / B with two decimals.
ratio() { python3 -c "print('%.2f' % ($1 / $2 if $2 > 0 else float('inf')))"; }
