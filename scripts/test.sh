#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test:
#
#   the build        gcc, every program and test program, warnings as
#                    errors (build/, or $BUILD_DIR)
#   sanitizer build  clang with AddressSanitizer and
#                    UndefinedBehaviorSanitizer: the fuzz targets and
#                    salvagent-cli (build-sanitize/)
#   fuzz replay      the fuzz corpora through their targets (fuzz/replay.sh)
#   clang-tidy       .clang-tidy's checks over the files changed since the
#                    last commit of main (scripts/tidy.sh)
#   ctest            the unit and image tests
#
# The test images (tests/images/build-all.sh) and the mutation round's
# clean disk need no program of the build: they are made in the
# background while the builds run, several at once, and ctest finds them
# made.
#   mutation round   damaged volumes through the sanitizer build of
#                    salvagent-cli (fuzz/mutation/run.sh)
#
# Each phase ends with a line "test.sh: PHASE took N s".
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
sanitize_build=build-sanitize
jobs=$(nproc)
run_started=$(date +%s)
phase_started=$run_started
phase_done() {
  local now
  now=$(date +%s)
  echo "test.sh: $1 took $((now - phase_started)) s"
  phase_started=$now
}

bash scripts/install-deps.sh test
phase_done "installing packages"

mkdir -p "$build"
images_log="$build/images-beside-the-build.log"
# A session of its own, so that a failed build stops the image scripts too
# (they undo their mounts and loop devices on the signal).
setsid bash -c '
  started=$(date +%s)
  bash tests/images/build-all.sh "$1" "$2"
  bash fuzz/mutation/run.sh --prepare || echo "test.sh: the clean disk of the mutation round failed; the round says why"
  echo "test.sh: the test images and the clean disk took $(($(date +%s) - started)) s, beside the builds"
' _ "$build" "$jobs" >"$images_log" 2>&1 </dev/null &
images=$!
trap 'kill -TERM -- -"$images" 2>/dev/null || true' EXIT

SALVAGENT_WERROR=ON bash scripts/build.sh
phase_done "the build"

# One configuration for both: the fuzz targets link libFuzzer, the CLI the
# sanitizer runtimes only.
CC=clang CXX=clang++ cmake -S . -B "$sanitize_build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSALVAGENT_FUZZ=ON \
  -DSALVAGENT_SANITIZE=ON -DSALVAGENT_BUILD_TESTS=OFF -DSALVAGENT_WERROR=ON >/dev/null
cmake --build "$sanitize_build" -j"$jobs" --target fuzz_targets salvagent-cli
phase_done "the sanitizer build"

FUZZ_BUILD_DIR="$sanitize_build" bash fuzz/replay.sh --built
phase_done "the fuzz replay"

bash scripts/tidy.sh "$build"
phase_done "clang-tidy"

wait "$images" || true
trap - EXIT
cat "$images_log"
phase_done "waiting for the test images"

(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 1200)
phase_done "ctest"

bash fuzz/mutation/run.sh --cli "$sanitize_build/salvagent-cli"
phase_done "the mutation round"
echo "test.sh: all phases took $(($(date +%s) - run_started)) s"
