#!/bin/bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz/ and runs every input of
# fuzz/corpus/<target>/ once through its target. Exits non-zero when a
# target crashes, leaks or trips a sanitizer on any input.
#
#   fuzz/replay.sh                       build and replay all targets
#   JOBS=4 fuzz/replay.sh                build with four jobs
#   FUZZ_BUILD_DIR=DIR fuzz/replay.sh    build in DIR instead
#   FUZZ_BUILD_DIR=DIR fuzz/replay.sh --built
#                                        replay the targets built in DIR
#                                        (scripts/test.sh builds them with
#                                        salvagent-cli in one configuration)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
# The targets CMakeLists.txt builds: the names of targets.txt.
mapfile -t targets < <(grep -E '^[a-z0-9_]+$' "$root/fuzz/targets.txt")

if [[ ${1:-} != --built ]]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DSALVAGENT_FUZZ=ON -DSALVAGENT_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$build" --target fuzz_targets -- -j"${JOBS:-2}" >/dev/null
fi

failed=0
for target in "${targets[@]}"; do
    inputs=("$root/fuzz/corpus/$target"/*)
    if [ ! -e "${inputs[0]}" ]; then
        echo "fuzz_$target: no corpus" >&2
        failed=1
        continue
    fi
    log=$(mktemp)
    if "$build/fuzz/fuzz_$target" -runs=1 "${inputs[@]}" >"$log" 2>&1; then
        echo "fuzz_$target: ${#inputs[@]} inputs replayed"
    else
        echo "fuzz_$target: FAILED" >&2
        cat "$log" >&2
        failed=1
    fi
    rm -f "$log"
done
exit $failed
