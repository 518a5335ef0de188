#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: the
# fuzz corpora replayed under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the unit and image tests through CTest, last the short mutation round
# of salvagent-cli under the same sanitizers (fuzz/README.md).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh test
SALVAGENT_WERROR=ON bash scripts/build.sh
if [ -x fuzz/replay.sh ]; then
  bash fuzz/replay.sh
fi
cd "${BUILD_DIR:-build}"
ctest --output-on-failure -j"$(nproc)" --timeout 1200
cd "$OLDPWD"
cmake -S . -B build-asan-cli -DSALVAGENT_SANITIZE=ON -DSALVAGENT_BUILD_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-asan-cli -j"$(nproc)" --target salvagent-cli
bash fuzz/mutation/run.sh --cli build-asan-cli/salvagent-cli
