#!/usr/bin/env bash
# The lost-partition search against TestDisk's on the same disk image: the
# three-volume disk of tests/images/make-lost-partitions.sh (10 GiB,
# sparse, NTFS volumes at sectors 2048, 4196352 and 10487808, the last one
# reaching the disk's end) with its partition table sector zeroed:
#
#   salvagent-cli --drive IMG scan 0 tree          (the physical-disk row:
#                                                   the whole search and the
#                                                   rows of what it found)
#   testdisk /log /cmd IMG partition_i386,analyze,search
#                                                  (TestDisk's quick search,
#                                                   then its deeper search)
#
# Each program runs RUNS times (default 3) from the page cache; reported are
# the median seconds, the start sectors of the volumes each found (TestDisk's
# from its log, converted from cylinder/head/sector), and the time ratio.
#
# Goal: every volume found, in under half of TestDisk's time.
#
# usage: bench/lost-partitions-bench.sh [WORKDIR] [RUNS]
# Needs root (the disk is filled through ntfs-3g), mkntfs, sfdisk, testdisk,
# GNU time, python3 and a built salvagent-cli (SALVAGENT_CLI, default
# build/salvagent-cli).
set -euo pipefail
source "$(dirname "$0")/common.sh"

work=${1:-$here/bench/work}
runs=${2:-3}
command -v testdisk >/dev/null || { echo "testdisk is needed (apt-get install testdisk)" >&2; exit 1; }

mkdir -p "$work/lost"
echo "building the disks under $work/lost (once) ..." >&2
bash "$here/tests/images/make-lost-partitions.sh" "$work/lost"
image="$work/lost/lost-nombr.img"
expected=$(awk '{print $2}' "$work/lost/lost-table.layout" | xargs)
cat "$image" >/dev/null # into the page cache

# median LABEL COMMAND...: runs it RUNS times in $work/LABEL; prints the
# median seconds.
median() {
    local label=$1
    shift
    local times=()
    mkdir -p "$work/$label"
    for ((i = 0; i < runs; i++)); do
        (cd "$work/$label" && /usr/bin/time -f '%e' -o time "$@" >out 2>err)
        times+=("$(cat "$work/$label/time")")
    done
    printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p"
}

s_time=$(median salvagent "$cli" --drive "$image" scan 0 tree)
rm -f "$work/testdisk/testdisk.log"
t_time=$(median testdisk testdisk /log /cmd "$image" partition_i386,analyze,search)

# Start sector (column 4) of every top-level row of the tree.
s_found=$(awk -F'\t' 'NF == 12 && $1 !~ /\// {print $7}' "$work/salvagent/out" | xargs)
# The partitions of TestDisk's last list, from cylinder/head/sector (255
# heads, 63 sectors per track).
t_found=$(python3 - "$work/testdisk/testdisk.log" <<'PY'
import re, sys
text = open(sys.argv[1], errors="replace").read()
last = text.rsplit("interface_write()", 1)[-1]
starts = []
for line in last.splitlines():
    m = re.match(r"\s*\d+ [*PLE] .*?\s(\d+)\s+(\d+)\s+(\d+)\s+\d+\s+\d+\s+\d+\s+(\d+)", line)
    if m:
        c, h, s = (int(m.group(i)) for i in range(1, 4))
        starts.append(str((c * 255 + h) * 63 + s - 1))
print(" ".join(starts))
PY
)

verdict() { [[ "$1" == "$expected" ]] && echo "all found" || echo "not all found"; }

cat <<EOF2
lost-partition benchmark on $image (sector 0 zeroed), median of $runs runs
  volumes on the disk (start sectors)            $expected
  salvagent-cli scan 0       ${s_time}s   found: $s_found  ($(verdict "$s_found"))
  testdisk analyze,search    ${t_time}s   found: $t_found  ($(verdict "$t_found"))
  time ratio salvagent/testdisk: $(ratio "$s_time" "$t_time")   (goal < 0.5, every volume found)
EOF2
