#!/usr/bin/env bash
# Installs what the tests need, checks that the sources are formatted
# (scripts/format.sh --check), then builds everything and runs every test,
# in three lines of work that run side by side so that every core has work:
#
#   images           the test images (tests/images/build-all.sh) and the
#                    mutation round's clean disk: they need no program
#   the build        gcc, every program and test program, warnings as
#                    errors (build/, or $BUILD_DIR); then, once the images
#                    are there, ctest: the unit and image tests
#   sanitizers       clang with AddressSanitizer and
#                    UndefinedBehaviorSanitizer, one configuration for the
#                    fuzz targets and salvagent-cli (build-sanitize/); the
#                    fuzz corpora replayed (fuzz/replay.sh), the mutation
#                    round through that salvagent-cli (fuzz/mutation/run.sh),
#                    and clang-tidy over the C++ files changed since main
#                    (scripts/tidy.sh)
#
# The images and sanitizer lines write to logs in the build folder, which
# are printed when they end. Each step ends with a line "test.sh: STEP
# took N s"; the run fails when any step of any line fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
sanitize_build=build-sanitize
jobs=$(nproc)
run_started=$(date +%s)
# took STEP COMMAND...: runs COMMAND and says how long it took.
took() {
  local step=$1 started rc=0
  shift
  started=$(date +%s)
  "$@" || rc=$?
  echo "test.sh: $step took $(($(date +%s) - started)) s$( ((rc == 0)) || echo ", FAILED (exit $rc)")"
  return $rc
}
export -f took

took "installing packages" bash scripts/install-deps.sh test
took "the format check" bash scripts/format.sh --check
# Line tables only, for both builds: a third less time than full debug
# information, and backtraces and sanitizer reports still name lines.
lines_only="-O2 -g1 -DNDEBUG"
took "configuring the build" env SALVAGENT_WERROR=ON DEBUG_INFO=lines bash scripts/build.sh --configure
rm -f "$build/.images-done"

# Each background line leads a session of its own, so that a failure
# elsewhere stops it, image scripts included (they undo their mounts and
# loop devices on the signal).
images_log="$build/test-images-line.log"
setsid bash -c '
  rc=0
  took "the test images" bash tests/images/build-all.sh "$1" "$2" || rc=1
  took "the clean disk of the mutation round" bash fuzz/mutation/run.sh --prepare || rc=1
  touch "$1/.images-done"
  exit $rc
' _ "$build" "$jobs" >"$images_log" 2>&1 </dev/null &
images=$!

sanitize_log="$build/sanitizer-line.log"
setsid bash -c '
  set -e
  b=$1 jobs=$2 build=$3 flags=$4
  configure() {
    CC=clang CXX=clang++ cmake -S . -B "$b" -DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$flags" \
      -DSALVAGENT_FUZZ=ON -DSALVAGENT_SANITIZE=ON -DSALVAGENT_BUILD_TESTS=OFF -DSALVAGENT_WERROR=ON >/dev/null
    cmake --build "$b" -j"$jobs" --target fuzz_targets salvagent-cli
  }
  took "the sanitizer build" configure
  took "the fuzz replay" env FUZZ_BUILD_DIR="$b" bash fuzz/replay.sh --built
  # The round needs its clean disk, made on the images line.
  while [ ! -f "$build/.images-done" ]; do sleep 1; done
  took "the mutation round" bash fuzz/mutation/run.sh --cli "$b/salvagent-cli"
  took "clang-tidy" bash scripts/tidy.sh "$build"
' _ "$sanitize_build" "$jobs" "$build" "$lines_only" >"$sanitize_log" 2>&1 </dev/null &
sanitize=$!
trap 'kill -TERM -- -"$images" -"$sanitize" 2>/dev/null || true' EXIT

took "the build" env SALVAGENT_WERROR=ON DEBUG_INFO=lines bash scripts/build.sh

images_rc=0
wait "$images" || images_rc=$?
echo "---- the images line ($images_log)"
cat "$images_log"
echo "----"

ctest_rc=0
(cd "$build" && took "ctest" ctest --output-on-failure -j"$jobs" --timeout 1200) || ctest_rc=$?

sanitize_rc=0
wait "$sanitize" || sanitize_rc=$?
trap - EXIT
echo "---- the sanitizer line ($sanitize_log)"
cat "$sanitize_log"
echo "----"
echo "test.sh: everything took $(($(date +%s) - run_started)) s"
if ((images_rc != 0 || ctest_rc != 0 || sanitize_rc != 0)); then
  echo "test.sh: FAILED: images line exit $images_rc, ctest exit $ctest_rc, sanitizer line exit $sanitize_rc" >&2
  exit 1
fi
