#!/usr/bin/env bash
# Builds every set of test images into BUILD_DIR/test-images, JOBS scripts
# at a time (default: the number of cores), each the way its tests do on
# first use, so the tests find them made instead of waiting for each other
# to build them one at a time. CTest runs this first (the fixture
# salvagent_images, tests/CMakeLists.txt); a set that is current is left as
# it is. A script that fails is reported and left to its tests, which build
# it again and fail with its message, or skip where a tool is missing; so
# does everything without root.
#
#   tests/images/build-all.sh BUILD_DIR [JOBS]
#
# Prints how long each set took, longest first; the list below starts the
# slowest scripts first so the short ones fill in beside them.
set -uo pipefail
export LC_ALL=C.UTF-8
export PATH="$PATH:/usr/sbin:/sbin"
here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${1:?usage: build-all.sh BUILD_DIR [JOBS]}")
jobs=${2:-$(nproc)}
images="$build/test-images"

if [[ $(id -u) -ne 0 ]]; then
    echo "build-all: not root; the image tests build what they can and skip the rest"
    exit 0
fi
mkdir -p "$images"

# NAME<TAB>COMMAND, slowest first. Sets whose tests test a marker file
# under a lock are built under the same lock with the same test.
sets=(
    "placements	bash '$here/make-lost-placements.sh' '$images/placements'"
    "lost	bash '$here/make-lost-partitions.sh' '$images/lost'"
    "deleted	bash '$here/make-deleted-volumes.sh' '$images/deleted'"
    "recovery	bash '$here/make-recovery-volumes.sh' '$images/recovery'"
    "compressed	bash '$here/make-compressed-volume.sh' '$images/compressed'"
    "hostile	bash '$here/make-hostile-volumes.sh' '$images/hostile'"
    "index	bash '$here/make-index-volumes.sh' '$images/index'"
    "collisions	bash '$here/make-collision-volumes.sh' '$images/collisions'"
    "deep	bash '$here/make-deep-volumes.sh' '$images/deep'"
    "filter	bash '$here/make-filter-volume.sh' '$images/filter'"
    "carve	mkdir -p '$images/carve' && flock '$images/carve.lock' bash '$here/make-carve-volume.sh' '$images/carve'"
    "scan	mkdir -p '$images/scan' && flock '$images/scan.lock' -c \"test -f '$images/scan/done' || bash '$here/make-scan-volumes.sh' '$images/scan'\""
    "small	mkdir -p '$images/small' && flock '$images/small.lock' -c \"test -f '$images/small/done' || bash '$here/make-small-volumes.sh' '$images/small'\""
    "4k-disk	bash '$here/make-4k-sector-disk.sh' '$images/4k-disk'"
    "two-volumes	bash '$here/make-two-volume-disk.sh' '$images/two-volumes'"
    "trust	bash '$here/make-trust-volume.sh' '$images/trust'"
    "hostile-records	bash '$here/make-hostile-records.sh' '$images/hostile-records'"
    "partition-images	bash '$here/make-partition-images.sh' '$images'"
    "ntfs-volume	test -f '$images/ntfs-volume.img' || bash '$here/make-ntfs-volume.sh' '$images/ntfs-volume.img'"
)

logs="$images/.build-all"
rm -rf "$logs"
mkdir -p "$logs"
one() {
    local name=${1%%$'\t'*} command=${1#*$'\t'} started rc=0
    started=$(date +%s%N)
    bash -c "$command" >"$logs/$name.out" 2>&1 </dev/null || rc=$?
    printf '%d\t%s\t%d\n' $((($(date +%s%N) - started) / 1000000)) "$name" "$rc" >"$logs/$name.time"
}
export -f one
export logs
printf '%s\0' "${sets[@]}" | xargs -0 -P "$jobs" -I{} bash -c 'one "$1"' _ {}

while IFS=$'\t' read -r ms name rc; do
    if [[ $rc -eq 0 ]]; then
        printf 'build-all: %-16s %5s s\n' "$name" "$((ms / 1000)).$((ms % 1000 / 100))"
    else
        printf 'build-all: %-16s %5s s FAILED (exit %s), left to its tests:\n' "$name" "$((ms / 1000)).$((ms % 1000 / 100))" "$rc"
        tail -n 20 "$logs/$name.out" | sed 's/^/    /'
    fi
done < <(cat "$logs"/*.time | sort -rn) | tee "$logs/summary"
grep -q FAILED "$logs/summary" && echo "build-all: some sets failed; their tests build them again and say why"
exit 0
