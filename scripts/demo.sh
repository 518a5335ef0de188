#!/usr/bin/env bash
# Builds the program and a demo disk image, then recovers from it: in the
# window where a display exists, otherwise with salvagent-cli, which walks
# the whole road (disk list, scan, browse, tick, size, copy) and prints
# what was recovered, then searches a second disk, whose partition table
# was wiped, for its lost volumes.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "Building Salvagent and salvagent-cli..."
bash scripts/build.sh Salvagent salvagent-cli >"$log" 2>&1 || { cat "$log"; exit 1; }
build="${BUILD_DIR:-build}"
image="$build/demo/demo-disk.img"
if [ ! -f "$image" ] || [ scripts/make-demo-image.sh -nt "$image" ]; then
  mkdir -p "$build/demo"
  bash scripts/make-demo-image.sh "$image" >/dev/null
fi
# A second disk whose partition table was wiped: its physical-disk row is
# searched for the NTFS volumes that are still there.
lost="$build/demo/lost-disk.img"
if [ ! -f "$lost" ] || [ scripts/make-lost-demo-image.sh -nt "$lost" ]; then
  bash scripts/make-lost-demo-image.sh "$lost" >/dev/null
fi
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$build/Salvagent" "$image" "$lost"
  exit
fi

cli="$build/salvagent-cli"
out="$build/demo/recovered"
rm -rf "$out"
mkdir -p "$out"
echo "== No display: the same commands through salvagent-cli on $image"
echo
echo "== The disk list"
"$cli" --drive "$image" disks | sed 's/   *-/  … -/'
echo
echo "== Scan of the first partition: the root of its volume (tree path, name, size, last access)"
"$cli" --drive "$image" scan 0 tree status | cut -f1,3,4,12
echo
echo "== Its folders opened, the volume ticked, its size totalled and copied to $out"
"$cli" --drive "$image" scan 0 open-all tick '#0' size copy "$out" status
echo
echo "== What was recovered"
(cd "$out" && find . -type f | sort | awk -F/ '
  { dir = $0; sub(/\/[^\/]*$/, "", dir); count[dir]++; if (count[dir] <= 4) print; else if (count[dir] == 5) print dir "/…" }')
echo "($(find "$out" -type f | wc -l) files, $(du -sh "$out" | cut -f1) in all)"
echo
echo "== Deleted files: \"查找已删除的文件\" on the volume (deleted '#0'); the rows it adds (tree path, size)"
"$cli" --drive "$image" scan 0 deleted '#0' tree | awk -F'\t' '$1 ~ /^(删除过的文件|丢失路径的目录)/' | cut -f1,4
deleted="$build/demo/recovered-deleted"
rm -rf "$deleted"
mkdir -p "$deleted"
echo
echo "== The row \"删除过的文件\" ticked and copied to $deleted"
"$cli" --drive "$image" scan 0 deleted '#0' tick '删除过的文件' copy "$deleted" status
(cd "$deleted" && find . -type f | sort)

echo
echo "== Lost partitions: a second disk, $lost, whose partition table (sector 0) was wiped"
"$cli" --drive "$lost" disks
echo
echo "== Its physical-disk row searched (scan 0): the volumes found (row, start sector, sectors per cluster) and their files"
"$cli" --drive "$lost" scan 0 open-all tree status \
  | awk -F'\t' 'NF < 12 { print; next } $1 !~ /\// { print $1 "\tstart " $7 "\t" $10 " sectors per cluster"; next } { print "  " $1 "\t" $4 }'
