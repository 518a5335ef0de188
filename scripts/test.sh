#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# fuzz corpora replayed under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the unit and image tests through CTest, last the short mutation round
# of salvagent-cli under the same sanitizers (fuzz/README.md). Each phase
# ends with a line "test.sh: PHASE took N s".
set -euo pipefail
cd "$(dirname "$0")/.."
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
bash scripts/build.sh
phase_done "the build"
if [ -x fuzz/replay.sh ]; then
  bash fuzz/replay.sh
fi
phase_done "the fuzz build and replay"
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 1200
cd "$OLDPWD"
phase_done "ctest"
cmake -S . -B build-asan-cli -DSALVAGENT_SANITIZE=ON -DSALVAGENT_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan-cli -j"$(nproc)" --target salvagent-cli
phase_done "the sanitizer CLI build"
bash fuzz/mutation/run.sh --cli build-asan-cli/salvagent-cli
phase_done "the mutation round"
echo "test.sh: all phases took $(($(date +%s) - run_started)) s"
